// The UTF-8 checks agree: the text functions' check, the file reader's valid
// prefix, and the scan's text kind in its vector, survey and portable forms all call the
// same bytes valid, as ICU does. The valid prefix is the longest one, and the
// lossy decoding is ICU's, one U+FFFD per maximal invalid subpart.
#include <unicode/ustring.h>

#include <string>

#include "fuzz_check.hpp"
#include "text/unicode.hpp"
#include "tools/fs/file_tools.hpp"
#include "tools/research/text_kind.hpp"

namespace {

// With no destination and zero capacity ICU only measures, so valid non-empty input ends in
// U_BUFFER_OVERFLOW_ERROR. That is a failure code too, hence the test names the two character
// errors instead of using U_FAILURE.
bool icu_valid(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

// UTF-16 with each maximal invalid subpart as U+FFFD.
std::u16string icu_units(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  // The measuring call leaves an overflow error for non-empty input, and ICU does nothing when
  // entered with a failure status, so the filling call needs a fresh one.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), length, &length, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr,
                       &status);
  return units;
}

std::string icu_utf8(const std::u16string& units) {
  // Three bytes per unit are enough: a lone unit such as U+FFFD needs at most three, and a
  // surrogate pair needs four of its six.
  std::string out(units.size() * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), static_cast<int32_t>(units.size()),
              &status);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);
  const bool valid = text::is_valid_utf8(input);
  fuzz::require(valid == icu_valid(input), "the text check agrees with ICU");

  const TextKind kind = classify_text(input);
  fuzz::require(kind == classify_text_portable(input), "the vector text kind agrees with the portable one");
  fuzz::require(survey_text(input).kind == kind, "the survey finds the same text kind");
  fuzz::require((kind != TextKind::Invalid) == valid, "the text kind is Invalid exactly for invalid bytes");

  const std::size_t prefix = valid_utf8_prefix(input);
  fuzz::require(prefix <= input.size() && (prefix == input.size()) == valid, "the valid prefix is whole exactly for valid bytes");
  fuzz::require(text::is_valid_utf8(input.substr(0, prefix)), "the valid prefix is valid");
  // A UTF-8 character has at most four bytes, so if a longer valid prefix existed, one would end
  // within these four lengths. For the bytes 61 E2 82 the longest valid prefix is 1 byte, and
  // lengths 2 and 3 are tried.
  for (std::size_t longer = prefix + 1; longer <= input.size() && longer <= prefix + 4; ++longer)
    fuzz::require(!text::is_valid_utf8(input.substr(0, longer)), "no longer prefix is valid");

  const std::u16string units = icu_units(input);
  const std::string lossy = text::utf8_lossy(input);
  fuzz::require(lossy == icu_utf8(units), "the lossy decoding is ICU's");
  // This holds even for input that already contains U+FFFD, which is kept; an invalid input cannot
  // equal its lossy form, since that form is valid.
  fuzz::require(valid == (lossy == input), "the lossy decoding changes exactly the invalid bytes");

  if (valid) {
    const std::size_t chars = text::count_chars(input);
    // Valid input puts no substitutes into the units, and a surrogate pair counts as one
    // character.
    fuzz::require(chars == static_cast<std::size_t>(u_countChar32(units.data(), static_cast<int32_t>(units.size()))),
                  "characters are counted as ICU counts them");
    const std::size_t half = chars / 2;
    const std::string_view taken = text::take_chars(input, half);
    fuzz::require(text::is_valid_utf8(taken) && text::count_chars(taken) == half && input.starts_with(taken),
                  "taking characters cuts on a character boundary");
  }
  return 0;
}
