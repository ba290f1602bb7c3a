#pragma once
// The answers of listing and reading a folder or file, and the file tools' limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/json.hpp"

inline constexpr std::size_t LIST_MAX_ENTRIES = 500;
inline constexpr std::size_t BINARY_PROBE_BYTES = 8'000;
inline constexpr std::size_t READ_MAX_BYTES = 524'288;
inline constexpr std::size_t WRITE_MAX_BYTES = 1'048'576;

struct ListEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::uint64_t size = 0;
  bool is_protected = false;  // "protected" in JSON

  // Listing order: folders first, then by the full lower case of the name as
  // UTF-8 bytes. Equal keys keep their place under a stable sort.
  static bool order(const ListEntry& a, const ListEntry& b);
};

struct ListResult {
  std::string path;
  std::vector<ListEntry> entries;
  bool truncated = false;
};

struct ReadResult {
  std::string path;
  std::string text;
  std::uint64_t bytes = 0;
  bool truncated = false;
};

// Stable sort by ListEntry::order, lower-casing each name once.
void sort_listing(std::vector<ListEntry>& entries);

// {"name","path","is_dir","size","protected"}
OrderedJson to_json(const ListEntry& entry);
// {"path","entries","truncated"}
OrderedJson to_json(const ListResult& result);
// {"path","text","bytes","truncated"}
OrderedJson to_json(const ReadResult& result);
