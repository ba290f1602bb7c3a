/*
 * Sorts one invoke by its name and the calling window's label. A name without the prefix passes on
 * whole; a prefixed one is cut to its "family|name" part and must pass the permission list, then
 * the served set, and the first check that fails sets the kind and the error text.
 */
#include "shell/builtin_permissions.hpp"

#include <fmt/format.h>

#include "shell/wildcard.hpp"

bool is_builtin_command(std::string_view name) { return name.starts_with(kBuiltinPrefix); }

BuiltinPermissions::BuiltinPermissions(std::vector<std::string> windows, std::vector<std::string> commands)
    : windows_(std::move(windows)), commands_(commands.begin(), commands.end()) {}

// With no window pattern nothing is admitted, so a default-built list refuses each built-in.
bool BuiltinPermissions::admits(std::string_view window_label, std::string_view builtin_name) const {
  bool window_matches = false;
  for (const auto& pattern : windows_) window_matches = window_matches || wildcard_match(pattern, window_label);
  return window_matches && commands_.contains(builtin_name);
}

BuiltinRoute route_command(std::string_view name, std::string_view window_label,
                           const BuiltinPermissions& permissions, const std::set<std::string, std::less<>>& served) {
  if (!is_builtin_command(name)) return {BuiltinRoute::Kind::App, std::string(name), {}};
  const auto builtin = name.substr(kBuiltinPrefix.size());
  // Asked before the served set, so a name outside the grant is Refused whether or not the shell
  // serves it.
  if (!permissions.admits(window_label, builtin))
    return {BuiltinRoute::Kind::Refused, std::string(builtin),
            fmt::format("허용되지 않은 창 명령입니다: {}", builtin)};
  if (!served.contains(builtin))
    return {BuiltinRoute::Kind::Unsupported, std::string(builtin),
            fmt::format("이 창에서는 지원하지 않는 창 명령입니다: {}", builtin)};
  return {BuiltinRoute::Kind::Serve, std::string(builtin), {}};
}
