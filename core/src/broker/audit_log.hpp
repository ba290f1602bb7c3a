#pragma once
// audit.jsonl: one compact JSON entry per line, LF only, only ever appended to;
// and the read-back of its last lines at start-up, from the end of the file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broker/audit_entry.hpp"

inline constexpr std::size_t AUDIT_RING_MAX = 400;
inline constexpr std::uint64_t AUDIT_TAIL_DEFAULT = 60;

// The most bytes of UTF-8 that one text field of an entry holds, in the file and
// in the ring; a longer text is cut on a character boundary and ends in "…",
// which counts within the bound.
inline constexpr std::size_t AUDIT_FIELD_MAX = 4096;

// The longest line that the read-back reads, in bytes, without its line feed and
// a carriage return before it. A line that audit_line_text makes is shorter: its
// time text is short, and its three other texts are bounded, each at most 6 ×
// AUDIT_FIELD_MAX bytes once escaped. A longer line, such as one written before
// fields were bounded, is an unreadable line, and is never held in memory.
inline constexpr std::size_t AUDIT_LINE_MAX = 80 * 1024;
static_assert(AUDIT_LINE_MAX >= 3 * 6 * AUDIT_FIELD_MAX + 256);

// The most bytes that the read-back looks at, counted back from the end of the
// file: room for AUDIT_RING_MAX lines of AUDIT_LINE_MAX bytes with CR and LF.
inline constexpr std::uint64_t AUDIT_SCAN_MAX = AUDIT_RING_MAX * (AUDIT_LINE_MAX + 2);

// An entry whose text fields are valid UTF-8 of at most AUDIT_FIELD_MAX bytes
// each (text::bounded_utf8): every entry enters the file and the ring this way,
// made or read back. Only the bounded part of a long text is copied.
AuditEntry bounded_audit_entry(std::string_view at, std::string_view tool, Access access, std::string_view path,
                               bool allowed, std::string_view reason);

// The entry as compact JSON (keys in field order, non-ASCII unescaped) and its LF.
std::string audit_line_text(const AuditEntry& entry);

// Appends the whole line with one append-mode write, so lines never interleave.
// When the file ends in a torn line (no line feed), a line feed goes first in the
// same write. Creates the file when missing. The last name of `file` is never
// followed when it is a link, opening never waits, and nothing is written unless
// what is opened is a regular file. Every failure is ignored.
void append_audit_line(const std::filesystem::path& file, std::string_view line);

// One line as an entry: valid UTF-8 holding an object with each of the six keys
// once (others ignored) or an array of six values; none when unreadable. The text
// fields are bounded as bounded_audit_entry bounds them.
std::optional<AuditEntry> read_audit_line(std::string_view line);

// How the read-back walks a file; the defaults are the program's, smaller ones
// let the fuzz target and the tests reach each edge with small inputs.
struct AuditTailLimits {
  std::size_t block = 64 * 1024;             // bytes read at a time, from the end backwards
  std::size_t line_max = AUDIT_LINE_MAX;     // longer lines are unreadable
  std::uint64_t scan_max = AUDIT_SCAN_MAX;   // line feeds are looked for only this far back
};

// Copies the bytes at `offset` into `into` (all of them); false when it cannot.
using AuditReadAt = std::function<bool(std::uint64_t offset, std::span<char> into)>;

// The read-back of a file of `size` bytes, from its end, newest first, or none
// when a read fails. Lines end at LF, a CR before the LF is dropped, a LF at the
// very end opens no line. At most AUDIT_RING_MAX lines are taken, the last one
// first; each counts, readable or not (an empty one too); the readable ones
// (read_audit_line, at most line_max bytes) are answered. Line feeds are looked
// for only in the last scan_max bytes: when the walk gets there inside a line,
// that line counts as unreadable and is the last taken. That happens only when
// the lines taken hold one longer than line_max, since AUDIT_RING_MAX lines of at
// most line_max bytes with CR and LF fit in scan_max.
// Memory: one block, one line of at most line_max bytes, the entries.
std::optional<std::vector<AuditEntry>> read_audit_tail(std::uint64_t size, const AuditReadAt& read_at,
                                                       const AuditTailLimits& limits = {});

// read_audit_tail over an open file (read with pread, up to its size now).
std::optional<std::vector<AuditEntry>> read_audit_file_tail(int fd, const AuditTailLimits& limits = {});

// read_audit_tail over a whole text in memory.
std::vector<AuditEntry> parse_audit_lines(std::string_view text, const AuditTailLimits& limits = {});

// Newest-first entries in file order.
std::vector<AuditEntry> reverse_audit_entries(std::vector<AuditEntry> newest_first);
