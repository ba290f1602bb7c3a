#include <algorithm>

#include "broker/broker.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"

Result<ReadResult> read_text_file(Broker& broker, std::string_view path) {
  const Decision decision = broker.check(path, Access::Read);
  broker.audit("파일 읽기", decision);
  if (!decision.allowed) return fail(decision.reason);

  auto file = fs_io::OpenFile::open(decision.path);
  if (!file) return fail("파일을 열지 못했습니다: " + file.error());
  if (file->kind() == fs_io::OpenFile::Kind::Folder) return fail("폴더입니다. 폴더 보기를 쓰세요.");
  // A pipe would read as an empty text, a device without end.
  if (file->kind() != fs_io::OpenFile::Kind::Regular)
    return fail("파일을 읽지 못했습니다: 일반 파일이 아닙니다(장치·파이프·소켓은 읽지 않습니다).");

  // Nothing in the answer depends on bytes past the limit, so none are read.
  auto bytes = file->read_prefix(READ_MAX_BYTES);
  if (!bytes) return fail("파일을 읽지 못했습니다: " + bytes.error());
  const std::string_view probe = std::string_view(*bytes).substr(0, BINARY_PROBE_BYTES);
  if (std::ranges::find(probe, '\0') != probe.end()) return fail("텍스트 파일이 아닙니다(이진 파일은 읽지 않습니다).");

  bytes->resize(valid_utf8_prefix(*bytes));
  const std::uint64_t size = file->size();
  return ReadResult{decision.path, std::move(*bytes), size, size > READ_MAX_BYTES};
}
