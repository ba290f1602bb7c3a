/*
 * Finds the line around a byte position by searching outward for line feeds, and counts line feeds
 * 32 bytes at a time where the processor allows it, else one by one.
 */
#include "tools/research/text_lines.hpp"

#include <string.h>

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

LineSpan line_around(std::string_view text, std::size_t pos) {
  LineSpan span;
  // The backward search stops before pos, so an LF at pos ends this line: in "ab\ncd", pos 2 gives
  // start 0, end 2, next 3.
  if (pos > 0)
    if (const void* lf = ::memrchr(text.data(), '\n', pos)) span.start = static_cast<const char*>(lf) - text.data() + 1;
  const std::size_t lf = text.find('\n', pos);
  span.end = lf == std::string_view::npos ? text.size() : lf;
  span.next = lf == std::string_view::npos ? std::string_view::npos : lf + 1;
  // Without the first test, an empty line would look at the byte before its own start.
  if (span.end > span.start && text[span.end - 1] == '\r') --span.end;
  return span;
}

namespace {

std::size_t count_portable(std::string_view text) { return static_cast<std::size_t>(std::ranges::count(text, '\n')); }

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
std::size_t count_vector(std::string_view text) {
  const __m256i lf = _mm256_set1_epi8('\n');
  std::size_t count = 0, i = 0;
  // Of 70 bytes, two steps take 64 and count_portable takes the last 6.
  for (; i + 32 <= text.size(); i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
    count += static_cast<std::size_t>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)))));
  }
  return count + count_portable(text.substr(i));
}
#pragma GCC pop_options
#endif

}  // namespace

std::size_t count_line_feeds(std::string_view text) {
#if defined(__x86_64__)
  static const bool vector = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (vector) return count_vector(text);
#endif
  return count_portable(text);
}
