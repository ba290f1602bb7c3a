#include "tools/research/instruction_phrases.hpp"

#include <array>
#include <cstdint>
#include <vector>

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

// Finds the phrases by their first three bytes: a bit table of those prefixes
// is tested at every position (independent loads, no state carried from byte
// to byte), and only the rare positions that pass are compared in full.
class PhraseFinder {
 public:
  PhraseFinder() {
    for (std::size_t i = 0; i < kPhrases.size(); ++i) {
      const auto key = key_at(reinterpret_cast<const unsigned char*>(kPhrases[i].phrase.data()));
      bits_[key / 64] |= std::uint64_t{1} << (key % 64);
      starts_.push_back({key, i});
    }
  }

  bool found_in(std::string_view text) const {
    if (text.size() < 3) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t last = text.size() - 3;
    for (std::size_t i = 0; i <= last; ++i) {
      const auto key = key_at(bytes + i);
      if ((bits_[key / 64] >> (key % 64) & 1) == 0) continue;
      for (const auto& [start_key, phrase] : starts_)
        if (start_key == key && text.substr(i).starts_with(kPhrases[phrase].phrase)) return true;
    }
    return false;
  }

 private:
  static std::uint32_t key_at(const unsigned char* p) {
    return ((p[0] * 0x9E3779B1u) ^ (p[1] * 0x85EBCA77u) ^ (p[2] * 0xC2B2AE3Du)) >> 16;
  }
  std::array<std::uint64_t, 1024> bits_{};
  std::vector<std::pair<std::uint32_t, std::size_t>> starts_;
};

}  // namespace

bool holds_instruction_phrase(std::string_view lower_text) {
  static const PhraseFinder finder;
  return finder.found_in(lower_text);
}
