// The scan's fast text passes against plain references: the UTF-8 check and
// case class of a file, and the phrase finder, in their vector and portable forms.
#include <gtest/gtest.h>

#include <fmt/format.h>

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
// vector form, and before a run of ASCII that it steps over in one go.
TEST(TextKind, BoundaryBytesEverywhere) {
  const std::vector<unsigned char> values{0x00, 0x41, 0x7F, 0x80, 0x83, 0x84, 0x87, 0x88, 0x8F, 0x90, 0x9F, 0xA0, 0xAF,
                                          0xB0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xEA, 0xED, 0xEE,
                                          0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::size_t mismatches = 0;
  const auto check = [&](const std::string& text) {
    const TextKind expected = expected_kind(text);
    if (classify_text(text) != expected || classify_text_portable(text) != expected) {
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
          check(three);
          check(three + "y");
          check(three + ascii_run);
          if (offset == 13 || offset == 29)
            for (const auto d : values) check(three + static_cast<char>(d));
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

// Each phrase at every position across two thirty-two-byte steps, in ASCII and in
// Korean filler, found exactly when the slower table walk finds it.
TEST(InstructionPhrases, FinderAgreesWithTheTableWalk) {
  const auto both = [](std::string_view text) {
    return std::pair{holds_instruction_phrase(text), holds_instruction_phrase_portable(text)};
  };
  for (const auto& phrase : instruction_phrases()) {
    const std::string whole(phrase.phrase);
    std::string cut = whole;
    cut.pop_back();
    for (const char* filler : {"x", "회"}) {
      for (std::size_t before = 0; before < 70; ++before) {
        std::string prefix;
        while (prefix.size() < before) prefix += filler;
        for (const std::string& tail : {std::string(), std::string(" 끝"), std::string(20, 'z')}) {
          const std::string with = prefix + whole + tail;
          EXPECT_EQ(both(with), std::pair(true, true)) << with;
          const std::string without = prefix + cut + tail;
          const bool expected = instruction_category(without).has_value();
          EXPECT_EQ(both(without), std::pair(expected, expected)) << without;
        }
      }
    }
  }
  for (const char* text : {"", "ab", "회의록 정리 매출 고객 다음 분기 계획 검토 지난 결과 the report meeting", "systems: env api-key"})
    EXPECT_EQ(both(text), std::pair(false, false)) << text;
}

// Needles of every length placed at every position of texts on both sides of
// the thirty-two-byte step, over a small alphabet so near misses abound.
TEST(ContainsBytes, AgreesWithFind) {
  std::mt19937 random(5);
  const std::string alphabet = "ab\xEC\x9D";
  const auto text_of = [&](std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  for (std::size_t size : {0, 1, 2, 31, 32, 33, 63, 64, 65, 100}) {
    for (int round = 0; round < 20; ++round) {
      const std::string hay = text_of(size);
      for (std::size_t length = 1; length <= 40; ++length) {
        const std::string needle = text_of(length);
        EXPECT_EQ(contains_bytes(hay, needle), hay.find(needle) != std::string::npos) << hay << " / " << needle;
      }
      for (std::size_t at = 0; at < size; ++at) {
        const std::string needle = hay.substr(at, 1 + random() % 20);
        EXPECT_TRUE(contains_bytes(hay, needle)) << hay << " / " << needle;
      }
    }
  }
  EXPECT_TRUE(contains_bytes("", ""));
  EXPECT_TRUE(contains_bytes("abc", ""));
  EXPECT_FALSE(contains_bytes("ab", "abc"));
}
