#pragma once
// The page files built into the program: stored Brotli-compressed, looked up
// by key ("/index.html") and handed out decompressed, with the SHA-256 source
// expressions of the scripts for the page's policy.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

struct EmbeddedFile {
  std::string_view key;
  std::string_view content_type;
  std::span<const unsigned char> compressed;
  std::size_t size = 0;  // decompressed
};

struct EmbeddedPageTable {
  std::span<const EmbeddedFile> files;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" source expressions
};

// The table generated at build time from the page folder.
const EmbeddedPageTable& embedded_page_table();

struct PageFile {
  std::string bytes;
  std::string content_type;
};

class PageFiles {
 public:
  explicit PageFiles(const EmbeddedPageTable& table) : table_(&table) {}

  // The decompressed file under `key`, or the reason it cannot be served.
  Result<PageFile> get(std::string_view key) const;
  std::vector<std::string> keys() const;
  std::vector<std::string> script_hashes() const;

 private:
  const EmbeddedPageTable* table_;
};
