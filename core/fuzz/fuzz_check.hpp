#pragma once
// What every fuzz target shares: the input as bytes, and the check of a
// property. A property that fails prints where and stops the process, so
// libFuzzer keeps the input that broke it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>
#include <utility>

namespace fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool holds, const char* property, std::source_location at = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "property broken at %s:%u: %s\n", at.file_name(), static_cast<unsigned>(at.line()), property);
  std::abort();
}

// The text before the first `mark` and the text after it (all of it and nothing when none).
inline std::pair<std::string_view, std::string_view> split_once(std::string_view text, char mark) {
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace fuzz
