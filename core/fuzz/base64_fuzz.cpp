// Base64: any bytes encode to text that decodes back to them, and the decoder
// accepts exactly the canonical texts: whatever it accepts encodes back to the
// very same text. A refusal quotes no input byte: with its numbers blanked it
// is one of the decoder's four texts.
#include <array>
#include <string>

#include "fuzz_check.hpp"
#include "text/base64.hpp"

namespace {

// Each run of digits, upper-case hex letters and "x" becomes one "#".
std::string blank_numbers(std::string_view text) {
  std::string out;
  bool in_number = false;
  for (const char ch : text) {
    const bool number = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || ch == 'x';
    if (!number) out += ch;
    else if (!in_number) out += '#';
    in_number = number;
  }
  return out;
}

std::string blanked_refusal(std::string_view text) { return blank_numbers(text::base64_decode(text).error()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Length, padding, symbol and unused-bit refusals.
  static const std::array<std::string, 4> kRefusals{blanked_refusal("Zg"), blanked_refusal("Z==="),
                                                    blanked_refusal("Zm 9"), blanked_refusal("Zh==")};
  const std::string_view input = fuzz::bytes(data, size);

  const std::string encoded = text::base64_encode(input);
  const auto round_trip = text::base64_decode(encoded);
  fuzz::require(round_trip && *round_trip == input, "encoded bytes decode back to themselves");

  const auto decoded = text::base64_decode(input);
  if (decoded) {
    fuzz::require(text::base64_encode(*decoded) == input, "accepted text is canonical");
  } else {
    const std::string refusal = blank_numbers(decoded.error());
    fuzz::require(refusal == kRefusals[0] || refusal == kRefusals[1] || refusal == kRefusals[2] || refusal == kRefusals[3],
                  "a refusal is one of the decoder's texts with numbers only");
  }
  return 0;
}
