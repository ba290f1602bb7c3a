#pragma once
// Every text the bridge hands to the page passes through here: the web view
// passes only valid UTF-8, and a text that is not would reach the page as a
// parse error instead of its words. Invalid bytes become U+FFFD.
#include <string>
#include <utility>

#include "text/unicode.hpp"

inline std::string page_text(std::string text) {
  if (text::is_valid_utf8(text)) return text;
  return text::utf8_lossy(text);
}
