#include "tools/research/text_kind.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "text/unicode.hpp"
#include "tools/fs/file_tools.hpp"
#include "tools/research/phrase_key_lanes.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// For each lead byte of a three-byte sequence, the range of second bytes whose
// characters have no case mapping: general punctuation and superscripts, CJK
// symbols, kana, compatibility jamo, CJK ideographs, Hangul syllables and jamo.
struct SecondByteRange {
  unsigned char lo = 0xFF, hi = 0;
};
constexpr std::array<SecondByteRange, 256> kCaselessThreeByte = [] {
  std::array<SecondByteRange, 256> table;
  // Filled in full: g++ 12 zeroes the elements after the last one assigned in a
  // constant expression instead of using the member initialisers.
  table.fill(SecondByteRange{});
  table[0xE1] = {0x84, 0x87};  // U+1100..U+11FF
  table[0xE2] = {0x80, 0x81};  // U+2000..U+207F
  for (int lead = 0xE3; lead <= 0xE9; ++lead) table[lead] = {0x80, 0xBF};  // U+3000..U+9FFF
  table[0xEA] = {0xB0, 0xBF};  // U+AC00..U+AFFF
  table[0xEB] = {0x80, 0xBF};
  table[0xEC] = {0x80, 0xBF};
  table[0xED] = {0x80, 0x9F};  // up to U+D7FF, no surrogates
  return table;
}();

#if defined(__x86_64__)
// UTF-8 checked thirty-two bytes at a time by looking up each pair of neighbouring
// bytes in three nibble tables (the high and low nibble of the first byte, the
// high nibble of the second), each giving the faults that pair may show; a fault
// that all three allow is there. Third and fourth bytes of a sequence are told
// from stray continuation bytes by the lead two or three bytes back.
namespace fault {
constexpr unsigned char kTooShort = 1 << 0;   // a lead or ASCII byte where a continuation byte must be
constexpr unsigned char kTooLong = 1 << 1;    // a continuation byte after ASCII
constexpr unsigned char kOverlong3 = 1 << 2;  // E0 followed by 80..9F
constexpr unsigned char kTooLarge = 1 << 3;   // above U+10FFFF: F4 followed by 90..BF, or F5..FF
constexpr unsigned char kSurrogate = 1 << 4;  // ED followed by A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;  // C0 or C1
constexpr unsigned char kTooLarge1000 = 1 << 6;  // F5..FF followed by 80..8F
constexpr unsigned char kOverlong4 = 1 << 6;     // F0 followed by 80..8F
constexpr unsigned char kTwoContinuations = 1 << 7;  // two continuation bytes in a row
constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoContinuations;
}  // namespace fault

constexpr std::array<unsigned char, 16> kFirstHigh = [] {
  using namespace fault;
  std::array<unsigned char, 16> t{};
  for (int i = 0x0; i <= 0x7; ++i) t[i] = kTooLong;
  for (int i = 0x8; i <= 0xB; ++i) t[i] = kTwoContinuations;
  t[0xC] = kTooShort | kOverlong2;
  t[0xD] = kTooShort;
  t[0xE] = kTooShort | kOverlong3 | kSurrogate;
  t[0xF] = kTooShort | kTooLarge | kTooLarge1000 | kOverlong4;
  return t;
}();

constexpr std::array<unsigned char, 16> kFirstLow = [] {
  using namespace fault;
  std::array<unsigned char, 16> t{};
  t[0x0] = kCarry | kOverlong3 | kOverlong2 | kOverlong4;
  t[0x1] = kCarry | kOverlong2;
  t[0x2] = kCarry;
  t[0x3] = kCarry;
  t[0x4] = kCarry | kTooLarge;
  for (int i = 0x5; i <= 0xF; ++i) t[i] = kCarry | kTooLarge | kTooLarge1000;
  t[0xD] |= kSurrogate;
  return t;
}();

constexpr std::array<unsigned char, 16> kSecondHigh = [] {
  using namespace fault;
  std::array<unsigned char, 16> t{};
  for (int i = 0x0; i <= 0x7; ++i) t[i] = kTooShort;
  t[0x8] = kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4;
  t[0x9] = kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge;
  t[0xA] = kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge;
  t[0xB] = t[0xA];
  for (int i = 0xC; i <= 0xF; ++i) t[i] = kTooShort;
  return t;
}();

// The caseless second-byte ranges again, by the low nibble of an E0..EF lead.
constexpr std::array<std::array<unsigned char, 16>, 2> kCaselessBounds = [] {
  std::array<std::array<unsigned char, 16>, 2> t{};
  for (int i = 0; i < 16; ++i) {
    t[0][i] = kCaselessThreeByte[0xE0 + i].lo;
    t[1][i] = kCaselessThreeByte[0xE0 + i].hi;
  }
  return t;
}();

// By the high nibble of a lead byte, how the byte after it decides that the
// text is cased: always after a two- or four-byte lead (0x80), and after a
// three-byte lead when it is out of range (0x7F, to keep the low seven bits).
constexpr std::array<unsigned char, 16> kLeadCase = [] {
  std::array<unsigned char, 16> t{};
  t[0xC] = t[0xD] = t[0xF] = 0x80;
  t[0xE] = 0x7F;
  return t;
}();

#pragma GCC push_options
#pragma GCC target("avx2")
__m256i broadcast(const std::array<unsigned char, 16>& table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

__m256i bytes_of(unsigned char value) { return _mm256_set1_epi8(static_cast<char>(value)); }

__m256i load(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

// The kind of a text (with `kCaseClass`, else as SurveyNeeds says), and with
// `kPhrases` where the phrase keys may first end in it, tested on the same loads
// and shifted bytes.
template <bool kPhrases, bool kCaseClass>
TextSurvey survey_vector(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const __m256i nibble = bytes_of(0x0F);
  const __m256i first_high = broadcast(kFirstHigh), first_low = broadcast(kFirstLow);
  const __m256i second_high = broadcast(kSecondHigh);
  const __m256i caseless_lo = broadcast(kCaselessBounds[0]), caseless_hi = broadcast(kCaselessBounds[1]);
  const __m256i lead_case = broadcast(kLeadCase);

  __m256i faults = _mm256_setzero_si256(), cased = _mm256_setzero_si256();
  PhraseKeyVectors keys{};
  if constexpr (kPhrases) keys = phrase_key_vectors();
  // Phrases are sought by the first four bytes of their keys, which reach back
  // no further than this pass does, in a looser test; the phrase search proper
  // tests all of them.
  constexpr std::size_t kPrefix = 4;
  std::size_t phrase_end = std::string_view::npos;  // the first byte where a key prefix may end
  const auto phrases = [&](__m256i input, __m256i straddle, std::size_t at) {
    if constexpr (kPhrases) {
      if (phrase_end != std::string_view::npos) return;
      const auto none = static_cast<std::uint32_t>(_mm256_movemask_epi8(
          _mm256_cmpeq_epi8(phrase_key_prefix_ends(input, straddle, keys), _mm256_setzero_si256())));
      if (none != 0xFFFFFFFF) phrase_end = at + static_cast<std::size_t>(__builtin_ctz(~none));
    }
  };
  // `input` is the block's 32 bytes and `straddle` the 32 bytes from sixteen
  // before it, so that each lane can reach back three bytes without a cross-lane shuffle.
  const auto block = [&](__m256i input, __m256i straddle) {
    const __m256i prev1 = _mm256_alignr_epi8(input, straddle, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, straddle, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, straddle, 13);
    const __m256i prev1_low = _mm256_and_si256(prev1, nibble);
    const __m256i prev1_high = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble);
    const __m256i pair_faults = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(first_high, prev1_high), _mm256_shuffle_epi8(first_low, prev1_low)),
        _mm256_shuffle_epi8(second_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
    // A third byte (lead E0..FF two back) or fourth byte (F0..FF three back) must be a second continuation.
    const __m256i must_continue = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(prev2, bytes_of(0x60)), _mm256_subs_epu8(prev3, bytes_of(0x70))), bytes_of(0x80));
    faults = _mm256_or_si256(faults, _mm256_xor_si256(must_continue, pair_faults));

    if constexpr (kCaseClass) {
      // Cased: after a two- or four-byte lead, or after a three-byte lead a second
      // byte out of its caseless range. For valid text the amount by which it is
      // out of range is below 0x80 and shows in the low seven bits.
      const __m256i out_of_range = _mm256_or_si256(_mm256_subs_epu8(input, _mm256_shuffle_epi8(caseless_hi, prev1_low)),
                                                   _mm256_subs_epu8(_mm256_shuffle_epi8(caseless_lo, prev1_low), input));
      cased = _mm256_or_si256(cased, _mm256_and_si256(_mm256_shuffle_epi8(lead_case, prev1_high),
                                                      _mm256_or_si256(out_of_range, bytes_of(0x80))));
    } else {
      // The lead bytes of U+0130 and U+212A.
      cased = _mm256_or_si256(cased, _mm256_or_si256(_mm256_cmpeq_epi8(input, bytes_of(0xC4)),
                                                     _mm256_cmpeq_epi8(input, bytes_of(0xE2))));
    }
  };

  // A block of ASCII only can hold no fault of its own: the one left to find is
  // a sequence that the bytes before it leave unfinished.
  const __m256i unfinished_above = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, static_cast<char>(0xEF), static_cast<char>(0xDF), static_cast<char>(0xBF));
  std::size_t i = 0;
  for (; i + 64 <= text.size(); i += 64) {
    const __m256i first = load(bytes + i), second = load(bytes + i + 32);
    // Before the text, zeros.
    const __m256i first_straddle = i != 0 ? load(bytes + i - 16)
                                          : _mm256_inserti128_si256(_mm256_setzero_si256(), _mm256_castsi256_si128(first), 1);
    const __m256i second_straddle = load(bytes + i + 16);
    if (_mm256_movemask_epi8(_mm256_or_si256(first, second)) == 0) {
      if (i != 0) faults = _mm256_or_si256(faults, _mm256_subs_epu8(load(bytes + i - 32), unfinished_above));
      phrases(first, first_straddle, i);
      phrases(second, second_straddle, i + 32);
    } else {
      block(first, first_straddle);
      phrases(first, first_straddle, i);
      block(second, second_straddle);
      phrases(second, second_straddle, i + 32);
    }
  }
  // The rest padded with ASCII zeros, at least one of them, after the sixteen
  // bytes before it: a sequence cut short by the end shows as a fault.
  alignas(32) unsigned char rest[80] = {};
  const std::size_t kept = std::min<std::size_t>(i, 16);
  std::memcpy(rest + 16 - kept, bytes + i - kept, kept + text.size() - i);
  block(load(rest + 16), load(rest));
  phrases(load(rest + 16), load(rest), i);
  if (text.size() - i >= 32) {
    block(load(rest + 48), load(rest + 32));
    phrases(load(rest + 48), load(rest + 32), i + 32);
  }
  TextSurvey survey;
  if (!_mm256_testz_si256(faults, faults)) return survey;
  survey.kind = _mm256_testz_si256(cased, cased) ? TextKind::Simple : TextKind::Full;
  survey.phrase_from = !kPhrases || phrase_end == std::string_view::npos ? std::string_view::npos
                                                                         : phrase_end - std::min(phrase_end, kPrefix - 1);
  return survey;
}
#pragma GCC pop_options
#endif

}  // namespace

TextKind classify_text_portable(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  bool simple = true;
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c0 = bytes[i];
    if (c0 < 0x80) {
      ++i;
      // Runs of ASCII eight bytes at a time.
      for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, bytes + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
      }
      continue;
    }
    if (i + 3 <= size) {
      const auto range = kCaselessThreeByte[c0];
      const unsigned char c1 = bytes[i + 1];
      if (c1 >= range.lo && c1 <= range.hi && (bytes[i + 2] & 0xC0) == 0x80) {
        i += 3;
        continue;
      }
    }
    const std::size_t valid = valid_utf8_prefix(text.substr(i, 4));
    if (valid == 0) return TextKind::Invalid;
    simple = false;
    i += valid;
  }
  return simple ? TextKind::Simple : TextKind::Full;
}

TextKind classify_text(std::string_view bytes) {
#if defined(__x86_64__)
  static const bool vector = __builtin_cpu_supports("avx2");
  if (vector) return survey_vector<false, true>(bytes).kind;
#endif
  return classify_text_portable(bytes);
}

TextSurvey survey_text(std::string_view bytes, SurveyNeeds needs) {
#if defined(__x86_64__)
  static const bool vector = __builtin_cpu_supports("avx2");
  if (vector) {
    if (needs.phrases) return needs.case_class ? survey_vector<true, true>(bytes) : survey_vector<true, false>(bytes);
    return needs.case_class ? survey_vector<false, true>(bytes) : survey_vector<false, false>(bytes);
  }
#endif
  return {classify_text_portable(bytes), needs.phrases ? 0 : std::string_view::npos};
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  text::lower_ascii_letters(out);
  return out;
}
