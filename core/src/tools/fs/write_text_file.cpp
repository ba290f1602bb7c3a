#include <cerrno>
#include <system_error>

#include "broker/broker.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"

Result<std::string> write_text_file(Broker& broker, std::string_view path, std::string_view content) {
  if (content.size() > WRITE_MAX_BYTES) return fail("한 번에 쓸 수 있는 크기를 넘었습니다.");
  const Decision decision = broker.check(path, Access::Write);
  broker.audit("파일 쓰기", decision);
  if (!decision.allowed) return fail(decision.reason);

  const std::string& target = decision.path;
  if (fs_io::is_folder(target)) return fail("폴더 이름입니다.");

  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return fail("쓰지 못했습니다: " + std::system_category().message(EINVAL));
  const std::string parent = slash == 0 ? "/" : target.substr(0, slash);
  const Decision parent_decision = broker.check(parent, Access::Write);
  if (!parent_decision.allowed) return fail(parent_decision.reason);

  // Folders are made and the file written without following any link: a link
  // at the last name (a dangling one resolves to its own path) would otherwise
  // create its target outside every approved folder. A hard link or a special
  // file is not written either.
  if (const auto error = fs_io::write_no_follow(parent, target.substr(slash + 1), content)) {
    if (error->stage == fs_io::WriteError::Stage::Folders) return fail("폴더를 만들지 못했습니다: " + error->text);
    return fail("쓰지 못했습니다: " + error->text);
  }
  return target;
}
