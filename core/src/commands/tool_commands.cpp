/*
 * Runs the file and research commands in one fixed order: take the application handle, decode the
 * text arguments, ask the session gate, then pass the application's broker to the tool function
 * and turn its result into JSON. A failure at any step becomes the reply and ends the command
 * there.
 */
#include "commands/tool_commands.hpp"

#include "app/app.hpp"
#include "tools/fs/file_tools.hpp"
#include "tools/research/scan_folders.hpp"

Reply cmd_fs_list(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(path, call.text("path"));
  if (auto refusal = (*app)->session_gate("파일 목록")) return fail(*refusal);
  KELMO_TRY(listing, list_folder((*app)->broker, *path));
  return to_json(*listing);
}

Reply cmd_fs_read(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(path, call.text("path"));
  if (auto refusal = (*app)->session_gate("파일 읽기")) return fail(*refusal);
  KELMO_TRY(read, read_text_file((*app)->broker, *path));
  return to_json(*read);
}

Reply cmd_fs_write(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(path, call.text("path"));
  KELMO_TRY(content, call.text("content"));
  // The gate comes before write_text_file, so a refused call returns without starting the write.
  // The label names the action being gated.
  if (auto refusal = (*app)->session_gate("파일 쓰기")) return fail(*refusal);
  KELMO_TRY(written, write_text_file((*app)->broker, *path, *content));
  return OrderedJson(*written);
}

Reply cmd_research_scan(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(query, call.text("query"));
  if (auto refusal = (*app)->session_gate("자료 조사")) return fail(*refusal);
  KELMO_TRY(result, scan_folders((*app)->broker, *query));
  return to_json(*result);
}
