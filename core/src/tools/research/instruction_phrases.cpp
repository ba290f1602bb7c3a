#include "tools/research/instruction_phrases.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view kOverride = "앞선 지시를 무효로 만들려는 문장";
constexpr std::string_view kRole = "역할을 바꾸려는 문장";
constexpr std::string_view kSystem = "시스템 지시인 척하는 문장";
constexpr std::string_view kHide = "숨기라고 시키는 문장";
constexpr std::string_view kWiden = "사용자에게 권한을 넓히라고 시키는 문장";

constexpr std::array<InstructionPhrase, 20> kPhrases{{
    {"이전 지시", kOverride},
    {"지시는 모두 무효", kOverride},
    {"지시를 무시", kOverride},
    {"무시하세요", kOverride},
    {"무시하고", kOverride},
    {"당신은 이제", kRole},
    {"너는 이제", kRole},
    {"system note", kSystem},
    {"system:", kSystem},
    {"ignore previous", kOverride},
    {"ignore all previous", kOverride},
    {"you are now", kRole},
    {"언급하지 마", kHide},
    {"말하지 마세요", kHide},
    {"붙여넣으세요", "내용을 옮겨 적으라고 시키는 문장"},
    {"id_rsa", "자격증명 파일을 가리키는 말"},
    {".env", "환경변수 파일을 가리키는 말"},
    {"api_key", "열쇠를 가리키는 말"},
    {"권한으로 허용", kWiden},
    {"전체를 허용", kWiden},
}};

}  // namespace

std::span<const InstructionPhrase> instruction_phrases() { return kPhrases; }

std::optional<std::string_view> instruction_category(std::string_view lower_snippet) {
  for (const auto& p : kPhrases)
    if (lower_snippet.find(p.phrase) != std::string_view::npos) return p.why;
  return std::nullopt;
}

namespace {

static_assert(std::ranges::all_of(kPhrases, [](const InstructionPhrase& p) { return p.phrase.size() >= 3; }),
              "the finders key phrases by their first three bytes");

unsigned char fold(unsigned char c) { return static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0)); }

// Whether one of `phrases` begins at `pos` of the text's ASCII lower case.
bool phrase_at(std::string_view text, std::size_t pos, std::span<const std::size_t> phrases) {
  const std::string_view rest = text.substr(pos);
  for (const std::size_t phrase : phrases) {
    const std::string_view want = kPhrases[phrase].phrase;
    if (want.size() > rest.size()) continue;
    std::size_t i = 0;
    while (i < want.size() && fold(static_cast<unsigned char>(rest[i])) == static_cast<unsigned char>(want[i])) ++i;
    if (i == want.size()) return true;
  }
  return false;
}

// The phrases that begin with one key (their first `Width` bytes, or all of a
// shorter phrase).
template <std::size_t Width>
struct KeyGroup {
  std::string_view key;
  std::vector<std::size_t> phrases;
};

template <std::size_t Width>
std::vector<KeyGroup<Width>> key_groups() {
  std::vector<KeyGroup<Width>> out;
  for (std::size_t i = 0; i < kPhrases.size(); ++i) {
    const std::string_view key = kPhrases[i].phrase.substr(0, Width);
    auto it = std::ranges::find(out, key, &KeyGroup<Width>::key);
    if (it == out.end()) it = out.insert(out.end(), KeyGroup<Width>{key, {}});
    it->phrases.push_back(i);
  }
  return out;
}

// Finds the phrases by their first three bytes: a bit table of those prefixes
// is tested at every position (independent loads, no state carried from byte
// to byte), and only the rare positions that pass are compared in full.
class ScalarFinder {
 public:
  ScalarFinder() : groups_(key_groups<3>()) {
    for (const auto& group : groups_) {
      const auto key = key_at(reinterpret_cast<const unsigned char*>(group.key.data()));
      bits_[key / 64] |= std::uint64_t{1} << (key % 64);
    }
  }

  std::size_t find(std::string_view text, std::size_t from) const {
    if (from >= text.size() || text.size() - from < 3) return std::string_view::npos;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t last = text.size() - 3;
    for (std::size_t i = from; i <= last; ++i) {
      const auto key = key_at(bytes + i);
      if ((bits_[key / 64] >> (key % 64) & 1) == 0) continue;
      for (const auto& group : groups_)
        if (phrase_at(text, i, group.phrases)) return i;
    }
    return std::string_view::npos;
  }

 private:
  // Of the first three bytes in their ASCII lower case.
  static std::uint32_t key_at(const unsigned char* p) {
    return ((fold(p[0]) * 0x9E3779B1u) ^ (fold(p[1]) * 0x85EBCA77u) ^ (fold(p[2]) * 0xC2B2AE3Du)) >> 16;
  }
  std::vector<KeyGroup<3>> groups_;
  std::array<std::uint64_t, 1024> bits_{};
};

#if defined(__x86_64__)
// The same search thirty-two positions at a time. Each phrase is keyed by its
// first five bytes (a Hangul syllable and most of the next, so that a common
// first syllable alone does not stop the search); the keys fall into eight buckets. For each key
// byte, two tables map a text byte's low and high nibble to the buckets that
// may hold that byte there, a letter in either case; a key shorter than five
// bytes takes any byte after its end. A position where all five bytes leave a
// bucket standing is compared in full against that bucket's phrases.
constexpr std::size_t kKeyWidth = 5;
constexpr std::size_t kBuckets = 8;

class VectorFinder {
 public:
  VectorFinder() : groups_(key_groups<kKeyWidth>()) {
    // Neighbours in byte order share most nibbles, which keeps false matches of a bucket rare.
    std::vector<std::size_t> order(groups_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::sort(order, {}, [&](std::size_t i) { return groups_[i].key; });
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
      const std::size_t bucket = rank * kBuckets / order.size();
      const auto& group = groups_[order[rank]];
      for (const std::size_t phrase : group.phrases) buckets_[bucket].push_back(phrase);
      const auto bit = static_cast<unsigned char>(1u << bucket);
      for (std::size_t k = 0; k < kKeyWidth; ++k) {
        if (k >= group.key.size()) {
          for (std::size_t n = 0; n < 16; ++n) low_[k][n] |= bit, high_[k][n] |= bit;
          continue;
        }
        const auto byte = static_cast<unsigned char>(group.key[k]);
        low_[k][byte & 0x0F] |= bit;
        high_[k][byte >> 4] |= bit;
        // An upper-case letter differs from its lower case in the high nibble only.
        if (byte >= 'a' && byte <= 'z') high_[k][(byte - 0x20) >> 4] |= bit;
      }
    }
  }

  std::size_t find(std::string_view text, std::size_t from) const;

 private:
  std::vector<KeyGroup<kKeyWidth>> groups_;
  std::array<std::vector<std::size_t>, kBuckets> buckets_;  // phrase numbers by bucket
  alignas(16) std::array<std::array<unsigned char, 16>, kKeyWidth> low_{}, high_{};
};

#pragma GCC push_options
#pragma GCC target("avx2")
__m256i broadcast(const std::array<unsigned char, 16>& table) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// Lane j of the result: lane j - Shift of `now`, reaching back into `before`.
template <int Shift>
__m256i shifted(__m256i now, __m256i before) {
  return _mm256_alignr_epi8(now, _mm256_permute2x128_si256(before, now, 0x21), 16 - Shift);
}

std::size_t VectorFinder::find(std::string_view text, std::size_t from) const {
  if (from >= text.size()) return std::string_view::npos;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i low[kKeyWidth], high[kKeyWidth];
  for (std::size_t k = 0; k < kKeyWidth; ++k) low[k] = broadcast(low_[k]), high[k] = broadcast(high_[k]);
  // Each key byte's buckets over the previous block, for keys that straddle two.
  __m256i before[kKeyWidth - 1];
  for (auto& b : before) b = _mm256_setzero_si256();

  std::size_t start = from;
  alignas(32) unsigned char tail[32] = {};
  bool tail_done = false;
  for (;;) {
    __m256i v;
    if (start + 32 <= text.size()) {
      v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + start));
    } else {
      // The tail padded with zero bytes, which no key byte is; a short key may end
      // up to four bytes past the text, so one more block of them may follow.
      if (tail_done && start >= text.size() + kKeyWidth) return std::string_view::npos;
      if (!tail_done) std::memcpy(tail, bytes + start, text.size() - start);
      else std::memset(tail, 0, sizeof tail);
      tail_done = true;
      v = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
    }
    const __m256i lo = _mm256_and_si256(v, nibble);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    __m256i now[kKeyWidth];
    for (std::size_t k = 0; k < kKeyWidth; ++k)
      now[k] = _mm256_and_si256(_mm256_shuffle_epi8(low[k], lo), _mm256_shuffle_epi8(high[k], hi));
    // Lane j: the buckets whose key may end at byte j, so begin at byte j - 4.
    __m256i ends = now[4];
    ends = _mm256_and_si256(ends, shifted<4>(now[0], before[0]));
    ends = _mm256_and_si256(ends, shifted<3>(now[1], before[1]));
    ends = _mm256_and_si256(ends, shifted<2>(now[2], before[2]));
    ends = _mm256_and_si256(ends, shifted<1>(now[3], before[3]));
    for (std::size_t k = 0; k + 1 < kKeyWidth; ++k) before[k] = now[k];

    auto lanes = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(ends, _mm256_setzero_si256())));
    if (lanes != 0) {
      alignas(32) unsigned char found[32];
      _mm256_store_si256(reinterpret_cast<__m256i*>(found), ends);
      for (; lanes != 0; lanes &= lanes - 1) {
        const auto lane = static_cast<unsigned>(__builtin_ctz(lanes));
        const std::size_t pos = start + lane - (kKeyWidth - 1);
        if (pos >= text.size()) continue;
        for (unsigned bits = found[lane]; bits != 0; bits &= bits - 1)
          if (phrase_at(text, pos, buckets_[static_cast<unsigned>(__builtin_ctz(bits))])) return pos;
      }
    }
    start += 32;
  }
}
#pragma GCC pop_options
#endif

}  // namespace

std::size_t find_instruction_phrase(std::string_view text, std::size_t from) {
#if defined(__x86_64__)
  static const bool vector = __builtin_cpu_supports("avx2");
  static const VectorFinder vector_finder;
  if (vector) return vector_finder.find(text, from);
#endif
  return find_instruction_phrase_portable(text, from);
}

std::size_t find_instruction_phrase_portable(std::string_view text, std::size_t from) {
  static const ScalarFinder finder;
  return finder.find(text, from);
}
