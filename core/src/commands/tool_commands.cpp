#include "commands/tool_commands.hpp"

#include "app/app.hpp"
#include "tools/fs/file_tools.hpp"
#include "tools/research/scan_folders.hpp"

Reply cmd_fs_list(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto path = call.text("path");
  if (!path) return fail(path.error());
  if (auto refusal = (*app)->session_gate("파일 목록")) return fail(*refusal);
  auto listing = list_folder((*app)->broker, *path);
  if (!listing) return fail(listing.error());
  return to_json(*listing);
}

Reply cmd_fs_read(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto path = call.text("path");
  if (!path) return fail(path.error());
  if (auto refusal = (*app)->session_gate("파일 읽기")) return fail(*refusal);
  auto read = read_text_file((*app)->broker, *path);
  if (!read) return fail(read.error());
  return to_json(*read);
}

Reply cmd_fs_write(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto path = call.text("path");
  if (!path) return fail(path.error());
  auto content = call.text("content");
  if (!content) return fail(content.error());
  if (auto refusal = (*app)->session_gate("파일 쓰기")) return fail(*refusal);
  auto written = write_text_file((*app)->broker, *path, *content);
  if (!written) return fail(written.error());
  return OrderedJson(*written);
}

Reply cmd_research_scan(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto query = call.text("query");
  if (!query) return fail(query.error());
  if (auto refusal = (*app)->session_gate("자료 조사")) return fail(*refusal);
  auto result = scan_folders((*app)->broker, *query);
  if (!result) return fail(result.error());
  return to_json(*result);
}
