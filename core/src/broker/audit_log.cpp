#include "broker/audit_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "broker/strict_json.hpp"
#include "platform/posix/unique_fd.hpp"

namespace {

constexpr std::array<const char*, 6> kKeys{"at", "tool", "access", "path", "allowed", "reason"};

platform::UniqueFd open_retrying(const std::filesystem::path& file, int flags) {
  int fd;
  do {
    fd = ::open(file.c_str(), flags | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return platform::UniqueFd(fd);
}

// Read access lets the append check the last byte; a write-only file is still appended to.
platform::UniqueFd open_for_append(const std::filesystem::path& file) {
  auto fd = open_retrying(file, O_RDWR);
  if (fd.valid() || errno != EACCES) return fd;
  return open_retrying(file, O_WRONLY);
}

// Held from the look at the last byte through the write: another append's line is
// visible part-written while it is copied in, and would pass for a torn one.
void lock_for_append(int fd) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
}

// True when the file has bytes and the last one is not a line feed: a line torn by a
// crash or a full disk that the next entry must not be glued onto.
bool ends_in_torn_line(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
  char last = '\n';
  ssize_t got;
  do {
    got = ::pread(fd, &last, 1, info.st_size - 1);
  } while (got < 0 && errno == EINTR);
  return got == 1 && last != '\n';
}

void write_once(int fd, std::string_view bytes) {
  ssize_t written;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
}

}  // namespace

std::string audit_line_text(const AuditEntry& entry) { return text::dump_compact(to_json(entry)) + "\n"; }

void append_audit_line(const std::filesystem::path& file, std::string_view line) {
  const auto fd = open_for_append(file);
  if (!fd.valid()) return;
  lock_for_append(fd.get());  // unlocked by the close; without it the append still goes ahead
  // The line feed that ends a torn line goes in the same write, so the entry stays whole.
  if (ends_in_torn_line(fd.get())) {
    write_once(fd.get(), "\n" + std::string(line));
    return;
  }
  write_once(fd.get(), line);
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
