#pragma once
// Path rules of the broker on the native grammar: turning a typed path into one
// canonical absolute path, comparing paths by component, and the built-in list of
// paths that are never opened. No state, no lock; callable from any thread.
#include <cstddef>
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
// cannot open it (missing, refused, broken link). Used by the Windows grammar.
using Canonicaliser = std::function<std::optional<std::string>(std::string_view path)>;

// The longest path text resolve_path takes, in bytes: what the system takes in one call.
inline constexpr std::size_t PATH_ARGUMENT_MAX = 4096;

// Trims, requires an absolute path, canonicalises the longest existing prefix and
// appends the missing names as typed. A name that exists but whose canonical
// form cannot be had (a link the system can open but not name, a chain of links
// too deep) is refused, never taken for missing, and so is a result that is not
// valid UTF-8: the result's bytes are what every file operation opens.
ResolvedPath resolve_path(std::string_view text);

// True when `path` equals `root` or lies below it, compared component by component.
bool is_within(std::string_view path, std::string_view root);

// The components, each Unicode lower-cased: the prefix (none on POSIX), the root, then the names.
std::vector<std::string> lower_components(std::string_view path);

// The names below the root, lower-cased (no prefix, no root).
std::vector<std::string> lower_names_below_root(std::string_view path);

// Why a resolved path is never opened (credential folders, browser profiles,
// credential, environment and key files, what runs at start-up), or none.
std::optional<std::string> protected_reason(std::string_view path);
