#include "broker/audit_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "broker/state_files.hpp"
#include "broker/strict_json.hpp"
#include "platform/posix/retry_on_interrupt.hpp"
#include "platform/posix/unique_fd.hpp"
#include "text/unicode.hpp"

namespace {

constexpr std::array<const char*, 6> kKeys{"at", "tool", "access", "path", "allowed", "reason"};
constexpr std::array<FieldKind, 6> kKinds{FieldKind::Text, FieldKind::Text, FieldKind::Access,
                                          FieldKind::Text, FieldKind::Flag, FieldKind::Text};
constexpr RecordShape kEntryShape{kKeys, kKinds};

// Read access lets the append check the last byte; a write-only file is still
// appended to. Never through a link, never into a pipe, a device or a folder.
platform::UniqueFd open_for_append(const std::filesystem::path& file) {
  auto opened = open_state_file(file, O_RDWR | O_APPEND | O_CREAT);
  if (!opened && opened.error() == StateFileError::Refused)
    opened = open_state_file(file, O_WRONLY | O_APPEND | O_CREAT);
  if (!opened) return {};
  return std::move(*opened);
}

// Held from the look at the last byte through the write: another append's line is
// visible part-written while it is copied in, and would pass for a torn one.
void lock_for_append(int fd) {
  platform::retry_on_interrupt([fd] { return ::flock(fd, LOCK_EX); });
}

// True when the file has bytes and the last one is not a line feed: a line torn by a
// crash or a full disk that the next entry must not be glued onto.
bool ends_in_torn_line(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
  char last = '\n';
  const ssize_t got = platform::retry_on_interrupt([&] { return ::pread(fd, &last, 1, info.st_size - 1); });
  return got == 1 && last != '\n';
}

void write_once(int fd, std::string_view bytes) {
  platform::retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
}

}  // namespace

AuditEntry bounded_audit_entry(std::string_view at, std::string_view tool, Access access, std::string_view path,
                               bool allowed, std::string_view reason) {
  const auto bounded = [](std::string_view field) { return text::bounded_utf8(field, AUDIT_FIELD_MAX); };
  return AuditEntry{bounded(at), bounded(tool), access, bounded(path), allowed, bounded(reason)};
}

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
  if (!text::is_valid_utf8(line)) return std::nullopt;
  const auto fields = read_strict_record(line, kEntryShape);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  return bounded_audit_entry(f[0].text, f[1].text, f[2].access, f[3].text, f[4].flag, f[5].text);
}

namespace {

// The block: as asked, but no longer than the file, which may be small.
std::size_t block_size(std::uint64_t file_size, std::size_t asked) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(asked, 1, std::max<std::uint64_t>(file_size, 1)));
}

// Walks a file backwards one block at a time and hands over its lines, the last
// one first, until it is told to stop or the file (or the scan) is exhausted.
class BackwardLines {
 public:
  BackwardLines(std::uint64_t size, const AuditReadAt& read_at, const AuditTailLimits& limits)
      : size_(size),
        read_at_(read_at),
        limits_(limits),
        floor_(size > limits.scan_max ? size - limits.scan_max : 0),
        block_(block_size(size, limits.block)) {}

  // Calls `take(line)` for each line, the last first: `line` is the line's bytes
  // without CR and LF when they are at most line_max, or none for a longer line
  // and for the line that the end of the scan cuts, which is the last one.
  // `take` answers false to stop. False when a read fails.
  template <typename Take>
  bool walk(Take&& take) {
    if (size_ == 0) return true;
    char last = 0;
    if (!read_at_(size_ - 1, std::span<char>(&last, 1))) return false;
    std::uint64_t end = last == '\n' ? size_ - 1 : size_;  // a LF at the very end opens no line
    std::uint64_t pos = end;  // bytes before pos are still to be read; the current line runs to `end`
    while (pos > floor_) {
      const std::uint64_t from = pos - std::min<std::uint64_t>(block_.size(), pos - floor_);
      const std::size_t length = static_cast<std::size_t>(pos - from);
      if (!read_at_(from, std::span<char>(block_.data(), length))) return false;
      const char* const begin = block_.data();
      std::size_t upto = length;  // the current line's bytes in this block end here
      while (const void* found = upto == 0 ? nullptr : ::memrchr(begin, '\n', upto)) {
        const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        add_to_line(std::string_view(begin + lf + 1, upto - lf - 1));
        if (!take(finished_line())) return true;
        upto = lf;
      }
      add_to_line(std::string_view(begin, upto));
      pos = from;
    }
    // The first line of the file, or the line that the scan's end cuts.
    if (floor_ > 0) overlong_ = true;
    take(finished_line());
    return true;
  }

 private:
  // Puts `bytes` in front of what the current line holds so far.
  void add_to_line(std::string_view bytes) {
    if (overlong_) return;
    if (line_.size() + bytes.size() > limits_.line_max + 1) {  // + 1: a CR before the LF
      overlong_ = true;
      line_.clear();
      return;
    }
    if (line_.empty())
      line_.assign(bytes);
    else
      line_.insert(0, bytes);
  }

  // The current line, handed over: its bytes stay in `taken_` until the next one.
  std::optional<std::string_view> finished_line() {
    taken_.swap(line_);
    line_.clear();
    if (std::exchange(overlong_, false)) return std::nullopt;
    std::string_view line = taken_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > limits_.line_max) return std::nullopt;
    return line;
  }

  std::uint64_t size_;
  const AuditReadAt& read_at_;
  const AuditTailLimits& limits_;
  std::uint64_t floor_;  // line feeds are looked for at this offset and after
  std::vector<char> block_;
  std::string line_;   // the current line's bytes read so far (its end)
  std::string taken_;  // the bytes of the line last handed over
  bool overlong_ = false;
};

}  // namespace

std::optional<std::vector<AuditEntry>> read_audit_tail(std::uint64_t size, const AuditReadAt& read_at,
                                                       const AuditTailLimits& limits) {
  std::vector<AuditEntry> newest_first;
  std::size_t taken = 0;
  BackwardLines lines(size, read_at, limits);
  const bool read = lines.walk([&](std::optional<std::string_view> line) {
    if (line)
      if (auto entry = read_audit_line(*line)) newest_first.push_back(std::move(*entry));
    return ++taken < AUDIT_RING_MAX;
  });
  if (!read) return std::nullopt;
  return newest_first;
}

std::optional<std::vector<AuditEntry>> read_audit_file_tail(int fd, const AuditTailLimits& limits) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 0) return std::nullopt;
  const AuditReadAt read_at = [fd](std::uint64_t offset, std::span<char> into) {
    while (!into.empty()) {
      const ssize_t got = platform::retry_on_interrupt(
          [&] { return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset)); });
      if (got <= 0) return false;  // a file cut short meanwhile reads as a failure
      into = into.subspan(static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  };
  return read_audit_tail(static_cast<std::uint64_t>(info.st_size), read_at, limits);
}

std::vector<AuditEntry> parse_audit_lines(std::string_view text, const AuditTailLimits& limits) {
  const AuditReadAt read_at = [text](std::uint64_t offset, std::span<char> into) {
    if (offset > text.size() || into.size() > text.size() - offset) return false;
    std::memcpy(into.data(), text.data() + offset, into.size());
    return true;
  };
  return read_audit_tail(text.size(), read_at, limits).value_or(std::vector<AuditEntry>{});
}

std::vector<AuditEntry> reverse_audit_entries(std::vector<AuditEntry> newest_first) {
  std::reverse(newest_first.begin(), newest_first.end());
  return newest_first;
}
