#include "text/unicode.hpp"

#include <algorithm>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace text {
namespace {

// Decodes one scalar value at s[i]. Returns the length consumed, or 0 when the
// bytes at i do not start a valid sequence; in that case `bad` is the length
// of the maximal invalid subpart (at least 1).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out, std::size_t& bad) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c0 = b(i);
  bad = 1;
  if (c0 < 0x80) {
    out = c0;
    return 1;
  }
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  char32_t value = c0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char c = b(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return 0;
    value = (value << 6) | (c & 0x3F);
    bad = k + 1;
  }
  out = value;
  return len;
}

icu::UnicodeString to_icu(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string from_icu(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Where the character that ends just before `end` starts; `end` > 0.
std::size_t previous_char_start(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return start;
}

// Whether the nearest character on one side of a capital sigma that is not
// case-ignorable is cased, as the final-sigma rule asks; ignorable characters
// are passed over first, as ICU does. Invalid bytes end the look.
bool cased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }
bool case_ignorable(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE); }

bool cased_letter_after(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size();) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_one(s, i, c, bad);
    if (n == 0) return false;
    if (!case_ignorable(c)) return cased(c);
    i += n;
  }
  return false;
}

bool cased_letter_before(std::string_view s, std::size_t to) {
  for (std::size_t end = to; end > 0;) {
    const std::size_t start = previous_char_start(s, end);
    char32_t c;
    std::size_t bad;
    if (decode_one(s, start, c, bad) != end - start) return false;
    if (!case_ignorable(c)) return cased(c);
    end = start;
  }
  return false;
}

}  // namespace

// ASCII text maps within ASCII, so it skips ICU (path checks lower every component).
std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  // Valid text is lowered as UTF-8, without a round trip through UTF-16.
  if (is_valid_utf8(utf8)) {
    std::string out;
    out.reserve(utf8.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink,
                              nullptr, status);
    if (U_SUCCESS(status)) return out;
  }
  auto s = to_icu(utf8);
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

// Past U+0130 and the final sigma, the full lower case of a character is its
// simple one.
std::size_t append_lower_char(std::string& out, std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    out += static_cast<char>(lead + (static_cast<unsigned>(lead - 'A') < 26 ? 0x20 : 0));
    return at + 1;
  }
  char32_t c;
  std::size_t bad;
  const std::size_t n = decode_one(text, at, c, bad);
  if (n == 0) {
    out.append(text.substr(at, bad));
    return at + bad;
  }
  if (c == 0x130) {
    out += "i\u0307";
  } else if (c == 0x3A3 && cased_letter_before(text, at) && !cased_letter_after(text, at + n)) {
    out += "\u03C2";
  } else {
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return at + n;
}

std::string to_upper(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }
  auto s = to_icu(utf8);
  s.toUpper(icu::Locale::getRoot());
  return from_icu(s);
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trim_white_space_start(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_one(utf8, i, c, bad);
    if (n == 0 || !is_white_space(c)) break;
    i += n;
  }
  return utf8.substr(i);
}

std::string_view trim_white_space_end(std::string_view utf8) {
  std::size_t end = utf8.size();
  while (end > 0) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_one(utf8, start, c, bad);
    if (n == 0 || start + n != end || !is_white_space(c)) break;
    end = start;
  }
  return utf8.substr(0, end);
}

std::string_view trim_white_space(std::string_view utf8) { return trim_white_space_end(trim_white_space_start(utf8)); }

bool is_ascii(std::string_view bytes) {
  for (const char ch : bytes)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Branch-free, so that the compiler turns it into vector code.
void lower_ascii_letters(std::span<char> text) {
  for (char& c : text) c = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_one(bytes, i, c, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_one(bytes, i, c, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string bounded_utf8(std::string_view bytes, std::size_t max_bytes) {
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
  const std::size_t room = max_bytes < kEllipsis.size() ? 0 : max_bytes - kEllipsis.size();
  std::string out;
  out.reserve(std::min(bytes.size(), max_bytes));
  std::size_t cut = 0;  // the length of `out` at the last boundary that leaves room for the ellipsis
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_one(bytes, i, c, bad);
    const std::string_view piece = n == 0 ? std::string_view("\xEF\xBF\xBD") : bytes.substr(i, n);
    if (out.size() + piece.size() > max_bytes) {
      out.resize(cut);
      out += kEllipsis;
      return out;
    }
    out += piece;
    if (out.size() <= room) cut = out.size();
    i += n == 0 ? bad : n;
  }
  return out;
}

std::size_t count_chars(std::string_view utf8) {
  std::size_t n = 0;
  for (const char ch : utf8)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view take_chars(std::string_view utf8, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (seen == n) return utf8.substr(0, i);
      ++seen;
    }
  }
  return utf8;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace text
