// The activity log's read-back: walking the text from its end in blocks, it
// answers the readable lines among the last AUDIT_RING_MAX lines, newest first,
// as a plain split of the whole text finds them, whatever the block size, the
// line bound and the reach of the scan (taken from the input's first bytes); a
// line reads as the plain document reading of it finds it; and every entry it
// answers, written back as a line, reads as the same entry, alone or in a file.
#include <algorithm>
#include <string>
#include <vector>

#include "broker/audit_log.hpp"
#include "fuzz_check.hpp"
#include "strict_record_reference.hpp"
#include "text/unicode.hpp"

namespace {

bool same(const AuditEntry& a, const AuditEntry& b) {
  return a.at == b.at && a.tool == b.tool && a.access == b.access && a.path == b.path && a.allowed == b.allowed &&
         a.reason == b.reason;
}

bool same(const std::vector<AuditEntry>& a, const std::vector<AuditEntry>& b) {
  return std::ranges::equal(a, b, [](const AuditEntry& x, const AuditEntry& y) { return same(x, y); });
}

bool same(const std::optional<AuditEntry>& a, const std::optional<AuditEntry>& b) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// One line read through a whole document, its text fields then bounded.
std::optional<AuditEntry> plain_read_line(std::string_view line) {
  static constexpr std::array<const char*, 6> kKeys{"at", "tool", "access", "path", "allowed", "reason"};
  const auto value = fuzz::parse_strict_document(line);
  if (!value) return std::nullopt;
  const auto fields = fuzz::record_fields(*value, kKeys);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  if (!f[0]->is_string() || !f[1]->is_string() || !f[3]->is_string() || !f[4]->is_boolean() || !f[5]->is_string())
    return std::nullopt;
  const auto access = fuzz::access_field(*f[2]);
  if (!access) return std::nullopt;
  const auto bounded = [](const Json& field) { return text::bounded_utf8(field.get<std::string>(), AUDIT_FIELD_MAX); };
  return AuditEntry{bounded(*f[0]), bounded(*f[1]), *access, bounded(*f[3]), f[4]->get<bool>(), bounded(*f[5])};
}

// Lines front to back; a final line feed ends the last line and opens none; a CR
// before an LF is no part of its line. Then the last lines, newest first: a line
// longer than line_max is unreadable, and so is the line whose start the scan of
// the last scan_max bytes does not reach (its line feed lies before them), which
// is the last one taken.
std::vector<AuditEntry> plain_read_back(std::string_view text, const AuditTailLimits& limits) {
  struct Line {
    std::size_t start;
    std::string_view bytes;
  };
  std::vector<Line> lines;
  if (!text.empty()) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t lf = text.find('\n', from);
      if (lf == std::string_view::npos) {
        lines.push_back({from, text.substr(from)});
        break;
      }
      lines.push_back({from, text.substr(from, lf - from)});
      from = lf + 1;
      if (from == text.size()) break;
    }
  }
  const std::uint64_t floor = text.size() > limits.scan_max ? text.size() - limits.scan_max : 0;
  std::vector<AuditEntry> newest_first;
  const std::size_t first = lines.size() > AUDIT_RING_MAX ? lines.size() - AUDIT_RING_MAX : 0;
  for (std::size_t i = lines.size(); i-- > first;) {
    if (floor > 0 && lines[i].start <= floor) break;
    std::string_view line = lines[i].bytes;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > limits.line_max) continue;
    if (auto entry = plain_read_line(line)) newest_first.push_back(std::move(*entry));
  }
  return newest_first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);

  // The whole input with the program's limits.
  const std::vector<AuditEntry> newest_first = parse_audit_lines(input);
  fuzz::require(same(newest_first, plain_read_back(input, {})), "answers the readable lines of the last window");

  // Small limits from the first three bytes, so blocks, the line bound and the scan's end fall everywhere.
  if (input.size() >= 3) {
    const auto byte = [&](std::size_t i) { return std::size_t{static_cast<std::uint8_t>(input[i])}; };
    const AuditTailLimits small{.block = 1 + byte(0) % 64, .line_max = byte(1), .scan_max = 16 + byte(2) * 8};
    const std::string_view text = input.substr(3);
    fuzz::require(same(parse_audit_lines(text, small), plain_read_back(text, small)),
                  "any block size, line bound and scan reach agree with the plain split");
  }

  const std::string_view line = fuzz::split_once(input, '\n').first;
  fuzz::require(same(read_audit_line(line), plain_read_line(line)), "a line reads as the document reading finds it");

  std::string file;
  for (const auto& entry : reverse_audit_entries(newest_first)) {
    const std::string written = audit_line_text(entry);
    fuzz::require(written.ends_with('\n') && std::ranges::count(written, '\n') == 1, "an entry is written as one line");
    const auto reread = read_audit_line(std::string_view(written).substr(0, written.size() - 1));
    fuzz::require(reread && same(*reread, entry), "an entry written back reads as the same entry");
    file += written;
  }
  fuzz::require(same(parse_audit_lines(file), newest_first), "the entries written back read back the same");
  return 0;
}
