#include "tools/research/instruction_phrases.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// The phrases that begin with one three-byte prefix, and the prefix's group:
// groups of similar prefixes share one bit in the vector filter below.
struct PrefixGroup {
  std::array<unsigned char, 3> prefix{};
  std::vector<std::size_t> phrases;
  unsigned group = 0;
};

constexpr unsigned kGroups = 8;
static_assert(std::ranges::all_of(kPhrases, [](const InstructionPhrase& p) { return p.phrase.size() >= 3; }),
              "the finders key phrases by their first three bytes");

std::vector<PrefixGroup> prefix_groups() {
  std::vector<PrefixGroup> out;
  for (std::size_t i = 0; i < kPhrases.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(kPhrases[i].phrase.data());
    const std::array<unsigned char, 3> prefix{p[0], p[1], p[2]};
    auto it = std::ranges::find(out, prefix, &PrefixGroup::prefix);
    if (it == out.end()) it = out.insert(out.end(), PrefixGroup{prefix, {}, 0});
    it->phrases.push_back(i);
  }
  // Neighbours in byte order share most nibbles, which keeps false matches of a group rare.
  std::ranges::sort(out, {}, &PrefixGroup::prefix);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].group = static_cast<unsigned>(i * kGroups / out.size());
  return out;
}

bool phrase_at(std::string_view text, std::size_t pos, const PrefixGroup& group) {
  for (const std::size_t phrase : group.phrases)
    if (text.substr(pos).starts_with(kPhrases[phrase].phrase)) return true;
  return false;
}

// Finds the phrases by their first three bytes: a bit table of those prefixes
// is tested at every position (independent loads, no state carried from byte
// to byte), and only the rare positions that pass are compared in full.
class ScalarFinder {
 public:
  explicit ScalarFinder(const std::vector<PrefixGroup>& groups) : groups_(groups) {
    for (const auto& group : groups_) {
      const auto key = key_at(group.prefix.data());
      bits_[key / 64] |= std::uint64_t{1} << (key % 64);
    }
  }

  bool found_in(std::string_view text) const {
    if (text.size() < 3) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t last = text.size() - 3;
    for (std::size_t i = 0; i <= last; ++i) {
      const auto key = key_at(bytes + i);
      if ((bits_[key / 64] >> (key % 64) & 1) == 0) continue;
      for (const auto& group : groups_)
        if (std::memcmp(group.prefix.data(), bytes + i, 3) == 0 && phrase_at(text, i, group)) return true;
    }
    return false;
  }

 private:
  static std::uint32_t key_at(const unsigned char* p) {
    return ((p[0] * 0x9E3779B1u) ^ (p[1] * 0x85EBCA77u) ^ (p[2] * 0xC2B2AE3Du)) >> 16;
  }
  const std::vector<PrefixGroup>& groups_;
  std::array<std::uint64_t, 1024> bits_{};
};

#if defined(__x86_64__)
// For each of the three prefix bytes, the groups that may hold a byte there,
// looked up by the byte's low and by its high nibble.
struct NibbleTables {
  std::array<std::array<unsigned char, 16>, 3> low{}, high{};
};

NibbleTables nibble_tables(const std::vector<PrefixGroup>& groups) {
  NibbleTables out;
  for (const auto& group : groups)
    for (std::size_t k = 0; k < 3; ++k) {
      out.low[k][group.prefix[k] & 0x0F] |= static_cast<unsigned char>(1u << group.group);
      out.high[k][group.prefix[k] >> 4] |= static_cast<unsigned char>(1u << group.group);
    }
  return out;
}

#pragma GCC push_options
#pragma GCC target("ssse3")
// The scalar search sixteen positions at a time with byte shuffles. A position
// whose three bytes leave a group standing is compared in full against that
// group's phrases.
bool vector_found_in(std::string_view text, const NibbleTables& tables, const std::vector<PrefixGroup>& groups) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i low[3], high[3];
  for (std::size_t k = 0; k < 3; ++k) {
    low[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.low[k].data()));
    high[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.high[k].data()));
  }
  // The first and second byte's groups of the previous block, for prefixes that straddle two.
  __m128i before0 = _mm_setzero_si128(), before1 = _mm_setzero_si128();
  const auto block = [&](const unsigned char* at, std::size_t start) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i lo = _mm_and_si128(v, nibble);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i m0 = _mm_and_si128(_mm_shuffle_epi8(low[0], lo), _mm_shuffle_epi8(high[0], hi));
    const __m128i m1 = _mm_and_si128(_mm_shuffle_epi8(low[1], lo), _mm_shuffle_epi8(high[1], hi));
    const __m128i m2 = _mm_and_si128(_mm_shuffle_epi8(low[2], lo), _mm_shuffle_epi8(high[2], hi));
    // Lane j: the groups whose prefix may end at byte j, so begin at byte j - 2.
    const __m128i ends =
        _mm_and_si128(_mm_and_si128(_mm_alignr_epi8(m0, before0, 14), _mm_alignr_epi8(m1, before1, 15)), m2);
    before0 = m0;
    before1 = m1;
    unsigned lanes = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(ends, _mm_setzero_si128()))) & 0xFFFFu;
    if (lanes == 0) return false;
    alignas(16) unsigned char found[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(found), ends);
    for (; lanes != 0; lanes &= lanes - 1) {
      const unsigned lane = static_cast<unsigned>(__builtin_ctz(lanes));
      const std::size_t pos = start + lane - 2;
      for (const auto& group : groups)
        if ((found[lane] >> group.group & 1) && std::memcmp(group.prefix.data(), bytes + pos, 3) == 0 &&
            phrase_at(text, pos, group))
          return true;
    }
    return false;
  };
  std::size_t start = 0;
  for (; start + 16 <= text.size(); start += 16)
    if (block(bytes + start, start)) return true;
  if (start == text.size()) return false;
  // The tail, padded with zero bytes, which no prefix holds.
  alignas(16) unsigned char tail[16] = {};
  std::memcpy(tail, bytes + start, text.size() - start);
  return block(tail, start);
}
#pragma GCC pop_options
#endif

const std::vector<PrefixGroup>& groups() {
  static const std::vector<PrefixGroup> groups = prefix_groups();
  return groups;
}

}  // namespace

bool holds_instruction_phrase(std::string_view lower_text) {
#if defined(__x86_64__)
  static const bool vector = __builtin_cpu_supports("ssse3");
  static const NibbleTables tables = nibble_tables(groups());
  if (vector) return vector_found_in(lower_text, tables, groups());
#endif
  return holds_instruction_phrase_portable(lower_text);
}

bool holds_instruction_phrase_portable(std::string_view lower_text) {
  static const ScalarFinder finder(groups());
  return finder.found_in(lower_text);
}
