// Case mapping and trimming: to_lower and to_upper map as ICU's root locale
// does, and so does lowering one character at a time; text the scan calls
// Simple lowers, as the scan assumes, by ASCII lowering alone; text without
// U+0130 and U+212A keeps, lowered, the runs of ASCII and caseless characters
// of its ASCII lower case, so a query of such characters is found in the one
// exactly where in the other; and trimming takes off whole White_Space
// characters only, up to the first and last that are not.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "text/unicode.hpp"
#include "tools/research/text_kind.hpp"

namespace {

std::string icu_case(std::string_view utf8, bool upper) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  if (upper) s.toUpper(icu::Locale::getRoot());
  else s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

// True when `text` is whole characters, each of them White_Space.
bool all_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
  }
  return true;
}

// The runs of characters that are ASCII or in the ranges the scan treats as
// caseless, in order.
std::vector<std::string> caseless_runs(std::string_view utf8) {
  const auto caseless = [](UChar32 c) {
    return c < 0x80 || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2000 && c <= 0x207F) || (c >= 0x3000 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7FF);
  };
  std::vector<std::string> runs;
  bool in_run = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (!caseless(c)) {
      in_run = false;
      continue;
    }
    if (!in_run) runs.emplace_back();
    in_run = true;
    runs.back().append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return runs;
}

bool starts_with_white_space(std::string_view text) {
  if (text.empty()) return false;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool ends_with_white_space(std::string_view text) {
  if (text.empty()) return false;
  auto i = static_cast<int32_t>(text.size());
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i, c);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);

  if (text::is_valid_utf8(input)) {
    const std::string lower = text::to_lower(input);
    fuzz::require(lower == icu_case(input, false), "to_lower maps as ICU's root locale");
    std::string lowered_alone;
    for (std::size_t i = 0; i < input.size();) i = text::append_lower_char(lowered_alone, input, i);
    fuzz::require(lowered_alone == lower, "each character lowered alone, in its context, as to_lower lowers it");
    fuzz::require(text::to_upper(input) == icu_case(input, true), "to_upper maps as ICU's root locale");
    if (classify_text(input) == TextKind::Simple)
      fuzz::require(lower == ascii_lower(input), "Simple text lowers by ASCII lowering");
    if (survey_text(input, {.phrases = false, .case_class = false}).kind == TextKind::Simple)
      fuzz::require(caseless_runs(lower) == caseless_runs(ascii_lower(input)),
                    "without U+0130 and U+212A, lowering keeps the ASCII and caseless runs of ASCII lowering");
  }

  const std::string_view trimmed = text::trim_white_space(input);
  const std::size_t front = static_cast<std::size_t>(trimmed.data() - input.data());
  fuzz::require(front <= input.size() && trimmed.size() <= input.size() - front, "trimming answers a piece of the text");
  fuzz::require(all_white_space(input.substr(0, front)) && all_white_space(input.substr(front + trimmed.size())),
                "trimming takes off White_Space characters only");
  fuzz::require(!starts_with_white_space(trimmed) && !ends_with_white_space(trimmed),
                "trimming stops at the first and last characters that are not White_Space");
  return 0;
}
