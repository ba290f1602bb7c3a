#include "tools/research/scan_folders.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "broker/broker.hpp"
#include "broker/path_rules.hpp"
#include "text/unicode.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/research/line_search.hpp"
#include "tools/research/text_kind.hpp"

namespace {

constexpr std::array<std::string_view, 14> kSkipDirs{
    "out", ".git", "dist", "venv", "build", ".next", ".venv", "target", "vendor", ".cache", ".turbo", "coverage", "__pycache__", "node_modules",
};

constexpr std::array<std::string_view, 39> kTextExtensions{
    "md", "txt", "markdown", "csv", "tsv", "json", "yaml", "yml", "toml", "ini", "cfg", "log", "html",
    "htm", "css", "js", "ts", "tsx", "jsx", "py", "rs", "go", "java", "kt", "c", "h", "cpp",
    "cs", "rb", "php", "sh", "ps1", "sql", "xml", "srt", "vtt", "tex", "org", "rst",
};

// Folders held open at once for opening the folders waiting in them.
constexpr std::size_t kMaxHeldFolders = 256;

bool skipped_folder(std::string_view lower_name) {
  return lower_name.starts_with('.') || std::ranges::find(kSkipDirs, lower_name) != kSkipDirs.end();
}

bool searched_kind(std::string_view lower_name) {
  const std::size_t dot = lower_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  return std::ranges::find(kTextExtensions, lower_name.substr(dot + 1)) != kTextExtensions.end();
}

class Scan : public LineSink {
 public:
  Scan(Broker& broker, SearchResult& result, std::string lower_query)
      : broker_(broker), result_(result), query_(std::move(lower_query)) {}

  void walk() {
    // Folders wait by their resolved path and are opened exactly when their
    // turn comes, relative to their parent held open since it was read (or,
    // past the bound of held folders, walked from "/" again); their entries
    // are opened relative to the open folder. A folder swapped for a link
    // meanwhile is refused, never followed.
    std::deque<WaitingFolder> queue;
    for (const auto& root : result_.roots) {
      const auto resolved = resolve_path(root);
      queue.push_back({resolved ? *resolved : root, 0, nullptr});
    }
    while (!queue.empty()) {
      WaitingFolder waiting = std::move(queue.front());
      queue.pop_front();
      // Breadth first: everything still waiting is as deep or deeper.
      if (waiting.level > SCAN_MAX_DEPTH) return;
      if (at_limit()) return;
      auto reader = open_folder(waiting);
      waiting.parent.reset();
      if (!reader) continue;
      const std::string& folder = waiting.path;
      std::shared_ptr<const fs_io::HeldFolder> held;  // this folder, once one of its folders waits
      bool hold_tried = false;
      while (auto item = reader->next()) {
        const std::string_view lower_name = lower_name_of(item->name);
        if (item->is_dir) {
          if (skipped_folder(lower_name)) continue;
          // Folders past the depth limit are never opened: nothing to hold for them.
          if (!hold_tried && waiting.level < SCAN_MAX_DEPTH) {
            hold_tried = true;
            held = hold(*reader);
          }
          queue.push_back({fs_io::join(folder, item->name), waiting.level + 1, held});
          continue;
        }
        if (!searched_kind(lower_name)) continue;
        if (scan_file(*reader, folder, *item) && at_limit()) return;
      }
    }
  }

 private:
  struct WaitingFolder {
    std::string path;
    std::uint64_t level = 0;
    std::shared_ptr<const fs_io::HeldFolder> parent;  // none: walked from "/"
  };

  static Result<fs_io::FolderReader> open_folder(const WaitingFolder& waiting) {
    if (!waiting.parent) return fs_io::FolderReader::open(waiting.path);
    const std::size_t slash = waiting.path.rfind('/');
    return fs_io::FolderReader::open_in(*waiting.parent, waiting.path.substr(slash + 1));
  }

  // The folder being read, held for its waiting folders while fewer than
  // kMaxHeldFolders are held, so that a wide tree cannot use up descriptors.
  std::shared_ptr<const fs_io::HeldFolder> hold(const fs_io::FolderReader& reader) {
    if (held_folders_ >= kMaxHeldFolders) return nullptr;
    auto held = reader.hold();
    if (!held) return nullptr;
    ++held_folders_;
    return std::shared_ptr<const fs_io::HeldFolder>(new fs_io::HeldFolder(std::move(*held)),
                                                    [this](const fs_io::HeldFolder* folder) {
                                                      --held_folders_;
                                                      delete folder;
                                                    });
  }

  // The name lower-cased for the tables, in a buffer kept across entries.
  std::string_view lower_name_of(std::string_view name) {
    if (!text::is_ascii(name)) {
      lower_name_ = lower_for_match(name);
      return lower_name_;
    }
    lower_name_.assign(name);
    text::lower_ascii_letters(lower_name_);
    return lower_name_;
  }

  bool at_limit() {
    if (result_.files_scanned < SCAN_MAX_FILES && result_.hits.size() < SCAN_MAX_HITS) return false;
    result_.truncated = true;
    return true;
  }

  // True when the file was read and searched. An entry that is no link is
  // judged on its name in the folder opened at its resolved path and read
  // relative to that folder; a link is resolved and read where it leads.
  bool scan_file(const fs_io::FolderReader& reader, const std::string& folder, const fs_io::FolderItem& item) {
    // As fs_io::join, into a buffer kept across files.
    raw_path_.assign(folder);
    if (raw_path_.empty() || raw_path_.back() != '/') raw_path_ += '/';
    raw_path_ += item.name;
    if (!read_allowed(reader, item)) return false;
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
  bool read_allowed(const fs_io::FolderReader& reader, const fs_io::FolderItem& item) {
    if (!item.is_link) {
      if (!broker_.allows_resolved(raw_path_, Access::Read)) {
        ++result_.files_skipped_protected;
        return false;
      }
      return reader.read_small_file(item, SCAN_MAX_FILE_BYTES, buffer_) == fs_io::SmallFileRead::Read;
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
  std::string lower_name_;           // of the entry being looked at
  std::string raw_path_;             // of the file being searched
  std::optional<std::string> path_;  // its shown form, once needed
  fs_io::ReadBuffer buffer_;         // one file at a time, reused
  std::size_t held_folders_ = 0;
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
