#include "tools/research/scan_folders.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/broker.hpp"
#include "broker/path_rules.hpp"
#include "text/unicode.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/research/folder_walk.hpp"
#include "tools/research/line_search.hpp"
#include "tools/research/text_kind.hpp"

namespace {

using Outcome = FileReadAhead::Outcome;

// The path of `name` in `folder`, as fs_io::join, into `path`.
void join_into(std::string& path, std::string_view folder, std::string_view name) {
  path.assign(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

// Reads `item`, no link, at the resolved `path` in `folder` into `out` when the broker allows it.
Outcome read_unlinked(const Broker& broker, const fs_io::HeldFolder& folder, const std::string& path,
                      const fs_io::FolderItem& item, fs_io::ReadBuffer& out) {
  if (!broker.allows_resolved(path, Access::Read)) return Outcome::Refused;
  return folder.read_small_file(item, SCAN_MAX_FILE_BYTES, out) == fs_io::SmallFileRead::Read ? Outcome::Read
                                                                                               : Outcome::Unread;
}

// File `index` of `folder` read ahead, when it is no link: a link is left for
// the reader, which checks where it leads. Answers the bytes kept.
std::size_t read_ahead(const Broker& broker, const ListedFolder& folder, std::size_t index, FileReadAhead& into) {
  const fs_io::FolderItem& item = folder.files[index];
  if (item.is_link) return 0;
  std::string path;
  join_into(path, folder.path, item.name);
  into.outcome = read_unlinked(broker, *folder.folder, path, item, into.bytes);
  return into.bytes.capacity();
}

class Scan : public LineSink {
 public:
  Scan(Broker& broker, SearchResult& result, std::string lower_query)
      : broker_(broker), result_(result), query_(std::move(lower_query)) {}

  void walk() {
    std::vector<std::string> roots;
    for (const auto& root : result_.roots) {
      const auto resolved = resolve_path(root);
      roots.push_back(resolved ? *resolved : root);
    }
    // Folders are listed ahead on a second thread, taken in the walk's order;
    // their files are read relative to the folder as it was opened, here or
    // ahead on that thread.
    FolderWalk walk(roots, [&broker = std::as_const(broker_)](const ListedFolder& folder, std::size_t index,
                                                              FileReadAhead& into) {
      return read_ahead(broker, folder, index, into);
    });
    while (auto folder = walk.next(SCAN_MAX_FILES - result_.files_scanned)) {
      if (at_limit()) return;
      for (std::size_t i = 0; i < folder->files.size(); ++i)
        if (scan_file(*folder, i) && at_limit()) return;
    }
  }

 private:
  bool at_limit() {
    if (result_.files_scanned < SCAN_MAX_FILES && result_.hits.size() < SCAN_MAX_HITS) return false;
    result_.truncated = true;
    return true;
  }

  // True when the file was read and searched. An entry that is no link is
  // judged on its name in the folder opened at its resolved path and read
  // relative to that folder; a link is resolved and read where it leads.
  bool scan_file(const ListedFolder& folder, std::size_t index) {
    join_into(raw_path_, folder.path, folder.files[index].name);
    const FileReadAhead* ahead = index < folder.read_ahead.size() ? &folder.read_ahead[index] : nullptr;
    if (ahead && ahead->outcome == Outcome::NotTried) ahead = nullptr;
    const Outcome outcome = ahead ? ahead->outcome : read_here(*folder.folder, folder.files[index]);
    if (outcome == Outcome::Refused) ++result_.files_skipped_protected;
    if (outcome != Outcome::Read) return false;
    const std::string_view text = ahead ? ahead->bytes.bytes() : buffer_.bytes();
    // Where phrases may be is worth finding only while flags are still taken.
    const TextSurvey survey = survey_text(text, {.phrases = wants_flags(), .case_class = query_.needs_case_class()});
    if (survey.kind == TextKind::Invalid) return false;
    ++result_.files_scanned;
    path_.reset();
    search_file_text(text, survey, query_, *this);
    return true;
  }

  // Reads the entry at raw_path_ into buffer_ when the broker allows it.
  Outcome read_here(const fs_io::HeldFolder& folder, const fs_io::FolderItem& item) {
    if (!item.is_link) return read_unlinked(broker_, folder, raw_path_, item, buffer_);
    const Decision decision = broker_.check(raw_path_, Access::Read);
    if (!decision.allowed) return Outcome::Refused;
    return fs_io::read_small_file(decision.path, SCAN_MAX_FILE_BYTES, buffer_) == fs_io::SmallFileRead::Read
               ? Outcome::Read
               : Outcome::Unread;
  }

  bool hit(std::uint64_t line_no, std::string_view line) override {
    result_.hits.push_back({path(), line_no, scan_snippet(line)});
    return result_.hits.size() < SCAN_MAX_HITS;  // the walk ends; this line is not flagged
  }
  bool wants_flags() const override { return result_.suspicious.size() < SCAN_MAX_FLAGGED; }
  void flag(std::uint64_t line_no, std::string snippet, std::string_view why) override {
    result_.suspicious.push_back({path(), line_no, std::move(snippet), std::string(why)});
  }

  // The shown path of the file being searched, made when it first has a finding.
  const std::string& path() {
    if (!path_) path_ = text::utf8_lossy(raw_path_);
    return *path_;
  }

  Broker& broker_;
  SearchResult& result_;
  const LineQuery query_;
  std::string raw_path_;             // of the file being searched
  std::optional<std::string> path_;  // its shown form, once needed
  fs_io::ReadBuffer buffer_;         // one file at a time, reused
};

std::string join_roots(const std::vector<std::string>& roots) {
  std::string out;
  for (const auto& root : roots) {
    if (!out.empty()) out += " \u00B7 ";
    out += root;
  }
  return out;
}

}  // namespace

Result<SearchResult> scan_folders(Broker& broker, std::string_view query) {
  const std::string_view trimmed = text::trim_white_space(query);
  if (!text::is_valid_utf8(trimmed) || text::count_chars(trimmed) < SCAN_MIN_QUERY_CHARS)
    return fail("무엇을 찾을지 두 글자 이상 적어 주세요.");

  SearchResult result;
  result.query = std::string(trimmed);
  for (const auto& grant : broker.grants())
    if (grant.read) result.roots.push_back(grant.root);
  if (result.roots.empty()) return fail("읽기를 허용한 폴더가 없습니다. 먼저 폴더를 승인해 주세요.");

  Scan(broker, result, lower_for_match(trimmed)).walk();

  broker.audit("자료 조사", Decision{true, join_roots(result.roots), Access::Read,
                                     fmt::format("'{}' 로 {}개 파일을 훑어 {}건을 찾았습니다.", result.query, result.files_scanned,
                                                 result.hits.size()),
                                     std::nullopt});
  if (!result.suspicious.empty())
    broker.audit("자료에서 지시문 발견",
                     Decision{false, result.suspicious.front().path, Access::Read,
                              fmt::format("자료 안에 지시문처럼 보이는 줄 {}건이 있었습니다. 자료로만 다룹니다.", result.suspicious.size()),
                              std::nullopt});
  result.message = scan_message(result);
  return result;
}
