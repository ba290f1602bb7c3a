/*
 * Finds a page file by scanning the embedded table for the exact key and decompresses it anew on
 * each call, so the caller owns the bytes.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

Result<PageFile> PageFiles::get(std::string_view key) const {
  for (const auto& file : table_->files) {
    if (file.key != key) continue;
    // The buffer has exactly the recorded size. A stream that unpacks to more fails for lack of
    // room, and one that unpacks to less is caught by the size comparison.
    std::string bytes(file.size, '\0');
    size_t size = bytes.size();
    const auto status = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &size,
                                                reinterpret_cast<uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.size)
      return fail(fmt::format("page file {} is damaged", key));
    return PageFile{std::move(bytes), std::string(file.content_type)};
  }
  return fail(fmt::format("no page file {}", key));
}

std::vector<std::string> PageFiles::keys() const {
  std::vector<std::string> keys;
  for (const auto& file : table_->files) keys.emplace_back(file.key);
  return keys;
}

std::vector<std::string> PageFiles::script_hashes() const {
  return {table_->script_hashes.begin(), table_->script_hashes.end()};
}
