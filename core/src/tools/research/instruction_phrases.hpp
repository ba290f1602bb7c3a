#pragma once
// Phrases that mark a line as a possible instruction planted for the assistant.
#include <optional>
#include <span>
#include <string_view>

struct InstructionPhrase {
  std::string_view phrase;  // lower case
  std::string_view why;
};

// The phrases in the order they are tested.
std::span<const InstructionPhrase> instruction_phrases();

// The category of the first phrase contained in an already lower-cased snippet.
std::optional<std::string_view> instruction_category(std::string_view lower_snippet);

// Where the first phrase begins at or after `from` in the text's ASCII lower
// case, npos when none does: one pass over the text, for ruling out whole files
// and finding the lines to test. The phrases are ASCII and Hangul only, so a
// phrase in a line's lower case is a phrase in its ASCII lower case.
std::size_t find_instruction_phrase(std::string_view text, std::size_t from = 0);
// The same answer without vector instructions: used where the processor has
// none, and to check the vector form against.
std::size_t find_instruction_phrase_portable(std::string_view text, std::size_t from = 0);
