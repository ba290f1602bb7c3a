/*
 * Checks the base64 encoder, the strict decoder and the piecewise writer with fixed strings, and
 * against each other where one's output can serve as the other's input or expected value.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/base64.hpp"

TEST(Base64, EncodesWithPaddingAndRoundTripsEveryByte) {
  EXPECT_EQ(text::base64_encode(""), "");
  EXPECT_EQ(text::base64_encode("f"), "Zg==");
  EXPECT_EQ(text::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(text::base64_encode("foo"), "Zm9v");
  // The bits of FB FF split into 62, 63 and 60, which reaches the last two symbols of the
  // alphabet, "+" and "/".
  EXPECT_EQ(text::base64_encode("\xFB\xFF"), "+/8=");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t len = 0; len <= 6; ++len) {
    // The extra len bytes in front shift the run of all 256 values, so each value meets each of
    // the three places in a group.
    const std::string bytes = all.substr(250 - len, len) + all;
    EXPECT_EQ(text::base64_decode(text::base64_encode(bytes)), bytes);
  }
}

TEST(Base64, DecoderTakesOnlyCanonicalText) {
  struct Case {
    const char* text;
    const char* fault;  // a piece of the description
  };
  // Each row must fail for its own reason. In "Zh==", h is 33 (100001) where g is 32 (100000);
  // only the top two bits belong to the byte, so ignoring the rest would give "f" for both.
  const Case refused[] = {
      {"Zg", "길이 2"},          // padding missing
      {"Zm8", "길이 3"},
      {"Zg=", "길이 3"},         // padding short
      {"Zh==", "비트"},          // unused bits of the last symbol set
      {"Zm9=", "비트"},
      {"Z===", "패딩"},          // padding too long
      {"====", "패딩"},
      {"Zg==Zg==", "패딩"},      // padding inside
      {"Zm=v", "패딩"},
      {"Zm9v ", "길이 5"},
      {"Zm 9", "0x20"},          // white space is outside the alphabet
      {"Zm9\n", "0x0A"},
      {"Zm-_", "0x2D"},          // the URL-safe alphabet is not this one
      {"Zm9\xC3", "0xC3"},
  };
  for (const auto& c : refused) {
    const auto decoded = text::base64_decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_NE(decoded.error().find(c.fault), std::string::npos) << c.text << ": " << decoded.error();
  }
  EXPECT_EQ(text::base64_decode(""), "");
  EXPECT_EQ(text::base64_decode("Zg=="), "f");
  EXPECT_EQ(text::base64_decode("Zm8="), "fo");
  EXPECT_EQ(text::base64_decode("+/8="), "\xFB\xFF");
}

TEST(Base64, WriterInPiecesMatchesTheWholeEncodingWhereverItIsCut) {
  std::string bytes;
  for (int i = 0; i < 11; ++i) bytes.push_back(static_cast<char>(0xF0 + i));
  const std::string whole = text::base64_encode(bytes);
  // The cuts a and b may coincide or lie at either end, so empty pieces are covered too. Eleven
  // bytes leave two over after three groups, so finish has to pad.
  for (std::size_t a = 0; a <= bytes.size(); ++a)
    for (std::size_t b = a; b <= bytes.size(); ++b) {
      // The "[" shows that the writer adds to out and keeps what is there.
      std::string out = "[";
      text::Base64Writer writer;
      writer.append(out, std::string_view(bytes).substr(0, a));
      writer.append(out, std::string_view(bytes).substr(a, b - a));
      writer.append(out, std::string_view(bytes).substr(b));
      writer.finish(out);
      EXPECT_EQ(out, "[" + whole) << a << ' ' << b;
    }
}
