#include "broker/broker.hpp"
#include "text/unicode.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"

Result<ListResult> list_folder(Broker& broker, std::string_view path) {
  const Decision decision = broker.check(path, Access::Read);
  broker.audit("폴더 보기", decision);
  if (!decision.allowed) return fail(decision.reason);

  const std::string& folder = decision.path;
  bool not_folder = false;
  auto reader = fs_io::FolderReader::open(folder, &not_folder);
  if (!reader) return fail(not_folder ? std::string("폴더가 아닙니다.") : "폴더를 읽지 못했습니다: " + reader.error());

  ListResult result{folder, {}, false};
  while (auto item = reader->next()) {
    if (result.entries.size() == LIST_MAX_ENTRIES) {
      result.truncated = true;
      break;
    }
    // The folder was opened at its resolved path, so an entry that is no link
    // is already in resolved form; a link is resolved to where it leads. A name
    // that is not UTF-8 is shown lossily but judged on its own bytes.
    const std::string raw_path = fs_io::join(folder, item->name);
    const Decision entry_decision = item->is_link ? broker.check(raw_path, Access::Read)
                                                  : broker.check_resolved(raw_path, Access::Read);
    ListEntry entry;
    entry.name = text::utf8_lossy(item->name);
    entry.path = text::utf8_lossy(raw_path);
    entry.is_dir = item->is_dir;
    entry.size = reader->size_of(*item).value_or(0);
    entry.is_protected = !entry_decision.allowed;
    result.entries.push_back(std::move(entry));
  }
  sort_listing(result.entries);
  return result;
}
