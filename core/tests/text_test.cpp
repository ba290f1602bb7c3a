#include <gtest/gtest.h>

#include <regex>

#include "text/json.hpp"
#include "text/one_line.hpp"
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

// Invalid bytes become U+FFFD before lowering, as ever; valid text is lowered
// as UTF-8 with the same answer.
TEST(Unicode, LowerCaseOfInvalidText) {
  EXPECT_EQ(text::to_lower("\xC3(\xCE\xA3"), "\xEF\xBF\xBD(\xCF\x83");
  EXPECT_EQ(text::to_lower("A\xFF\xCE\xA3"), "a\xEF\xBF\xBD\xCF\x83");
}

// Every character, lowered alone and beside a capital sigma whose final form
// it decides, comes out as lowering the whole text gives it.
TEST(Unicode, LowerCaseOneCharacterAtATime) {
  const auto lower_each = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) i = text::append_lower_char(out, text, i);
    return out;
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c == 0x40000) c = 0xE0000;  // planes 4 to 13 hold no characters
    std::string one;
    text::append_utf8(one, c);
    for (const std::string& text : {"A\u03A3" + one, "A\u03A3" + one + "A", "A" + one + "\u03A3"})
      ASSERT_EQ(lower_each(text), text::to_lower(text)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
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

TEST(Unicode, BoundedTextIsCutOnACharacterBoundaryWithAnEllipsis) {
  const std::string han = "\xED\x95\x9C";  // 한, three bytes
  const struct {
    std::string text;
    std::size_t max;
    std::string bounded;
  } cases[] = {
      {"", 8, ""},
      {"abcdefgh", 8, "abcdefgh"},                    // fits exactly: no cut
      {"abcdefghi", 8, "abcde…"},                      // five bytes and the three of "…"
      {"ab" + han + han, 8, "ab" + han + han},         // eight bytes, fits
      {"abc" + han + "d", 8, "abc" + han + "d"},       // seven bytes, fits
      {"ab" + han + han + "c", 8, "ab" + han + "…"},  // 한 ends right at the cut at five
      {"abc" + han + "def", 8, "abc…"},                // 한 would straddle the cut at five
      {"a\xFF", 8, "a\xEF\xBF\xBD"},                   // invalid bytes become U+FFFD
      {"abcde\xFF", 8, "abcde\xEF\xBF\xBD"},           // ... which counts three bytes
      {"abcdef\xFF", 8, "abcde…"},
      {"\xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6", 8, "\xE2\x80\xA6…"},
  };
  for (const auto& c : cases) {
    const std::string bounded = text::bounded_utf8(c.text, c.max);
    EXPECT_EQ(bounded, c.bounded) << c.text;
    EXPECT_LE(bounded.size(), c.max) << c.text;
    EXPECT_TRUE(text::is_valid_utf8(bounded)) << c.text;
  }
}

TEST(OneLinePath, LineBreakingAndReorderingCharactersBecomeVisibleEscapes) {
  const struct {
    std::string_view name;
    std::string_view shown;
  } cases[] = {
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"a\tb", "a\\tb"},
      {"a\u2028b", "a\\u2028b"},
      {"a\u2029b", "a\\u2029b"},
      {std::string_view("a\0b", 3), "a\\u0000b"},
      {"a\x01" "b", "a\\u0001b"},
      {"a\x1B" "b\x1F", "a\\u001bb\\u001f"},
      {"a\x7F" "b", "a\\u007fb"},
      {"/home/나/회의록 정리.md", "/home/나/회의록 정리.md"},
      {"C:\\dir\\n.md", "C:\\dir\\n.md"},          // a backslash stays as it is
      {"\xFF\n\xE2\x80\xA8", "\xFF\\n\\u2028"},      // invalid bytes pass through
      // C1 controls, NEL among them, and their neighbours
      {"b\u0085[FAKE:2] nel.md", "b\\u0085[FAKE:2] nel.md"},
      {"\u0080\u009F", "\\u0080\\u009f"},
      {"~\u00A0\u00A9é", "~\u00A0\u00A9é"},
      // bidirectional controls, each one, and their neighbours
      {"report\u202Etxt.sh", "report\\u202etxt.sh"},
      {"\u061C\u200E\u200F", "\\u061c\\u200e\\u200f"},
      {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u061B\u200D\u2027\u202F\u2065\u206A", "\u061B\u200D\u2027\u202F\u2065\u206A"},
      {"회의록 \u05D0\u05D1 😀.md", "회의록 \u05D0\u05D1 😀.md"},  // letters of any script stay
      // edge UTF-8: cut sequences, an overlong form and a lone continuation are kept as bytes;
      // a control right after an invalid lead byte is still found
      {"a\xC2", "a\xC2"},
      {"a\xE2\x80", "a\xE2\x80"},
      {"\xE0\x82\x85\x85", "\xE0\x82\x85\x85"},
      {"\xE2\xC2\x85\xE2\xE2\x80\xAE", "\xE2\\u0085\xE2\\u202e"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::one_line_path(c.name), c.shown) << c.shown;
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
