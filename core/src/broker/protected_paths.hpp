#pragma once
// The built-in tables of paths that are never opened, whatever the user approved,
// and the walk that applies them to lower-cased components.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A start-up name that counts only after a marker: anywhere after it, or only as
// the very next name. A marker is one name, two names in a row written "a/b"
// (".local/share"), or empty for a name that counts anywhere.
struct StartupName {
  constexpr StartupName(std::string_view marker, std::string_view name, bool right_after)
      : marker(marker), name(name), right_after(right_after) {
    const std::size_t slash = marker.find('/');
    if (slash == std::string_view::npos) {
      marker_last = marker;
    } else {
      marker_first = marker.substr(0, slash);
      marker_last = marker.substr(slash + 1);
    }
  }

  std::string_view marker;
  std::string_view name;
  bool right_after;
  // The marker split once, for the walk: the name before the last ("" for one name), and the last.
  std::string_view marker_first;
  std::string_view marker_last;
};

struct ProtectedTables {
  std::span<const std::string_view> protected_dirs;
  std::span<const std::string_view> browser_dirs;
  std::span<const std::string_view> browser_area_markers;
  std::span<const std::string_view> credential_files;
  std::span<const std::string_view> key_extensions;
  // Files and folders a shell, git, Python, the desktop session, its file opener or
  // the service manager reads and runs later: written now, they would act outside
  // the approvals. Each list of marker rules holds at most 64 rules.
  std::span<const std::string_view> startup_files;
  std::span<const StartupName> startup_folders;
  // Files that count only below a marker. A desktop's own variant of the name
  // ("gnome-mimeapps.list" for "mimeapps.list") counts too.
  std::span<const StartupName> startup_files_below;
};

// The tables as written for Windows paths.
const ProtectedTables& windows_protected_tables();
// The same, widened with where browsers keep profiles on Linux
// (~/.config/<browser>, ~/.mozilla/firefox), with the Linux start-up files and folders.
const ProtectedTables& posix_protected_tables();

// Walks lower-cased components in order; the first rule that applies gives the text.
std::optional<std::string> protected_reason_of(std::span<const std::string_view> lower_components,
                                               const ProtectedTables& tables);
std::optional<std::string> protected_reason_of(const std::vector<std::string>& lower_components,
                                               const ProtectedTables& tables);
