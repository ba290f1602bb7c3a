#pragma once
// The shell's own commands live in a namespace that no application command can
// have ("shell:event|listen"). Each is admitted only when the permission list
// names it for the calling window; an admitted name the shell does not serve
// fails with its own text. Everything else passes to the application's router.
#include <set>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kBuiltinPrefix = "shell:";

bool is_builtin_command(std::string_view name);

class BuiltinPermissions {
 public:
  BuiltinPermissions() = default;
  // `windows`: label patterns the grant applies to; `commands`: "family|name" entries.
  BuiltinPermissions(std::vector<std::string> windows, std::vector<std::string> commands);

  bool admits(std::string_view window_label, std::string_view builtin_name) const;
  std::size_t size() const { return commands_.size(); }

 private:
  std::vector<std::string> windows_;
  std::set<std::string, std::less<>> commands_;
};

struct BuiltinRoute {
  enum class Kind { App, Refused, Unsupported, Serve };
  Kind kind;
  std::string command;  // "family|name" for built-ins, the whole name for App
  std::string error;    // for Refused and Unsupported
};

// Where one invoke from the page goes. `served` holds the built-ins the shell implements.
BuiltinRoute route_command(std::string_view name, std::string_view window_label,
                           const BuiltinPermissions& permissions, const std::set<std::string, std::less<>>& served);
