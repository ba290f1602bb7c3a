#include "broker/audit_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "broker/strict_json.hpp"

namespace {

constexpr std::array<const char*, 6> kKeys{"at", "tool", "access", "path", "allowed", "reason"};

}  // namespace

std::string audit_line_text(const AuditEntry& entry) { return text::dump_compact(to_json(entry)) + "\n"; }

void append_audit_line(const std::filesystem::path& file, std::string_view line) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

std::optional<AuditEntry> read_audit_line(std::string_view line) {
  const auto value = parse_strict_json(line);
  if (!value) return std::nullopt;
  const auto fields = record_fields(*value, kKeys);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  if (!f[0]->is_string() || !f[1]->is_string() || !f[3]->is_string() || !f[4]->is_boolean() || !f[5]->is_string())
    return std::nullopt;
  const auto access = access_from_json(*f[2]);
  if (!access) return std::nullopt;
  return AuditEntry{f[0]->get<std::string>(), f[1]->get<std::string>(), *access,
                    f[3]->get<std::string>(), f[4]->get<bool>(),        f[5]->get<std::string>()};
}

std::vector<AuditEntry> parse_audit_lines(std::string_view text) {
  std::vector<AuditEntry> newest_first;
  // A line feed at the very end ends the last line; it opens no empty one.
  std::string_view rest = text;
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  if (text.empty()) return newest_first;
  for (std::size_t taken = 0; taken < AUDIT_RING_MAX; ++taken) {
    const std::size_t cut = rest.rfind('\n');
    std::string_view line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto entry = read_audit_line(line)) newest_first.push_back(std::move(*entry));
    if (cut == std::string_view::npos) break;
    rest = rest.substr(0, cut);
  }
  return newest_first;
}

std::vector<AuditEntry> reverse_audit_entries(std::vector<AuditEntry> newest_first) {
  std::reverse(newest_first.begin(), newest_first.end());
  return newest_first;
}
