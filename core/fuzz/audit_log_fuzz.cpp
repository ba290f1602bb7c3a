// The activity log's read-back: it answers the readable lines among the last
// AUDIT_RING_MAX lines, newest first, as a plain split of the text finds them;
// and every entry it answers, written back as a line, reads as the same entry,
// alone or in a whole file.
#include <algorithm>
#include <string>
#include <vector>

#include "broker/audit_log.hpp"
#include "fuzz_check.hpp"

namespace {

bool same(const AuditEntry& a, const AuditEntry& b) {
  return a.at == b.at && a.tool == b.tool && a.access == b.access && a.path == b.path && a.allowed == b.allowed &&
         a.reason == b.reason;
}

bool same(const std::vector<AuditEntry>& a, const std::vector<AuditEntry>& b) {
  return std::ranges::equal(a, b, [](const AuditEntry& x, const AuditEntry& y) { return same(x, y); });
}

// Lines front to back; a final line feed ends the last line and opens none; a CR before an LF is no part of its line.
std::vector<AuditEntry> plain_read_back(std::string_view text) {
  std::vector<std::string_view> lines;
  if (!text.empty()) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t lf = text.find('\n', from);
      if (lf == std::string_view::npos) {
        lines.push_back(text.substr(from));
        break;
      }
      lines.push_back(text.substr(from, lf - from));
      from = lf + 1;
      if (from == text.size()) break;
    }
  }
  std::vector<AuditEntry> newest_first;
  const std::size_t first = lines.size() > AUDIT_RING_MAX ? lines.size() - AUDIT_RING_MAX : 0;
  for (std::size_t i = lines.size(); i-- > first;) {
    std::string_view line = lines[i];
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto entry = read_audit_line(line)) newest_first.push_back(std::move(*entry));
  }
  return newest_first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);
  const std::vector<AuditEntry> newest_first = parse_audit_lines(input);
  fuzz::require(same(newest_first, plain_read_back(input)), "answers the readable lines of the last window, newest first");

  std::string file;
  for (const auto& entry : reverse_audit_entries(newest_first)) {
    const std::string line = audit_line_text(entry);
    fuzz::require(line.ends_with('\n') && std::ranges::count(line, '\n') == 1, "an entry is written as one line");
    const auto reread = read_audit_line(std::string_view(line).substr(0, line.size() - 1));
    fuzz::require(reread && same(*reread, entry), "an entry written back reads as the same entry");
    file += line;
  }
  fuzz::require(same(parse_audit_lines(file), newest_first), "the entries written back read back the same");
  return 0;
}
