// The byte finder answers what std::string_view::find answers, for any needle
// and for a needle cut from the text itself.
#include "fuzz_check.hpp"
#include "tools/research/byte_search.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::bytes(data, size);
  if (input.size() < 2) return 0;
  // The first byte is the needle's length, the second where a piece of the text to look for starts.
  const std::size_t needle_length = static_cast<unsigned char>(input[0]) % 80;
  const std::size_t piece_at = static_cast<unsigned char>(input[1]);
  input.remove_prefix(2);
  const std::string_view needle = input.substr(0, needle_length);
  const std::string_view hay = input.substr(needle.size());

  fuzz::require(contains_bytes(hay, needle) == (hay.find(needle) != std::string_view::npos), "agrees with find");
  if (piece_at <= hay.size()) {
    const std::string_view piece = hay.substr(piece_at, needle_length);
    fuzz::require(contains_bytes(hay, piece), "finds a piece of the text itself");
  }
  return 0;
}
