// The folded search answers what std::string_view::find answers on the text's
// ASCII lower case, in its vector and portable forms, from any start, for any
// needle and for a needle cut from the text itself.
#include "fuzz_check.hpp"
#include "tools/research/byte_search.hpp"
#include "tools/research/text_kind.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::bytes(data, size);
  if (input.size() < 3) return 0;
  // The first byte is the needle's length, the second where a piece of the text
  // to look for starts, the third where the search starts.
  const std::size_t needle_length = static_cast<unsigned char>(input[0]) % 80;
  const std::size_t piece_at = static_cast<unsigned char>(input[1]);
  const std::size_t from = static_cast<unsigned char>(input[2]);
  input.remove_prefix(3);
  const std::string_view needle = input.substr(0, needle_length);
  const std::string_view hay = input.substr(needle.size());
  const std::string lower_hay = ascii_lower(hay);

  for (const std::string& wanted : {std::string(needle), ascii_lower(needle)}) {
    const FoldedSearch search(wanted);
    const std::size_t expected = lower_hay.find(wanted, from);
    fuzz::require(search.find(hay, from) == expected, "the vector form agrees with find on the ASCII lower case");
    fuzz::require(search.find_portable(hay, from) == expected, "the portable form agrees with find on the ASCII lower case");
  }
  if (piece_at <= hay.size()) {
    const std::string piece = ascii_lower(hay.substr(piece_at, needle_length));
    fuzz::require(FoldedSearch(piece).find(hay) <= piece_at, "finds a piece of the text itself");
  }
  return 0;
}
