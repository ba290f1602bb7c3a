// The native path grammar on POSIX: an absolute path starts with "/", there is no
// prefix, "/" is the only separator and the root is written "/".
//
// Canonical form is realpath(3) of the longest existing prefix. realpath resolves
// ".." after following links (physically), as the kernel does when it opens the
// typed path; the Windows rule of cancelling "link\.." lexically is not applied
// here, so the path the broker decides on is the one the system would open.
// Names are compared exactly: Linux file systems are case-sensitive, and folding
// case would let a grant of /home/me/work cover the distinct /home/me/WORK.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "broker/path_rules.hpp"
#include "broker/protected_paths.hpp"
#include "text/unicode.hpp"

namespace {

struct PosixComponents {
  bool has_root = false;
  std::vector<std::string> names;  // ".." kept; "." and empty names skipped (except a leading "." of a relative path)
};

PosixComponents split(std::string_view path) {
  PosixComponents out;
  out.has_root = path.starts_with('/');
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    const bool leading_dot = name == "." && !out.has_root && start == 0;
    if (!name.empty() && (name != "." || leading_dot)) out.names.emplace_back(name);
    start = end + 1;
  }
  return out;
}

std::string join_absolute(const std::vector<std::string>& names) {
  std::string out = "/";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += '/';
    out += names[i];
  }
  return out;
}

// The components of a path one at a time, as `component_texts` lists them,
// without copying them.
class ComponentReader {
 public:
  explicit ComponentReader(std::string_view path)
      : path_(path), has_root_(path.starts_with('/')), root_left_(has_root_) {}

  bool next(std::string_view& out) {
    if (root_left_) {
      root_left_ = false;
      out = "/";
      return true;
    }
    while (start_ <= path_.size()) {
      std::size_t end = path_.find('/', start_);
      if (end == std::string_view::npos) end = path_.size();
      const std::string_view name = path_.substr(start_, end - start_);
      const bool leading_dot = name == "." && !has_root_ && start_ == 0;
      start_ = end + 1;
      if (!name.empty() && (name != "." || leading_dot)) {
        out = name;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view path_;
  bool has_root_;
  bool root_left_;
  std::size_t start_ = 0;
};

std::vector<std::string> component_texts(std::string_view path) {
  const PosixComponents parts = split(path);
  std::vector<std::string> out;
  if (parts.has_root) out.emplace_back("/");
  out.insert(out.end(), parts.names.begin(), parts.names.end());
  return out;
}

}  // namespace

std::optional<std::string> canonicalise_native(std::string_view path) {
  const std::string owned(path);
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(owned.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

ResolvedPath resolve_path(std::string_view text, const Canonicaliser& canonicalise) {
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(PathError::Empty);
  if (!trimmed.starts_with('/')) return std::unexpected(PathError::NotAbsolute);
  // No file name holds a NUL byte; a text with one would name a different,
  // shorter path to every C call that later opens it.
  if (trimmed.find('\0') != std::string_view::npos) return std::unexpected(PathError::NotFound);

  std::vector<std::string> current = split(trimmed).names;
  std::vector<std::string> removed;  // in reverse input order
  for (;;) {
    if (const auto canonical = canonicalise(join_absolute(current))) {
      std::string out = *canonical;
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        if (!out.ends_with('/')) out += '/';
        out += *it;
      }
      return text::utf8_lossy(out);
    }
    if (current.empty() || current.back() == "..") return std::unexpected(PathError::NotFound);
    removed.push_back(std::move(current.back()));
    current.pop_back();
  }
}

EntryResolver::~EntryResolver() {
  if (canonical_fd_ >= 0) ::close(canonical_fd_);
}

void EntryResolver::hold(std::string_view folder) {
  held_ = true;
  folder_ = folder;
  if (canonical_fd_ >= 0) ::close(canonical_fd_);
  canonical_fd_ = -1;
  canonical_ = canonicalise_native(join_absolute(split(folder).names));
  if (canonical_)
    canonical_fd_ = ::open(canonical_->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

ResolvedPath EntryResolver::resolve(std::string_view text) {
  // Only a plain absolute text whose last component is a name takes the short
  // cut; resolve_path would read anything else differently from a join.
  if (!text.starts_with('/') || text.find('\0') != std::string_view::npos ||
      text::trim_white_space_end(text).size() != text.size())
    return resolve_path(text);
  const std::size_t slash = text.rfind('/');
  const std::string_view name = text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return resolve_path(text);

  const std::string_view folder = text.substr(0, slash);
  if (!held_ || folder != folder_) hold(folder);
  if (canonical_fd_ < 0) return resolve_path(text);
  // realpath follows a link at the last name, and a missing name sends resolve_path
  // to its parent; both are left to it. A name that is there and no link is where
  // realpath would end: the canonical folder with the name appended.
  const std::string name_text(name);
  struct stat st{};
  if (::fstatat(canonical_fd_, name_text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
    return resolve_path(text);
  std::string path = *canonical_;
  if (!path.ends_with('/')) path += '/';
  path += name;
  return text::utf8_lossy(path);
}

bool is_within(std::string_view path, std::string_view root) {
  ComponentReader path_parts(path), root_parts(root);
  std::string_view path_part, root_part;
  while (root_parts.next(root_part))
    if (!path_parts.next(path_part) || path_part != root_part) return false;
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

std::optional<std::string> protected_reason(std::string_view path) {
  return protected_reason_of(lower_components(path), posix_protected_tables());
}
