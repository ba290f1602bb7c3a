#include "tools/research/instruction_phrases.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tools/research/phrase_key_lanes.hpp"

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

namespace {

bool ascii_letter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
bool ascii_letter_or_digit(unsigned char c) { return ascii_letter(c) || static_cast<unsigned char>(c - '0') < 10; }

// Whether a phrase that begins at `at` counts there. One that begins with a
// letter counts only at the start of a word, so that code and prose naming a
// file system or a subsystem ("filesystem::", "subsystem:") are not flagged.
// Only ASCII letters and digits join a word: the byte before the match decides,
// alike in a text lowered in full and in one lowered in ASCII only.
bool counts_at(std::string_view text, std::size_t at) {
  return at == 0 || !ascii_letter(static_cast<unsigned char>(text[at])) ||
         !ascii_letter_or_digit(static_cast<unsigned char>(text[at - 1]));
}

// Any occurrence that counts: one inside a word does not hide a later one.
bool holds_phrase(std::string_view lower, std::string_view phrase) {
  for (std::size_t at = lower.find(phrase); at != std::string_view::npos; at = lower.find(phrase, at + 1))
    if (counts_at(lower, at)) return true;
  return false;
}

}  // namespace

std::optional<std::string_view> instruction_category(std::string_view lower_snippet) {
  for (const auto& p : kPhrases)
    if (holds_phrase(lower_snippet, p.phrase)) return p.why;
  return std::nullopt;
}

namespace {

static_assert(std::ranges::all_of(kPhrases, [](const InstructionPhrase& p) { return p.phrase.size() >= 3; }),
              "the finders key phrases by their first three bytes");

unsigned char fold(unsigned char c) { return static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0)); }

// Whether one of `phrases` begins at `pos` of the text's ASCII lower case and
// counts there. Which phrases can match depends on whether the byte at `pos` is
// a letter, so the word test goes first, once for all of them.
bool phrase_at(std::string_view text, std::size_t pos, std::span<const std::size_t> phrases) {
  if (!counts_at(text, pos)) return false;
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

// The phrase keys, their buckets and the phrases in each. Neighbours in byte
// order share most nibbles, so consecutive keys share a bucket, which keeps
// false matches of a bucket rare.
struct PhraseKeys {
  PhraseKeyTables tables;
  std::array<std::vector<std::size_t>, 8> buckets;  // phrase numbers

  PhraseKeys() {
    auto groups = key_groups<kPhraseKeyWidth>();
    std::ranges::sort(groups, {}, &KeyGroup<kPhraseKeyWidth>::key);
    for (std::size_t rank = 0; rank < groups.size(); ++rank) {
      const std::size_t bucket = rank * buckets.size() / groups.size();
      const auto& group = groups[rank];
      for (const std::size_t phrase : group.phrases) buckets[bucket].push_back(phrase);
      const auto bit = static_cast<unsigned char>(1u << bucket);
      for (std::size_t k = 0; k < kPhraseKeyWidth; ++k) {
        if (k >= group.key.size()) {
          for (std::size_t n = 0; n < 16; ++n) tables.low[k][n] |= bit, tables.high[k][n] |= bit;
          continue;
        }
        const auto byte = static_cast<unsigned char>(group.key[k]);
        tables.low[k][byte & 0x0F] |= bit;
        tables.high[k][byte >> 4] |= bit;
        // An upper-case letter differs from its lower case in the high nibble only.
        if (byte >= 'a' && byte <= 'z') tables.high[k][(byte - 0x20) >> 4] |= bit;
      }
    }
  }
};

const PhraseKeys& phrase_keys() {
  static const PhraseKeys keys;
  return keys;
}

// A key ends kPhraseKeyWidth - 1 bytes after its phrase begins, inside the text
// or, for the shortest phrase, just past it (passes that test keys rely on this).
static_assert(std::ranges::all_of(kPhrases, [](const InstructionPhrase& p) { return p.phrase.size() + 1 >= kPhraseKeyWidth; }),
              "no key ends more than one byte past its phrase");

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
__m256i load(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

// The same search thirty-two key ends at a time: a position where all key
// bytes leave a bucket standing is compared in full against that bucket's phrases.
std::size_t find_vector(std::string_view text, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  constexpr std::size_t kReach = kPhraseKeyWidth - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const PhraseKeys& keys = phrase_keys();
  const PhraseKeyVectors vectors = phrase_key_vectors();
  // The first phrase among the key ends from `end` on; npos when none.
  const auto confirm = [&](__m256i ends, std::size_t end) {
    auto lanes = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(ends, _mm256_setzero_si256())));
    if (lanes == 0) return std::string_view::npos;
    alignas(32) unsigned char found[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(found), ends);
    for (; lanes != 0; lanes &= lanes - 1) {
      const auto lane = static_cast<unsigned>(__builtin_ctz(lanes));
      const std::size_t pos = end + lane - kReach;
      if (pos >= text.size()) break;
      for (unsigned bits = found[lane]; bits != 0; bits &= bits - 1)
        if (phrase_at(text, pos, keys.buckets[static_cast<unsigned>(__builtin_ctz(bits))])) return pos;
    }
    return std::string_view::npos;
  };
  // Key ends run from the first phrase start's to just past the text. Where the
  // bytes a step reads run off either end, they are read from a copy with zeros
  // around it, which no key byte is.
  std::size_t end = from + kReach;
  for (; end <= text.size(); end += 32) {
    std::size_t found;
    if (end >= 16 && end + 32 <= text.size()) {
      found = confirm(phrase_key_ends(load(bytes + end), load(bytes + end - 16), vectors), end);
    } else {
      alignas(32) unsigned char window[48] = {};
      const std::size_t first = end >= 16 ? end - 16 : 0, last = std::min(end + 32, text.size());
      std::memcpy(window + (first + 16 - end), bytes + first, last - first);
      found = confirm(phrase_key_ends(load(window + 16), load(window), vectors), end);
    }
    if (found != std::string_view::npos) return found;
  }
  return std::string_view::npos;
}
#pragma GCC pop_options
#endif

}  // namespace

const PhraseKeyTables& phrase_key_tables() { return phrase_keys().tables; }

std::size_t find_instruction_phrase(std::string_view text, std::size_t from) {
#if defined(__x86_64__)
  static const bool vector = __builtin_cpu_supports("avx2");
  if (vector) return find_vector(text, from);
#endif
  return find_instruction_phrase_portable(text, from);
}

std::size_t find_instruction_phrase_portable(std::string_view text, std::size_t from) {
  static const ScalarFinder finder;
  return finder.find(text, from);
}
