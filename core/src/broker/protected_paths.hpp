#pragma once
// The built-in tables of paths that are never opened, whatever the user approved,
// and the walk that applies them to lower-cased components.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ProtectedTables {
  std::span<const std::string_view> protected_dirs;
  std::span<const std::string_view> browser_dirs;
  std::span<const std::string_view> browser_area_markers;
  std::span<const std::string_view> credential_files;
  std::span<const std::string_view> key_extensions;
};

// The tables as written for Windows paths.
const ProtectedTables& windows_protected_tables();
// The same, widened with where browsers keep profiles on Linux
// (~/.config/<browser>, ~/.mozilla/firefox).
const ProtectedTables& posix_protected_tables();

// Walks lower-cased components in order; the first rule that applies gives the text.
std::optional<std::string> protected_reason_of(const std::vector<std::string>& lower_components,
                                               const ProtectedTables& tables);
