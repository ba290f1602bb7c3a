#include "app/app.hpp"
#include "text/unicode.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"

Result<ListResult> list_folder(App& app, std::string_view path) {
  const Decision decision = app.broker.check(path, Access::Read);
  app.broker.audit("폴더 보기", decision);
  if (!decision.allowed) return fail(decision.reason);

  const std::string& folder = decision.path;
  if (!fs_io::is_folder(folder)) return fail("폴더가 아닙니다.");
  auto reader = fs_io::FolderReader::open(folder);
  if (!reader) return fail("폴더를 읽지 못했습니다: " + reader.error());

  ListResult result{folder, {}, false};
  while (auto item = reader->next()) {
    if (result.entries.size() == LIST_MAX_ENTRIES) {
      result.truncated = true;
      break;
    }
    ListEntry entry;
    entry.name = text::utf8_lossy(item->name);
    entry.path = text::utf8_lossy(fs_io::join(folder, item->name));
    entry.is_dir = item->is_dir;
    entry.size = reader->size_of(*item).value_or(0);
    entry.is_protected = !app.broker.check(entry.path, Access::Read).allowed;
    result.entries.push_back(std::move(entry));
  }
  sort_listing(result.entries);
  return result;
}
