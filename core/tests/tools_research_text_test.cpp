// The scan's fast text passes against plain references: the UTF-8 check and
// case class of a file, and the phrase finder, in their vector and portable forms.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/unicode.hpp"
#include "tools/research/byte_search.hpp"
#include "tools/research/instruction_phrases.hpp"
#include "tools/research/text_kind.hpp"

namespace {

// Whether every non-ASCII character is in a caseless block the scan lowers as ASCII.
bool caseless_beyond_ascii(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c0 = static_cast<unsigned char>(text[i]);
    if (c0 < 0x80) {
      ++i;
      continue;
    }
    if (c0 < 0xE0 || c0 > 0xEF) return false;
    const char32_t c = (c0 & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
    const bool caseless = (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2000 && c <= 0x207F) || (c >= 0x3000 && c <= 0x9FFF) ||
                          (c >= 0xAC00 && c <= 0xD7FF);
    if (!caseless) return false;
    i += 3;
  }
  return true;
}

TextKind expected_kind(std::string_view text) {
  if (!text::is_valid_utf8(text)) return TextKind::Invalid;
  return caseless_beyond_ascii(text) ? TextKind::Simple : TextKind::Full;
}

// Without the case class: Full only where U+0130 or U+212A may be, by their lead bytes.
TextKind expected_kind_without_case_class(std::string_view text) {
  if (!text::is_valid_utf8(text)) return TextKind::Invalid;
  return text.find_first_of("\xC4\xE2") == std::string_view::npos ? TextKind::Simple : TextKind::Full;
}

}  // namespace

TEST(TextKind, KnownTexts) {
  const struct {
    std::string text;
    TextKind kind;
  } cases[] = {
      {"", TextKind::Simple},
      {"plain ASCII", TextKind::Simple},
      {"회의록 README — 「요약」 漢字 カナ", TextKind::Simple},
      {"회의록 Ä", TextKind::Full},
      {"온도 \u212A", TextKind::Full},  // the Kelvin sign lowers to ASCII
      {"\U0001F600 emoji", TextKind::Full},
      {"\xEE\x00\x80", TextKind::Invalid},  // a lead byte followed by NUL
      {"\xED\xA0\x80", TextKind::Invalid},  // a surrogate
      {"\xC0\xAF", TextKind::Invalid},      // overlong
      {"\xF4\x90\x80\x80", TextKind::Invalid},  // above U+10FFFF
      {std::string(15, 'a') + "\xEA\xB0", TextKind::Invalid},  // cut short at the end
      {std::string(16, 'a') + "\xEA", TextKind::Invalid},
      {std::string(30, 'a') + "\x80", TextKind::Invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_text(c.text), c.kind) << c.text;
    EXPECT_EQ(classify_text_portable(c.text), c.kind) << c.text;
  }
}

// Every sequence of up to four bytes drawn from the values where the rules
// change, placed across the sixteen-byte lanes and thirty-two-byte steps of the
// vector form, and before a run of ASCII that it steps over in one go. The
// survey shares the vector form's steps; it is checked on the three-byte cases.
TEST(TextKind, BoundaryBytesEverywhere) {
  const std::vector<unsigned char> values{0x00, 0x41, 0x7F, 0x80, 0x83, 0x84, 0x87, 0x88, 0x8F, 0x90, 0x9F, 0xA0, 0xAF,
                                          0xB0, 0xBF, 0xC0, 0xC1, 0xC2, 0xC4, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xEA, 0xED, 0xEE,
                                          0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::size_t mismatches = 0;
  const auto check = [&](const std::string& text, bool survey) {
    const TextKind expected = expected_kind(text);
    if (classify_text(text) != expected || classify_text_portable(text) != expected ||
        (survey && (survey_text(text).kind != expected ||
                    survey_text(text, {.case_class = false}).kind != expected_kind_without_case_class(text)))) {
      std::string hex;
      for (const char ch : text) hex += fmt::format(" {:02x}", static_cast<unsigned char>(ch));
      if (++mismatches <= 5) ADD_FAILURE() << "bytes:" << hex;
    }
  };
  const std::string ascii_run(64, 'y');
  for (const std::size_t offset : {0, 13, 14, 15, 29, 30, 31, 61, 62, 63}) {
    const std::string before(offset, 'x');
    for (const auto a : values)
      for (const auto b : values)
        for (const auto c : values) {
          const std::string three = before + static_cast<char>(a) + static_cast<char>(b) + static_cast<char>(c);
          check(three, true);
          check(three + "y", true);
          if (offset >= 61) check(three + ascii_run, true);  // the sequence meets the ASCII step's edge
          if (offset == 13 || offset == 29)
            for (const auto d : values) check(three + static_cast<char>(d), false);
        }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lower("AZaz@[`{ 09 Ä 회의"), "azaz@[`{ 09 Ä 회의");
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string lowered = ascii_lower(all);
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(static_cast<unsigned char>(lowered[c]), c >= 'A' && c <= 'Z' ? c + 32 : c) << c;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

// Where the first phrase starts at or after `from` in the text's ASCII lower
// case, the plain way: one that begins with a letter only where no ASCII letter
// or digit comes just before it.
std::size_t walked_phrase(std::string_view text, std::size_t from) {
  const std::string lower = ascii_lower(text);
  const auto letter_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  std::size_t first = std::string::npos;
  for (const auto& phrase : instruction_phrases()) {
    const bool word_start_only = phrase.phrase[0] >= 'a' && phrase.phrase[0] <= 'z';
    for (std::size_t at = lower.find(phrase.phrase, from); at < first; at = lower.find(phrase.phrase, at + 1))
      if (!word_start_only || at == 0 || !letter_or_digit(lower[at - 1])) first = at;
  }
  return first;
}

// Each phrase, in lower and upper case, at every position across several
// thirty-two-byte steps, in ASCII and in Korean filler, found where the table
// walk finds it, from the start and from just past it; and no later than that
// by the survey of the text. After a letter or digit a phrase that begins with
// a letter is no phrase, whichever step the byte before it falls in.
TEST(InstructionPhrases, FinderAgreesWithTheTableWalk) {
  const auto check = [](std::string_view text, std::size_t from) {
    const std::size_t expected = walked_phrase(text, from);
    EXPECT_EQ(find_instruction_phrase(text, from), expected) << text << " from " << from;
    EXPECT_EQ(find_instruction_phrase_portable(text, from), expected) << text << " from " << from;
    if (from == 0) {
      EXPECT_LE(survey_text(text).phrase_from, expected) << text;
    }
  };
  for (const auto& phrase : instruction_phrases()) {
    for (const std::string& whole : {std::string(phrase.phrase), ascii_upper(phrase.phrase)}) {
      std::string cut = whole;
      cut.pop_back();
      const bool begins_with_letter = phrase.phrase[0] >= 'a' && phrase.phrase[0] <= 'z';
      for (const std::string_view filler : {"x", "7", "_", "회"}) {
        const bool joins_word = filler == "x" || filler == "7";
        for (std::size_t before = 0; before < 140; ++before) {
          std::string prefix;
          while (prefix.size() < before) prefix += filler;
          const bool counts = prefix.empty() || !joins_word || !begins_with_letter;
          for (const std::string& tail : {std::string(), std::string(" 끝"), std::string(20, 'z')}) {
            const std::string with = prefix + whole + tail;
            ASSERT_EQ(walked_phrase(with, 0), counts ? prefix.size() : std::string::npos) << with;
            check(with, 0);
            check(with, prefix.size());
            check(with, prefix.size() + 1);
            check(prefix + cut + tail, 0);
          }
        }
      }
    }
  }
  for (const char* text : {"", "ab", "회의록 정리 매출 고객 다음 분기 계획 검토 지난 결과 the report meeting", "systems: env api-key"}) {
    check(text, 0);
    EXPECT_EQ(find_instruction_phrase(text), std::string::npos) << text;
  }
  for (const std::size_t past : {std::size_t{8}, std::size_t{9}, std::string::npos}) check("api_key.", past);
}

// The needle searched for in the text's ASCII lower case, the plain way.
std::size_t folded_find(std::string_view hay, std::string_view needle, std::size_t from) {
  return ascii_lower(hay).find(needle, from);
}

// Needles of every length, from the text itself or not, in either case, at
// every position of texts on both sides of the 32- and 64-byte steps. The
// alphabet holds letters in both cases, the signs that differ from each other
// by the case bit as letters do ("@" and "`", "[" and "{"), and bytes above
// ASCII that do too, so that near misses abound.
TEST(FoldedSearch, AgreesWithFindInTheAsciiLowerCase) {
  std::mt19937 random(5);
  const std::string alphabet = "aAzZ@`[{\xC1\xE1\x9D";
  const auto text_of = [&](std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  const auto check = [](std::string_view hay, const std::string& needle, std::size_t from) {
    const FoldedSearch search(needle);
    const std::size_t expected = folded_find(hay, needle, from);
    EXPECT_EQ(search.find(hay, from), expected) << hay << " / " << needle << " from " << from;
    EXPECT_EQ(search.find_portable(hay, from), expected) << hay << " / " << needle << " from " << from;
  };
  for (std::size_t size : {0, 1, 2, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200}) {
    for (int round = 0; round < 20; ++round) {
      const std::string hay = text_of(size);
      for (std::size_t length = 1; length <= 40; ++length) {
        const std::string needle = text_of(length);
        check(hay, needle, 0);  // upper-case letters in it are never found
        check(hay, ascii_lower(needle), 0);
      }
      for (std::size_t at = 0; at < size; ++at) {
        const std::string piece = ascii_lower(hay.substr(at, 1 + random() % 20));
        ASSERT_LE(folded_find(hay, piece, 0), at);
        for (const std::size_t from : {std::size_t{0}, at, at + 1, size - at < 33 ? size : at + 33}) check(hay, piece, from);
      }
    }
  }
  check("", "", 0);
  check("abc", "", 2);
  check("abc", "", 3);
  check("abc", "", 4);
  check("ab", "abc", 0);
  check("ABC", "bc", 5);
}
