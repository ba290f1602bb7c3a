// The phrase finder in its vector and portable forms answers where a plain walk
// of the phrase table over the text's ASCII lower case finds the first phrase,
// the survey of the text points no later, and the per-line category lookup
// agrees with the walk over the text as it is.
#include <algorithm>

#include "fuzz_check.hpp"
#include "tools/research/instruction_phrases.hpp"
#include "tools/research/text_kind.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytes(data, size);
  const std::string lower = ascii_lower(text);
  std::size_t first = std::string_view::npos;
  for (const auto& p : instruction_phrases()) first = std::min(first, lower.find(p.phrase));
  fuzz::require(find_instruction_phrase(text) == first, "the vector finder agrees with the table walk");
  fuzz::require(find_instruction_phrase_portable(text) == first, "the portable finder agrees with the table walk");
  const TextSurvey survey = survey_text(text);
  if (survey.kind != TextKind::Invalid) fuzz::require(survey.phrase_from <= first, "the survey points no later than the first phrase");

  const bool walked = std::ranges::any_of(instruction_phrases(), [&](const InstructionPhrase& p) {
    return text.find(p.phrase) != std::string_view::npos;
  });
  fuzz::require(instruction_category(text).has_value() == walked, "the category lookup agrees with the table walk");
  return 0;
}
