#include <gtest/gtest.h>

#include <regex>

#include "text/json.hpp"
#include "text/time_text.hpp"
#include "text/unicode.hpp"

TEST(Unicode, FullCaseMappings) {
  EXPECT_EQ(text::to_lower("ÀB ÇD"), "àb çd");
  // Final sigma: word-final capital sigma lowers to ς, elsewhere to σ.
  EXPECT_EQ(text::to_lower("ΟΔΟΣ ΣΑ"), "οδος σα");
  // İ lowers to i + combining dot (two code points).
  EXPECT_EQ(text::to_lower("İ"), "i\xCC\x87");
  EXPECT_EQ(text::to_upper("straße"), "STRASSE");
  EXPECT_EQ(text::to_upper("ﬁ"), "FI");
  EXPECT_EQ(text::to_lower("한글 Korean"), "한글 korean");
}

TEST(Unicode, TrimsEveryWhiteSpaceCharacter) {
  // U+3000 ideographic space, U+00A0 no-break space, U+2028 line separator, U+0085 next line.
  EXPECT_EQ(text::trim_white_space("\u3000\u00a0 \t\r\n a b \u2028\u0085"), "a b");
  EXPECT_EQ(text::trim_white_space("   "), "");
  // U+200B zero width space is not White_Space.
  EXPECT_EQ(text::trim_white_space("\u200bx"), "\u200bx");
  EXPECT_TRUE(text::is_white_space(0x1680));
  EXPECT_FALSE(text::is_white_space(0x200B));
}

TEST(Unicode, Utf8ValidationAndLossyDecoding) {
  EXPECT_TRUE(text::is_valid_utf8("한글 ok"));
  EXPECT_FALSE(text::is_valid_utf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(text::is_valid_utf8("\xE2\x82"));      // truncated
  // Maximal subparts: a truncated sequence is one replacement, each stray byte one.
  EXPECT_EQ(text::utf8_lossy("a\xE2\x82z"), "a\uFFFDz");
  EXPECT_EQ(text::utf8_lossy("\x80\x80"), "\uFFFD\uFFFD");
  EXPECT_EQ(text::utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(text::utf8_lossy("ok"), "ok");
}

TEST(Unicode, CharacterCounting) {
  EXPECT_EQ(text::count_chars("가나다ab"), 5u);
  EXPECT_EQ(text::take_chars("가나다ab", 2), "가나");
  EXPECT_EQ(text::take_chars("ab", 5), "ab");
}

TEST(TimeText, LocalTimeFormat) {
  EXPECT_TRUE(std::regex_match(text::now_text(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST(JsonText, AsciiJsonEscapesEveryCharacterOutsideAscii) {
  const std::string json = R"({"t":"a한\n\"é😀","k":[1,"ß"]})";
  const std::string ascii = text::ascii_json(json);
  EXPECT_EQ(ascii, R"({"t":"a\ud55c\n\"\u00e9\ud83d\ude00","k":[1,"\u00df"]})");
  EXPECT_EQ(Json::parse(ascii), Json::parse(json));
}

TEST(JsonText, SortedValuesKeepByteOrderAndUtf8) {
  const Json sorted = Json::parse(R"({"b":1,"a":{"z":"한","Z":[1,2.5,null]}})");
  EXPECT_EQ(text::dump_compact(text::to_ordered(sorted)), R"({"a":{"Z":[1,2.5,null],"z":"한"},"b":1})");
}
