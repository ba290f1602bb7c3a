/*
 * Tells by form alone, without touching the folder, whether a name could be a claim's.
 */
#include <algorithm>

#include "platform/run_claim.hpp"

namespace platform {

bool is_run_claim_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view pid = name.substr(0, dash);
  const std::string_view random = name.substr(dash + 1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
  // With prefix "run-", "run-412-00000000000000ff" passes; "run-0412-…" fails on its leading zero,
  // and "…00FF" fails because take_new writes lower-case hex.
  return !pid.empty() && pid.size() <= 10 && pid.front() != '0' && std::ranges::all_of(pid, digit) &&
         random.size() == 16 && std::ranges::all_of(random, hex);
}

}  // namespace platform
