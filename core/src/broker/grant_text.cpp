/*
 * Turns the three permission flags of a grant into one line of Korean text.
 */
#include "broker/grant_text.hpp"

#include <fmt/format.h>

#include <string_view>

namespace {

std::string_view flag_word(bool on) { return on ? "허용" : "없음"; }

}  // namespace

std::string flags_text(const Grant& grant) {
  return fmt::format("읽기 {} · 쓰기 {} · 실행 {}", flag_word(grant.read), flag_word(grant.write),
                     flag_word(grant.exec));
}
