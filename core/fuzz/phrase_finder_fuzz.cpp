// The phrase finder in its vector and portable forms answers what a plain walk
// of the phrase table answers, and so does the per-line category lookup.
#include <algorithm>

#include "fuzz_check.hpp"
#include "tools/research/instruction_phrases.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytes(data, size);
  const bool walked = std::ranges::any_of(instruction_phrases(), [&](const InstructionPhrase& p) {
    return text.find(p.phrase) != std::string_view::npos;
  });
  fuzz::require(holds_instruction_phrase(text) == walked, "the vector finder agrees with the table walk");
  fuzz::require(holds_instruction_phrase_portable(text) == walked, "the portable finder agrees with the table walk");
  fuzz::require(instruction_category(text).has_value() == walked, "the category lookup agrees with the table walk");
  return 0;
}
