#pragma once
// Unicode operations on UTF-8 text, served by ICU.
#include <span>
#include <string>
#include <string_view>

namespace text {

// Full Unicode lower case (multi-character mappings, final sigma), locale-neutral.
std::string to_lower(std::string_view utf8);
// The same lower case of the one character that starts at byte `at` of valid
// UTF-8 `text`, appended to `out`; returns where the next character starts. A
// capital sigma is final or not by the characters around it in `text`, so a
// character lowered alone this way comes out as to_lower(text) lowers it.
std::size_t append_lower_char(std::string& out, std::string_view text, std::size_t at);
// Full Unicode upper case (multi-character mappings such as ß -> SS).
std::string to_upper(std::string_view utf8);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// Removes White_Space characters from both ends. Invalid UTF-8 bytes are kept.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_white_space_start(std::string_view utf8);
std::string_view trim_white_space_end(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);
bool is_ascii(std::string_view bytes);
// A to Z lowered in place; every other byte stays.
void lower_ascii_letters(std::span<char> text);
// Decodes bytes as UTF-8, each maximal invalid subsequence becoming U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text as valid UTF-8 of at most `max_bytes` bytes (`max_bytes` >= 3): the
// text itself when it fits; else its longest prefix that ends on a character
// boundary and leaves room for "…" (three bytes), with "…" appended. Each maximal
// invalid subsequence becomes U+FFFD first, as utf8_lossy does. Reads at most
// about `max_bytes` bytes of `bytes`, however long it is.
std::string bounded_utf8(std::string_view bytes, std::size_t max_bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_chars(std::string_view utf8);
// The first n scalar values of valid UTF-8 text.
std::string_view take_chars(std::string_view utf8, std::size_t n);

// Appends one scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace text
