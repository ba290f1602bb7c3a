#include "tools/research/scan_folders.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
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
    // their files are read here, relative to the folder as it was opened.
    FolderWalk walk(roots);
    while (auto folder = walk.next(SCAN_MAX_FILES - result_.files_scanned)) {
      if (at_limit()) return;
      for (const auto& item : folder->files)
        if (scan_file(*folder->folder, folder->path, item) && at_limit()) return;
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
  bool scan_file(const fs_io::HeldFolder& folder, const std::string& folder_path, const fs_io::FolderItem& item) {
    // As fs_io::join, into a buffer kept across files.
    raw_path_.assign(folder_path);
    if (raw_path_.empty() || raw_path_.back() != '/') raw_path_ += '/';
    raw_path_ += item.name;
    if (!read_allowed(folder, item)) return false;
    const std::string_view text = buffer_.bytes();
    // Where phrases may be is worth finding only while flags are still taken.
    const TextSurvey survey = survey_text(text, {.phrases = wants_flags(), .case_class = query_.needs_case_class()});
    if (survey.kind == TextKind::Invalid) return false;
    ++result_.files_scanned;
    path_.reset();
    search_file_text(text, survey, query_, *this);
    return true;
  }

  // Reads the entry at raw_path_ into buffer_ when the broker allows it.
  bool read_allowed(const fs_io::HeldFolder& folder, const fs_io::FolderItem& item) {
    if (!item.is_link) {
      if (!broker_.allows_resolved(raw_path_, Access::Read)) {
        ++result_.files_skipped_protected;
        return false;
      }
      return folder.read_small_file(item, SCAN_MAX_FILE_BYTES, buffer_) == fs_io::SmallFileRead::Read;
    }
    const Decision decision = broker_.check(raw_path_, Access::Read);
    if (!decision.allowed) {
      ++result_.files_skipped_protected;
      return false;
    }
    return fs_io::read_small_file(decision.path, SCAN_MAX_FILE_BYTES, buffer_) == fs_io::SmallFileRead::Read;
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
