#include <algorithm>

#include "app/app.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"

Result<ReadResult> read_text_file(App& app, std::string_view path) {
  const Decision decision = app.broker.check(path, Access::Read);
  app.broker.audit("파일 읽기", decision);
  if (!decision.allowed) return fail(decision.reason);

  const auto kind = fs_io::stat_follow(decision.path);
  if (!kind) return fail("파일을 열지 못했습니다: " + kind.error());
  if (kind->is_dir) return fail("폴더입니다. 폴더 보기를 쓰세요.");

  // Nothing in the answer depends on bytes past the limit, so none are read.
  auto bytes = fs_io::read_prefix(decision.path, READ_MAX_BYTES);
  if (!bytes) return fail("파일을 읽지 못했습니다: " + bytes.error());
  const std::string_view probe = std::string_view(*bytes).substr(0, BINARY_PROBE_BYTES);
  if (std::ranges::find(probe, '\0') != probe.end()) return fail("텍스트 파일이 아닙니다(이진 파일은 읽지 않습니다).");

  bytes->resize(valid_utf8_prefix(*bytes));
  return ReadResult{decision.path, std::move(*bytes), kind->size, kind->size > READ_MAX_BYTES};
}
