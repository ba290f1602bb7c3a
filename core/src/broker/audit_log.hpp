#pragma once
// audit.jsonl: one compact JSON entry per line, LF only, only ever appended to;
// and the read-back of its last lines at start-up.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/audit_entry.hpp"

inline constexpr std::size_t AUDIT_RING_MAX = 400;
inline constexpr std::uint64_t AUDIT_TAIL_DEFAULT = 60;

// The entry as compact JSON (keys in field order, non-ASCII unescaped) and its LF.
std::string audit_line_text(const AuditEntry& entry);

// Appends the whole line with one append-mode write, so lines never interleave.
// When the file ends in a torn line (no line feed), a line feed goes first in the
// same write. Creates the file when missing; every failure is ignored.
void append_audit_line(const std::filesystem::path& file, std::string_view line);

// One line as an entry: an object with each of the six keys once (others ignored)
// or an array of six values; none when unreadable.
std::optional<AuditEntry> read_audit_line(std::string_view line);

// Reads at most the last AUDIT_RING_MAX lines (each counts, readable or not) and
// answers the readable ones, newest first.
std::vector<AuditEntry> parse_audit_lines(std::string_view text);
// Newest-first entries in file order.
std::vector<AuditEntry> reverse_audit_entries(std::vector<AuditEntry> newest_first);
