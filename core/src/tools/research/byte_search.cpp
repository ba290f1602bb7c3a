#include "tools/research/byte_search.hpp"

#include <string.h>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// glibc's memmem beats string_view::find on text full of one lead byte, such as Korean.
bool memmem_contains(std::string_view hay, std::string_view needle) {
  return ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
// Thirty-two starting positions at a time: those whose first and last byte
// match the needle's are compared in full. The rest of the text, too short for
// a whole step, goes to memmem.
bool vector_contains(std::string_view hay, std::string_view needle) {
  const std::size_t last = needle.size() - 1;
  const __m256i first_byte = _mm256_set1_epi8(needle.front());
  const __m256i last_byte = _mm256_set1_epi8(needle.back());
  std::size_t i = 0;
  for (; i + last + 32 <= hay.size(); i += 32) {
    const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay.data() + i));
    const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay.data() + i + last));
    auto lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(starts, first_byte), _mm256_cmpeq_epi8(ends, last_byte))));
    for (; lanes != 0; lanes &= lanes - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(lanes));
      if (std::memcmp(hay.data() + at + 1, needle.data() + 1, last) == 0) return true;
    }
  }
  return memmem_contains(hay.substr(i), needle);
}
#pragma GCC pop_options
#endif

}  // namespace

bool contains_bytes(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
#if defined(__x86_64__)
  static const bool vector = __builtin_cpu_supports("avx2");
  if (vector && needle.size() >= 2) return vector_contains(hay, needle);
#endif
  return memmem_contains(hay, needle);
}
