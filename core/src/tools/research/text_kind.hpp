#pragma once
// How a file's bytes must be lower-cased for matching, found in one pass that
// also checks them as UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

enum class TextKind {
  Invalid,  // not UTF-8
  Simple,   // every non-ASCII character is caseless (Hangul, CJK, kana, punctuation), so lower case is ASCII lower case
  Full,     // needs the full Unicode mapping
};

TextKind classify_text(std::string_view bytes);
// The same answer one character at a time, without vector instructions: used
// where the processor has none, and to check the vector form against.
TextKind classify_text_portable(std::string_view bytes);

// A text's kind, and where an instruction phrase may first begin in its ASCII
// lower case, found in the same pass: a phrase search then starts there instead
// of at the first byte, or is spared when no phrase can begin anywhere.
struct TextSurvey {
  TextKind kind = TextKind::Invalid;
  std::size_t phrase_from = 0;  // no phrase begins before it; npos when none does (valid text only)
};
struct SurveyNeeds {
  bool phrases = true;  // else phrase_from is npos
  // Without it, a valid text is Full only when it may hold U+0130 or U+212A
  // (holds one of their lead bytes), the only characters whose lower case adds
  // ASCII: all that matters for a query that ASCII lower case finds in full.
  bool case_class = true;
};
TextSurvey survey_text(std::string_view bytes, SurveyNeeds needs = {});

// "A" to "Z" lowered, every other byte kept.
std::string ascii_lower(std::string_view text);
