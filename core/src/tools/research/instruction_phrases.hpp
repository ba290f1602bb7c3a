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

// True when a lower-cased text holds any of the phrases anywhere: one pass over
// the text, for ruling out whole files before their lines are tested.
bool holds_instruction_phrase(std::string_view lower_text);
// The same answer without vector instructions: used where the processor has
// none, and to check the vector form against.
bool holds_instruction_phrase_portable(std::string_view lower_text);
