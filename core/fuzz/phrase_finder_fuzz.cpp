// The phrase finder in its vector and portable forms answers where a plain walk
// of the phrase table over the text's ASCII lower case finds the first phrase,
// the survey of the text points no later, and the per-line category lookup
// agrees with the walk over the text as it is. In the walk a phrase that begins
// with a letter counts only where no ASCII letter or digit comes just before it.
#include <algorithm>

#include "fuzz_check.hpp"
#include "tools/research/instruction_phrases.hpp"
#include "tools/research/text_kind.hpp"

namespace {

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::size_t first_counted(std::string_view text, std::string_view phrase) {
  const bool word_start_only = phrase[0] >= 'a' && phrase[0] <= 'z';
  for (std::size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1))
    if (!word_start_only || at == 0 || !letter_or_digit(text[at - 1])) return at;
  return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytes(data, size);
  const std::string lower = ascii_lower(text);
  std::size_t first = std::string_view::npos;
  for (const auto& p : instruction_phrases()) first = std::min(first, first_counted(lower, p.phrase));
  fuzz::require(find_instruction_phrase(text) == first, "the vector finder agrees with the table walk");
  fuzz::require(find_instruction_phrase_portable(text) == first, "the portable finder agrees with the table walk");
  const TextSurvey survey = survey_text(text);
  if (survey.kind != TextKind::Invalid) fuzz::require(survey.phrase_from <= first, "the survey points no later than the first phrase");

  const bool walked = std::ranges::any_of(instruction_phrases(), [&](const InstructionPhrase& p) {
    return first_counted(text, p.phrase) != std::string_view::npos;
  });
  fuzz::require(instruction_category(text).has_value() == walked, "the category lookup agrees with the table walk");
  return 0;
}
