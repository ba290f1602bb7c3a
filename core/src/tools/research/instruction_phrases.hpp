#pragma once
// Phrases that mark a line as a possible instruction planted for the assistant.
#include <array>
#include <cstddef>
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
// A phrase that begins with a letter counts only at the start of a word: where
// no ASCII letter or digit comes just before it.
std::optional<std::string_view> instruction_category(std::string_view lower_snippet);

// Where the first phrase that counts begins at or after `from` in the text's
// ASCII lower case, npos when none does: one pass over the text, for ruling out
// whole files and finding the lines to test. The phrases are ASCII and Hangul
// only, and an ASCII letter or digit before one stays one in the full lower
// case, so a phrase that counts in a line's lower case counts in its ASCII
// lower case.
std::size_t find_instruction_phrase(std::string_view text, std::size_t from = 0);
// The same answer without vector instructions: used where the processor has
// none, and to check the vector form against.
std::size_t find_instruction_phrase_portable(std::string_view text, std::size_t from = 0);

// The key the vector finder tests first, which other passes may test beside
// their own work (phrase_key_lanes.hpp): each phrase is keyed by its first
// kPhraseKeyWidth bytes, and the keys fall into eight buckets. For each key
// byte, two tables map a text byte's low and high nibble to the buckets that
// may hold that byte there, a letter in either case; a key shorter than the
// width takes any byte after its end.
inline constexpr std::size_t kPhraseKeyWidth = 5;
struct PhraseKeyTables {
  std::array<std::array<unsigned char, 16>, kPhraseKeyWidth> low{}, high{};
};
const PhraseKeyTables& phrase_key_tables();
