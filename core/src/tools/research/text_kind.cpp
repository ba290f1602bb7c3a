#include "tools/research/text_kind.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "tools/fs/file_tools.hpp"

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
// UTF-8 checked sixteen bytes at a time by looking up each pair of neighbouring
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

#pragma GCC push_options
#pragma GCC target("ssse3")
__m128i load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

TextKind classify_vector(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i first_high = load(kFirstHigh.data()), first_low = load(kFirstLow.data());
  const __m128i second_high = load(kSecondHigh.data());
  const __m128i caseless_lo = load(kCaselessBounds[0].data()), caseless_hi = load(kCaselessBounds[1].data());
  const __m128i high_bit = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i top_nibble = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i three_byte_lead = _mm_set1_epi8(static_cast<char>(0xE0));

  __m128i before = _mm_setzero_si128(), faults = _mm_setzero_si128(), cased = _mm_setzero_si128();
  const auto block = [&](__m128i input) {
    const __m128i prev1 = _mm_alignr_epi8(input, before, 15);
    const __m128i prev2 = _mm_alignr_epi8(input, before, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, before, 13);
    const __m128i prev1_low = _mm_and_si128(prev1, nibble);
    const __m128i pair_faults = _mm_and_si128(
        _mm_and_si128(_mm_shuffle_epi8(first_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                      _mm_shuffle_epi8(first_low, prev1_low)),
        _mm_shuffle_epi8(second_high, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
    // A third byte (lead E0..FF two back) or fourth byte (F0..FF three back) must be a second continuation.
    const __m128i must_continue = _mm_and_si128(
        _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(0x60)), _mm_subs_epu8(prev3, _mm_set1_epi8(0x70))), high_bit);
    faults = _mm_or_si128(faults, _mm_xor_si128(must_continue, pair_faults));

    // Cased: a two- or four-byte lead, or a three-byte lead whose second byte is outside its caseless range.
    const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(_mm_set1_epi8(static_cast<char>(0xC0)), input),
                                        _mm_set1_epi8(static_cast<char>(0xC0)));
    const __m128i lead3 = _mm_cmpeq_epi8(_mm_and_si128(input, top_nibble), three_byte_lead);
    const __m128i after_lead3 = _mm_cmpeq_epi8(_mm_and_si128(prev1, top_nibble), three_byte_lead);
    const __m128i lo = _mm_shuffle_epi8(caseless_lo, prev1_low), hi = _mm_shuffle_epi8(caseless_hi, prev1_low);
    const __m128i in_range =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(input, lo), input), _mm_cmpeq_epi8(_mm_min_epu8(input, hi), input));
    cased = _mm_or_si128(cased, _mm_or_si128(_mm_andnot_si128(lead3, lead), _mm_andnot_si128(in_range, after_lead3)));
    before = input;
  };

  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) block(load(bytes + i));
  if (i < text.size()) {
    alignas(16) unsigned char tail[16] = {};
    std::memcpy(tail, bytes + i, text.size() - i);
    block(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
  }
  // ASCII after the end: a sequence cut short there shows as a fault.
  block(_mm_setzero_si128());
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) != 0xFFFF) return TextKind::Invalid;
  return _mm_movemask_epi8(cased) == 0 ? TextKind::Simple : TextKind::Full;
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
  static const bool vector = __builtin_cpu_supports("ssse3");
  if (vector) return classify_vector(bytes);
#endif
  return classify_text_portable(bytes);
}

// Branch-free, so that the compiler turns it into vector code.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    ch = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
  }
  return out;
}
