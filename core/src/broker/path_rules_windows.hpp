#pragma once
// The Windows path grammar as pure text logic: drive, network-share, verbatim
// (\\?\) and device (\\.\) prefixes, lexical "." and "..", the rule for dropping
// the verbatim marker from a final path, and component comparison with ASCII
// case folding. The final-path lookup is handed in, so the rules can be used by
// a Windows layer and tested anywhere with a scripted lookup.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/path_rules.hpp"

namespace windows_paths {

enum class PrefixKind { None, Disk, Unc, Device, Verbatim, VerbatimDisk, VerbatimUnc };

struct Components {
  PrefixKind kind = PrefixKind::None;
  std::string prefix;  // as written, e.g. "C:", "\\server\share", "\\?\C:"
  bool has_root = false;
  std::vector<std::string> names;  // ".." kept; "." kept only in verbatim paths and at the start of a relative one
};

// "\" and "/" both separate names, except inside verbatim paths where only "\" does.
Components split(std::string_view path);

// A prefix and a root: a drive needs a separator after its colon; share, verbatim
// and device prefixes are rooted by themselves.
bool is_absolute(const Components& parts);

// The lexical form of an ordinary path: "/" becomes "\", "." names go, each ".."
// removes the name before it (staying at the root). Verbatim paths are returned as given.
std::string lexical_normalise(std::string_view path);

// Drops "\\?\" from a final path on a drive letter when every name is plain, no
// stem is a device name and the verbatim text fits in 260 UTF-16 units.
std::string simplify_verbatim(std::string_view final_path);

// Text form of platform text that may hold unpaired surrogates in WTF-8: each
// becomes U+FFFD, as does any other invalid byte.
std::string text_form(std::string_view platform_text);

// `final_path_lookup` receives the lexical form of an ordinary path (or a verbatim
// path as typed) and answers the verbatim final path, links followed.
ResolvedPath resolve_path(std::string_view text, const Canonicaliser& final_path_lookup);

// Component comparison with ASCII "A" to "Z" folded; everything else exact.
bool is_within(std::string_view path, std::string_view root);
std::vector<std::string> lower_components(std::string_view path);
std::vector<std::string> lower_names_below_root(std::string_view path);
std::optional<std::string> protected_reason(std::string_view path);

}  // namespace windows_paths
