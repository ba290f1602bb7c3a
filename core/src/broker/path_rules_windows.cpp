/*
 * Applies the Windows path grammar to plain text; the one question for the system, the final path
 * of an existing name, comes in as a lookup function. split cuts a path into a prefix kind, a root
 * and names, and the other functions work on those parts. resolve_path gives the canonical text,
 * which is_within and protected_reason then compare component by component. Verbatim paths, those
 * starting with "\\?\", take only "\" as a separator and keep "." and ".." as names, so most steps
 * treat them apart.
 */
#include "broker/path_rules_windows.hpp"

#include <array>

#include "broker/protected_paths.hpp"
#include "text/unicode.hpp"

namespace windows_paths {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z; any other characters must match byte for byte, so "É" and "é" count as
// different.
bool ascii_equal_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// End of the name starting at `from`: the next separator or the end.
std::size_t name_end(std::string_view s, std::size_t from, bool verbatim) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (verbatim ? s[i] == '\\' : is_sep(s[i])) return i;
  return s.size();
}

// Parses the prefix; returns the offset just after it.
std::size_t parse_prefix(std::string_view s, Components& out) {
  if (s.starts_with("\\\\?\\")) {
    const std::string_view rest = s.substr(4);
    // Windows finds "UNC" in any letter case.
    if (rest.size() >= 4 && ascii_equal_fold(rest.substr(0, 3), "unc") && rest[3] == '\\') {
      // In "\\?\UNC\srv\share\a" the server starts at 8 and ends at 11, and the share ends at 17,
      // so the prefix is "\\?\UNC\srv\share". With no share the prefix stops after the server.
      const std::size_t server_end = name_end(s, 8, true);
      const std::size_t share_end = server_end < s.size() ? name_end(s, server_end + 1, true) : server_end;
      out.kind = PrefixKind::VerbatimUnc;
      out.prefix = std::string(s.substr(0, share_end));
      return share_end;
    }
    // The drive must stand alone or be followed by "\": "\\?\C:x" falls through, and its whole
    // first name becomes a plain verbatim prefix.
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\')) {
      out.kind = PrefixKind::VerbatimDisk;
      out.prefix = std::string(s.substr(0, 6));
      return 6;
    }
    const std::size_t end = name_end(s, 4, true);
    out.kind = PrefixKind::Verbatim;
    out.prefix = std::string(s.substr(0, end));
    return end;
  }
  if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) {
    // "\\?\" is verbatim only written exactly so; with any "/" it is a device path like "\\.\".
    if (s.size() >= 4 && (s[2] == '.' || s[2] == '?') && is_sep(s[3])) {
      const std::size_t end = name_end(s, 4, false);
      out.kind = PrefixKind::Device;
      out.prefix = std::string(s.substr(0, end));
      return end;
    }
    const std::size_t server_end = name_end(s, 2, false);
    // A share prefix needs both a server and a share name; "\\srv" and "\\srv\" get no prefix.
    if (server_end == 2 || server_end >= s.size()) return 0;
    const std::size_t share_end = name_end(s, server_end + 1, false);
    if (share_end == server_end + 1) return 0;
    out.kind = PrefixKind::Unc;
    out.prefix = std::string(s.substr(0, share_end));
    return share_end;
  }
  // The prefix is the drive alone; split notes the root separately, so that is_absolute can tell
  // "C:\x" from "C:x", which depends on the drive's current folder.
  if (s.size() >= 2 && is_ascii_letter(s[0]) && s[1] == ':') {
    out.kind = PrefixKind::Disk;
    out.prefix = std::string(s.substr(0, 2));
    return 2;
  }
  return 0;
}

bool is_verbatim(PrefixKind kind) {
  return kind == PrefixKind::Verbatim || kind == PrefixKind::VerbatimDisk || kind == PrefixKind::VerbatimUnc;
}

std::string join(const Components& parts) {
  std::string out = parts.prefix;
  if (parts.has_root) out += '\\';
  // No separator is added between the prefix and the first name unless there is a root, so "C:x"
  // does not turn into "C:\x" here.
  for (std::size_t i = 0; i < parts.names.size(); ++i) {
    if (i) out += '\\';
    out += parts.names[i];
  }
  return out;
}

std::vector<std::string> component_texts(const Components& parts) {
  std::vector<std::string> out;
  if (!parts.prefix.empty()) out.push_back(parts.prefix);
  // These prefixes imply a root, so "\\srv\share" and "\\srv\share\" give the same components and
  // compare as equal.
  const bool implicit_root = parts.kind == PrefixKind::Unc || parts.kind == PrefixKind::Device;
  if (parts.has_root || implicit_root) out.emplace_back("\\");
  out.insert(out.end(), parts.names.begin(), parts.names.end());
  return out;
}

std::vector<std::string> component_texts(std::string_view path) { return component_texts(split(path)); }

std::string_view without_trailing_dots_and_spaces(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

// The name of the file Windows opens for a typed name: "x:$DATA", "x::$DATA", "x:s:$DATA" and "x:s" are
// streams of "x", and trailing dots and spaces are dropped. A name left empty is kept as typed.
std::string created_name(std::string_view name) {
  // The stream part is cut before trimming, because "x .:s" has its dot and space in front of the
  // colon; the result is "x".
  const std::string_view file = without_trailing_dots_and_spaces(name.substr(0, name.find(':')));
  return std::string(file.empty() ? name : file);
}

// UTF-16 length of valid UTF-8 text.
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    // Continuation bytes (10xxxxxx) add nothing, so a three-byte Korean syllable counts 1 and a
    // four-byte emoji counts 2.
    if ((c & 0xC0) != 0x80) units += 1;
    if (c >= 0xF0) units += 1;  // a four-byte sequence is a surrogate pair
  }
  return units;
}

// True for a name that ordinary Windows parsing leaves unchanged. A trailing dot or space fails
// because it would be dropped once the verbatim prefix is gone.
bool is_plain_name(std::string_view name) {
  if (name.empty() || !text::is_valid_utf8(name) || utf16_units(name) > 255) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20) return false;
    if (std::string_view(R"("*/:<>?\|)").find(ch) != std::string_view::npos) return false;
  }
  return !name.ends_with('.') && !name.ends_with(' ');
}

bool is_reserved_device_stem(std::string_view name) {
  std::string_view stem = name;
  // The extension does not free a device name: "nul.txt" gives the stem "nul", and "nul .txt" does
  // too after trimming. A dot in first place starts no extension, so ".con" stays whole.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
  stem = without_trailing_dots_and_spaces(stem);
  static constexpr std::array<std::string_view, 4> kPlain{"aux", "nul", "prn", "con"};
  for (const auto reserved : kPlain)
    if (ascii_equal_fold(stem, reserved)) return true;
  if (stem.size() == 4 && (ascii_equal_fold(stem.substr(0, 3), "com") || ascii_equal_fold(stem.substr(0, 3), "lpt")))
    return stem[3] >= '1' && stem[3] <= '9';
  return false;
}

}  // namespace

Components split(std::string_view path) {
  Components out;
  const std::size_t after_prefix = parse_prefix(path, out);
  const bool verbatim = is_verbatim(out.kind);
  std::size_t pos = after_prefix;
  if (pos < path.size() && (verbatim ? path[pos] == '\\' : is_sep(path[pos]))) {
    out.has_root = true;
    ++pos;
  }
  const bool relative = out.kind == PrefixKind::None && !out.has_root;
  // Running while pos equals the size is fine, since substr then gives an empty name, which is
  // skipped. Doubled separators collapse the same way.
  while (pos <= path.size()) {
    const std::size_t end = name_end(path, pos, verbatim);
    const std::string_view name = path.substr(pos, end - pos);
    // "." is an ordinary name in a verbatim path, and at the start of a relative path it is kept
    // as typed; elsewhere it adds nothing.
    const bool keep_dot = verbatim || (relative && pos == 0);
    if (!name.empty() && (name != "." || keep_dot)) out.names.emplace_back(name);
    pos = end + 1;
  }
  return out;
}

bool is_absolute(const Components& parts) {
  switch (parts.kind) {
    case PrefixKind::None: return false;
    // "C:" without a root is relative to that drive's current folder; the remaining prefix kinds
    // are absolute by themselves.
    case PrefixKind::Disk: return parts.has_root;
    default: return true;
  }
}

std::string lexical_normalise(std::string_view path) {
  Components parts = split(path);
  // Windows does not interpret "/", "." or ".." in a verbatim path, so rewriting them could name
  // another file.
  if (is_verbatim(parts.kind)) return std::string(path);
  for (char& c : parts.prefix)
    if (c == '/') c = '\\';
  // Written "\\?\" the normal form would read back as a verbatim path and regroup its names.
  if (parts.kind == PrefixKind::Device) parts.prefix[2] = '.';
  // Cancels ".." on the text alone, without asking about links: "C:\a\.\b\..\c" becomes "C:\a\c".
  // A ".." at the root is dropped, so "C:\..\a" becomes "C:\a".
  std::vector<std::string> names;
  for (auto& name : parts.names) {
    if (name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(std::move(name));
  }
  parts.names = std::move(names);
  // Gives "\\srv\share" its closing separator. It would also turn "C:x" into "C:\x", which is why
  // resolve_path refuses such a path before normalising.
  if (parts.kind != PrefixKind::None) parts.has_root = true;
  return join(parts);
}

// Drops "\\?\" from a drive path only when the shorter text still names the same file; in every
// other case the text comes back unchanged.
std::string simplify_verbatim(std::string_view final_path) {
  const std::string text(final_path);
  if (!final_path.starts_with("\\\\?\\")) return text;
  const std::string_view rest = final_path.substr(4);
  if (rest.size() < 3 || !is_ascii_letter(rest[0]) || rest[1] != ':' || rest[2] != '\\') return text;
  std::string_view names = rest.substr(3);
  while (!names.empty()) {
    const std::size_t end = names.find('\\');
    const std::string_view name = names.substr(0, end);
    if (!is_plain_name(name) || is_reserved_device_stem(name)) return text;
    if (end == std::string_view::npos) break;
    names = names.substr(end + 1);
    if (names.empty()) return text;  // a trailing separator leaves an empty name
  }
  // Measured with the four-character prefix still on, so a shortened path has at most 256 units.
  if (utf16_units(final_path) > 260) return text;
  return std::string(rest);
}

std::string text_form(std::string_view platform_text) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(platform_text[k]); };
  // A surrogate code point in WTF-8: ED A0..BF 80..BF.
  const auto surrogate_at = [&](std::size_t k) {
    return k + 2 < platform_text.size() && byte(k) == 0xED && byte(k + 1) >= 0xA0 && byte(k + 1) <= 0xBF &&
           (byte(k + 2) & 0xC0) == 0x80;
  };
  std::string out;
  std::size_t start = 0;
  // Ordinary stretches go through utf8_lossy, and a surrogate's three bytes together become one
  // replacement character, U+FFFD.
  for (std::size_t i = 0; i < platform_text.size();) {
    if (!surrogate_at(i)) {
      ++i;
      continue;
    }
    out += text::utf8_lossy(platform_text.substr(start, i - start));
    out += "\xEF\xBF\xBD";
    i += 3;
    start = i;
  }
  out += text::utf8_lossy(platform_text.substr(start));
  return out;
}

ResolvedPath resolve_path(std::string_view text, const Canonicaliser& final_path_lookup) {
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(PathError::Empty);
  Components current = split(trimmed);
  if (!is_absolute(current)) return std::unexpected(PathError::NotAbsolute);
  const bool verbatim = is_verbatim(current.kind);

  // Names are taken off the end until the lookup answers. If only "C:\a" exists, "C:\a\new\x.txt"
  // fails twice, leaving "x.txt" and "new" here; they go back on in reverse, giving
  // "C:\a\new\x.txt".
  std::vector<std::string> removed;  // in reverse input order
  for (;;) {
    const std::string current_text = join(current);
    // Only the text for the lookup is normalised; current keeps the names as typed, so the check
    // below still sees a "..".
    const auto final_path = final_path_lookup(verbatim ? current_text : lexical_normalise(current_text));
    if (final_path) {
      std::string out = simplify_verbatim(*final_path);
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        if (!out.ends_with('\\')) out += '\\';
        out += *it;
      }
      return text_form(out);
    }
    // A dot name cannot be put back as the name of a missing file, so the search ends here, as it
    // does when no names are left.
    if (current.names.empty() || current.names.back() == ".." || current.names.back() == ".")
      return std::unexpected(PathError::NotFound);
    removed.push_back(std::move(current.names.back()));
    current.names.pop_back();
  }
}

// Comparing whole components keeps a grant of "C:\work" from covering "C:\workshop". A path is
// within itself, and a root with more components than the path never matches.
bool is_within(std::string_view path, std::string_view root) {
  const auto path_parts = component_texts(path);
  const auto root_parts = component_texts(root);
  if (root_parts.size() > path_parts.size()) return false;
  for (std::size_t i = 0; i < root_parts.size(); ++i)
    if (!ascii_equal_fold(root_parts[i], path_parts[i])) return false;
  return true;
}

std::vector<std::string> lower_components(std::string_view path) {
  std::vector<std::string> out = component_texts(path);
  for (auto& c : out) c = text::to_lower(c);
  return out;
}

std::vector<std::string> lower_names_below_root(std::string_view path) {
  std::vector<std::string> out = split(path).names;
  for (auto& c : out) c = text::to_lower(c);
  return out;
}

// Names are reduced first, so ".npmrc." and ".npmrc::$DATA" meet the tables as the file Windows opens.
std::optional<std::string> protected_reason(std::string_view path) {
  Components parts = split(path);
  for (auto& name : parts.names) name = created_name(name);
  std::vector<std::string> components = component_texts(parts);
  for (auto& c : components) c = text::to_lower(c);
  return protected_reason_of(components, windows_protected_tables());
}

}  // namespace windows_paths
