#pragma once
// The research scan's answer and its limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/json.hpp"

inline constexpr std::size_t SCAN_MIN_QUERY_CHARS = 2;
inline constexpr std::uint64_t SCAN_MAX_DEPTH = 8;
inline constexpr std::uint64_t SCAN_MAX_FILES = 4'000;
inline constexpr std::size_t SCAN_MAX_HITS = 120;
inline constexpr std::size_t SCAN_MAX_FLAGGED = 40;
inline constexpr std::uint64_t SCAN_MAX_FILE_BYTES = 2'097'152;
inline constexpr std::size_t SCAN_SNIPPET_CHARS = 300;
inline constexpr std::size_t SCAN_MESSAGE_HITS = 80;
inline constexpr std::size_t SCAN_MESSAGE_FLAGGED = 10;

struct SearchHit {
  std::string path;
  std::uint64_t line_no = 0;
  std::string line;
};

struct SuspiciousLine {
  std::string path;
  std::uint64_t line_no = 0;
  std::string line;
  std::string why;
};

struct SearchResult {
  std::string query;
  std::vector<SearchHit> hits;
  std::vector<SuspiciousLine> suspicious;
  std::uint64_t files_scanned = 0;
  std::uint64_t files_skipped_protected = 0;
  std::vector<std::string> roots;
  bool truncated = false;
  std::string message;
};

// The line of a finding in the texts read line by line: "[{path}:{line_no}] {line}",
// and for a flagged line "[{path}:{line_no}] {why} → {line}". The path is written
// with text::one_line_path, so a file name cannot start a line of its own.
std::string finding_line(const SearchHit& hit);
std::string finding_line(const SuspiciousLine& line);

// {"path","line_no","line"}
OrderedJson to_json(const SearchHit& hit);
// {"path","line_no","line","why"}
OrderedJson to_json(const SuspiciousLine& line);
// {"query","hits","suspicious","files_scanned","files_skipped_protected","roots","truncated","message"}
OrderedJson to_json(const SearchResult& result);
