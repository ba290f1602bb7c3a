#pragma once
// Path rules of the broker on the native grammar: turning a typed path into one
// canonical absolute path, comparing paths by component, and the built-in list of
// paths that are never opened. No state, no lock; callable from any thread.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PathError { Empty, NotAbsolute, NotFound };

// The user-facing text of each error.
std::string_view path_error_text(PathError error);

// A resolved path: an absolute path in canonical text form.
using ResolvedPath = std::expected<std::string, PathError>;

// The final path of what `path` names, links followed; none when the platform
// cannot open it (missing, refused, broken link).
using Canonicaliser = std::function<std::optional<std::string>(std::string_view path)>;

// The platform's own canonicaliser (realpath here).
std::optional<std::string> canonicalise_native(std::string_view path);

// Trims, requires an absolute path, canonicalises the longest existing prefix and
// appends the missing names as typed.
ResolvedPath resolve_path(std::string_view text, const Canonicaliser& canonicalise = canonicalise_native);

// Resolves the entries of one folder in turn with the answers of resolve_path,
// canonicalising the folder once instead of once per entry: an entry that exists
// and is not a link resolves to the folder's canonical form joined with its name
// (one lstat, from the folder held open); every other text is resolved in full.
// Keep one per folder listing: the folder's canonical form is held while its
// text comes back, so a folder moved meanwhile is not noticed.
class EntryResolver {
 public:
  EntryResolver() = default;
  EntryResolver(const EntryResolver&) = delete;
  EntryResolver& operator=(const EntryResolver&) = delete;
  ~EntryResolver();

  ResolvedPath resolve(std::string_view text);

 private:
  void hold(std::string_view folder);

  bool held_ = false;
  std::string folder_;
  std::optional<std::string> canonical_;
  int canonical_fd_ = -1;  // the canonical folder, opened for lookups only
};

// True when `path` equals `root` or lies below it, compared component by component.
bool is_within(std::string_view path, std::string_view root);

// The components, each Unicode lower-cased: the prefix (none on POSIX), the root, then the names.
std::vector<std::string> lower_components(std::string_view path);

// The names below the root, lower-cased (no prefix, no root).
std::vector<std::string> lower_names_below_root(std::string_view path);

// Why a resolved path is never opened (credential folders, browser profiles,
// credential, environment and key files), or none.
std::optional<std::string> protected_reason(std::string_view path);
