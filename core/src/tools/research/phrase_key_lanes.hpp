#pragma once
// The phrase keys tested at thirty-two positions of a text at once: the vector
// phrase finder's first step, which other passes over a file run beside their
// own work (see survey_text).
#if defined(__x86_64__)
#include <immintrin.h>

#include "tools/research/instruction_phrases.hpp"

#pragma GCC push_options
#pragma GCC target("avx2")

struct PhraseKeyVectors {
  __m256i low[kPhraseKeyWidth];
  __m256i high[kPhraseKeyWidth];
};

inline PhraseKeyVectors phrase_key_vectors() {
  const PhraseKeyTables& tables = phrase_key_tables();
  PhraseKeyVectors keys;
  for (std::size_t k = 0; k < kPhraseKeyWidth; ++k) {
    keys.low[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.low[k].data())));
    keys.high[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.high[k].data())));
  }
  return keys;
}

// Lane j: the buckets whose key byte `k` may be byte j of `bytes`.
[[gnu::always_inline]] inline __m256i phrase_key_byte(__m256i bytes, const PhraseKeyVectors& keys, std::size_t k) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return _mm256_and_si256(_mm256_shuffle_epi8(keys.low[k], _mm256_and_si256(bytes, nibble)),
                          _mm256_shuffle_epi8(keys.high[k], _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
}

// Lane j: the buckets whose key may end at byte j of `input`, and so begin
// four bytes before it. `straddle` holds the 32 bytes from sixteen before
// `input`, so that each lane reaches back without a cross-lane shuffle.
[[gnu::always_inline]] inline __m256i phrase_key_ends(__m256i input, __m256i straddle, const PhraseKeyVectors& keys) {
  static_assert(kPhraseKeyWidth == 5);
  __m256i ends = phrase_key_byte(input, keys, 4);
  ends = _mm256_and_si256(ends, phrase_key_byte(_mm256_alignr_epi8(input, straddle, 15), keys, 3));
  ends = _mm256_and_si256(ends, phrase_key_byte(_mm256_alignr_epi8(input, straddle, 14), keys, 2));
  ends = _mm256_and_si256(ends, phrase_key_byte(_mm256_alignr_epi8(input, straddle, 13), keys, 1));
  return _mm256_and_si256(ends, phrase_key_byte(_mm256_alignr_epi8(input, straddle, 12), keys, 0));
}

// A looser test for passes that only narrow down where the search proper
// starts: the first four key bytes, all but the second matched by their low
// nibble alone. The first and fourth are where the Korean keys have a Hangul
// lead byte, whose high nibble tells the leads apart not at all; with the second
// matched in full the test still passes almost no position of prose, code or
// Korean text that the full key would not.
[[gnu::always_inline]] inline __m256i phrase_key_prefix_ends(__m256i input, __m256i straddle, const PhraseKeyVectors& keys) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const auto low_nibble_of = [&](__m256i bytes, std::size_t k) {
    return _mm256_shuffle_epi8(keys.low[k], _mm256_and_si256(bytes, nibble));
  };
  __m256i ends = low_nibble_of(input, 3);
  ends = _mm256_and_si256(ends, low_nibble_of(_mm256_alignr_epi8(input, straddle, 15), 2));
  ends = _mm256_and_si256(ends, phrase_key_byte(_mm256_alignr_epi8(input, straddle, 14), keys, 1));
  return _mm256_and_si256(ends, low_nibble_of(_mm256_alignr_epi8(input, straddle, 13), 0));
}

#pragma GCC pop_options
#endif
