// The service's JSON reader: it takes exactly the JSON texts (no NUL byte in
// them) nested at most kMaxJsonDepth deep, answers the value the plain parser
// gives, and refuses the rest with a text that quotes no byte of the body (with
// its numbers blanked it is one of the reader's three texts). It never throws.
#include <algorithm>
#include <array>
#include <string>

#include "fuzz_check.hpp"
#include "net/json_body.hpp"

namespace {

// Deepest nesting of brackets outside strings; meaningful for valid JSON.
int text_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char ch : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') in_string = false;
      continue;
    }
    if (ch == '"') in_string = true;
    else if (ch == '[' || ch == '{') deepest = std::max(deepest, ++depth);
    else if (ch == ']' || ch == '}') --depth;
  }
  return deepest;
}

int value_depth(const Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const auto& member : value) deepest = std::max(deepest, value_depth(member));
  return deepest + 1;
}

std::string blank_numbers(std::string_view text) {
  std::string out;
  bool in_number = false;
  for (const char ch : text) {
    const bool number = ch >= '0' && ch <= '9';
    if (!number) out += ch;
    else if (!in_number) out += '#';
    in_number = number;
  }
  return out;
}

std::string blanked_refusal(std::string_view text) { return blank_numbers(parse_json_body(text).error()); }

// Broken syntax, an unreadable number, nesting too deep.
std::array<std::string, 3> refusals() {
  return {blanked_refusal("{"), blanked_refusal("1e400"), blanked_refusal(std::string(1000, '['))};
}

void check(std::string_view input) {
  static const std::array<std::string, 3> kRefusals = refusals();
  const auto value = parse_json_body(input);
  const Json plain = Json::parse(input.begin(), input.end(), nullptr, /*allow_exceptions=*/false);
  // The plain parser stops at a NUL byte as at the end; JSON holds none.
  const bool acceptable =
      input.find('\0') == std::string_view::npos && !plain.is_discarded() && text_depth(input) <= kMaxJsonDepth;

  fuzz::require(value.has_value() == acceptable, "accepts exactly the JSON texts within the depth bound");
  if (value) {
    fuzz::require(*value == plain, "answers the plain parser's value");
    fuzz::require(value_depth(*value) <= kMaxJsonDepth, "the value is nested within the bound");
  } else {
    const std::string refusal = blank_numbers(value.error());
    fuzz::require(std::ranges::find(kRefusals, refusal) != kRefusals.end(),
                  "a refusal is one of the reader's texts with numbers only");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);
  check(input);
  // The same text one level deeper, so that inputs at the bound test the bound.
  check("[" + std::string(input) + "]");
  return 0;
}
