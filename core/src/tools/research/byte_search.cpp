#include "tools/research/byte_search.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// How common each byte is in prose and source code, the two cases of a letter
// counted together; higher is more common. Candidates are sought by the rarest
// bytes of the needle, so that few positions need a full comparison.
constexpr std::array<unsigned char, 256> kCommonness = [] {
  std::array<unsigned char, 256> rank{};
  // Most to least common; bytes not named stay at 0 (control bytes, rare signs).
  constexpr std::string_view kAscii =
      " etaoinsrlhdcum\npfgybw.,_()-=;/*:\"'0v1k2x>#<{}[]&|\\\t3458679qjz+!%$@?~`^";
  for (std::size_t i = 0; i < kAscii.size(); ++i) {
    const auto byte = static_cast<unsigned char>(kAscii[i]);
    rank[byte] = static_cast<unsigned char>(250 - 3 * i);
    if (byte >= 'a' && byte <= 'z') rank[byte - 0x20] = rank[byte];
  }
  // Korean text: each syllable is a lead byte of four, then two continuation
  // bytes spread over sixty-four values.
  for (int byte = 0x80; byte <= 0xBF; ++byte) rank[byte] = rank['b'];
  for (int byte = 0xEA; byte <= 0xED; ++byte) rank[byte] = rank['c'];
  for (int byte = 0xC2; byte <= 0xE9; ++byte) rank[byte] = rank['k'];
  return rank;
}();

bool lower_case_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

FoldedSearch::FoldedSearch(std::string needle) : needle_(std::move(needle)), either_case_(needle_.size(), '\0') {
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    const char c = needle_[i];
    if (c >= 'A' && c <= 'Z') never_found_ = true;
    if (lower_case_letter(c)) either_case_[i] = 0x20;
  }
  std::vector<std::size_t> order(needle_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return kCommonness[static_cast<unsigned char>(needle_[i])]; });
  for (std::size_t k = 0; k < probes_.size() && !order.empty(); ++k) probes_[k] = order[std::min(k, order.size() - 1)];
  // Two common bytes ("r" and "e") still meet by chance every few hundred
  // positions; a third rules out most of those.
  const auto commonness = [&](std::size_t k) { return kCommonness[static_cast<unsigned char>(needle_[probes_[k]])]; };
  if (!needle_.empty() && commonness(1) >= kCommonness['l']) probe_count_ = 3;
}

bool FoldedSearch::matches_at(const char* at) const {
  for (std::size_t i = 0; i < needle_.size(); ++i)
    if ((at[i] | either_case_[i]) != needle_[i]) return false;
  return true;
}

std::size_t FoldedSearch::find_portable(std::string_view hay, std::size_t from) const {
  if (from > hay.size() || needle_.size() > hay.size() - from || never_found_) return std::string_view::npos;
  if (needle_.empty()) return from;
  const std::size_t rarest = probes_[0];
  const char rare = needle_[rarest], rare_case = either_case_[rarest];
  for (std::size_t at = from; at + needle_.size() <= hay.size(); ++at)
    if ((hay[at + rarest] | rare_case) == rare && matches_at(hay.data() + at)) return at;
  return std::string_view::npos;
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
// Sixty-four starting positions at a time, then thirty-two: those whose
// `Probes` rarest needle bytes match are compared in full.
template <std::size_t Probes>
std::size_t FoldedSearch::find_in_steps(std::string_view hay, std::size_t& from) const {
  const std::size_t last = needle_.size() - 1;
  __m256i want[Probes], either[Probes];
  for (std::size_t k = 0; k < Probes; ++k) {
    want[k] = _mm256_set1_epi8(needle_[probes_[k]]);
    either[k] = _mm256_set1_epi8(either_case_[probes_[k]]);
  }
  const auto starts_at = [&](std::size_t i) {
    __m256i match = _mm256_set1_epi8(-1);
    for (std::size_t k = 0; k < Probes; ++k) {
      const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay.data() + i + probes_[k]));
      match = _mm256_and_si256(match, _mm256_cmpeq_epi8(_mm256_or_si256(at, either[k]), want[k]));
    }
    return match;
  };
  const auto first_match = [&](std::size_t i, std::uint64_t lanes) {
    for (; lanes != 0; lanes &= lanes - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(lanes));
      if (matches_at(hay.data() + at)) return at;
    }
    return std::string_view::npos;
  };
  for (; from + last + 64 <= hay.size(); from += 64) {
    const __m256i low = starts_at(from), high = starts_at(from + 32);
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) continue;
    const std::uint64_t lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                                std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
    if (const std::size_t at = first_match(from, lanes); at != std::string_view::npos) return at;
  }
  for (; from + last + 32 <= hay.size(); from += 32) {
    const auto lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(starts_at(from)));
    if (const std::size_t at = first_match(from, lanes); at != std::string_view::npos) return at;
  }
  return std::string_view::npos;
}
#pragma GCC pop_options
#endif

std::size_t FoldedSearch::find(std::string_view hay, std::size_t from) const {
#if defined(__x86_64__)
  static const bool vector = __builtin_cpu_supports("avx2");
  if (vector && !needle_.empty() && !never_found_ && from <= hay.size()) {
    const std::size_t at = probe_count_ == 3 ? find_in_steps<3>(hay, from) : find_in_steps<2>(hay, from);
    if (at != std::string_view::npos) return at;
  }
#endif
  // The positions left, fewer than a step's worth.
  return find_portable(hay, from);
}
