/*
 * Normalises a server address by trimming it, then accepts it by its prefix: https, or http to a
 * loopback host whose remainder passes a strict check.
 */
#include "net/address_rule.hpp"

#include "text/unicode.hpp"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// After "http://localhost" or "http://127.0.0.1": nothing, a path, or a port
// (then nothing or a path). Anything else would name another host.
bool is_loopback_rest(std::string_view rest) {
  if (rest.empty() || rest.front() == '/') return true;
  if (rest.front() != ':') return false;
  // Index 0 is the colon. For ":8080/api" the scan stops at 5, where '/' is accepted; for ":" it
  // stays at 1 and is refused.
  size_t digits = 1;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits == 1) return false;
  return digits == rest.size() || rest[digits] == '/';
}

bool is_loopback_http(std::string_view address) {
  for (std::string_view prefix : {"http://localhost", "http://127.0.0.1"})
    if (address.starts_with(prefix) && is_loopback_rest(address.substr(prefix.size()))) return true;
  return false;
}

}  // namespace

Result<std::string> normalise_server_address(std::string_view text) {
  std::string_view address = text::trim_white_space(text);
  while (address.ends_with('/')) address.remove_suffix(1);
  if (address.empty()) return fail(std::string(kAddressRefused));
  if (is_loopback_http(address) || address.starts_with("https://")) return std::string(address);
  return fail(std::string(kAddressRefused));
}
