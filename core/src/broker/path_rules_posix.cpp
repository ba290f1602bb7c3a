// The native path grammar on POSIX: an absolute path starts with "/", there is no
// prefix, "/" is the only separator and the root is written "/".
//
// Canonical form is the longest existing prefix with every link read, as
// realpath(3) gives it: ".." is taken after following links (physically), as the
// kernel does when it opens the typed path; the Windows rule of cancelling
// "link\.." lexically is not applied here, so the path the broker decides on is
// the one the system would open. The result is kept as bytes: the file tools open
// exactly these bytes without following any link (platform/posix/no_follow_walk).
// Names are compared exactly: Linux file systems are case-sensitive, and folding
// case would let a grant of /home/me/work cover the distinct /home/me/WORK.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "platform/posix/no_follow_walk.hpp"
#include "platform/posix/unique_fd.hpp"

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

namespace {

constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the kernel follows in one lookup before it gives up.
constexpr int kMaxLinks = 40;

using platform::open_at;

// The canonical form of a path, built one name at a time from descriptors, so
// each name costs a few system calls whatever the path's length. Links are read
// and walked like the kernel walks them; ".." after a link leaves what the link
// led to.
class CanonicalWalk {
 public:
  enum class Step {
    Ok,
    Missing,     // the name is not there (or cannot be looked up): the spot where the typed names begin
    Unreadable,  // the name is there but its canonical form cannot be had
  };

  CanonicalWalk() : folder_(open_at(AT_FDCWD, "/", kFolderStep)) {}

  bool started() const { return folder_.valid(); }
  std::string text() const { return text_.empty() ? "/" : text_; }

  // One name as typed. A link that leads nowhere leaves the walk where it was.
  Step enter_typed(const std::string& name) {
    if (name == ".." || !is_link(name)) return enter(name);
    CanonicalWalk before = copy();
    if (!before.started()) return Step::Unreadable;
    const Step step = enter(name);
    if (step == Step::Ok) return step;
    *this = std::move(before);
    if (step == Step::Unreadable) return step;
    // realpath gives up on a link it cannot read to the end, yet the kernel may
    // still open it (the links under /proc/<pid>/fd name pipes and deleted files
    // this way): only a link that truly leads nowhere counts as missing.
    struct stat st{};
    return ::fstatat(folder_.get(), name.c_str(), &st, 0) == 0 ? Step::Unreadable : Step::Missing;
  }

 private:
  CanonicalWalk(platform::UniqueFd folder, std::string text, bool at_folder, int links)
      : folder_(std::move(folder)), text_(std::move(text)), at_folder_(at_folder), links_(links) {}

  CanonicalWalk copy() const {
    return CanonicalWalk(platform::UniqueFd(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0)), text_, at_folder_, links_);
  }

  bool is_link(const std::string& name) const {
    struct stat st{};
    return at_folder_ && ::fstatat(folder_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  }

  Step enter(const std::string& name) {
    if (!at_folder_) return Step::Missing;  // below a file
    if (name == "..") return leave();
    struct stat st{};
    if (::fstatat(folder_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Step::Missing;
    if (S_ISLNK(st.st_mode)) return follow(name);
    if (S_ISDIR(st.st_mode)) {
      platform::UniqueFd next(open_at(folder_.get(), name.c_str(), kFolderStep));
      if (!next.valid()) return Step::Unreadable;
      folder_ = std::move(next);
    } else {
      at_folder_ = false;
    }
    text_ += '/';
    text_ += name;
    return Step::Ok;
  }

  Step leave() {
    if (text_.empty()) return Step::Ok;  // ".." at the root stays there
    platform::UniqueFd parent(open_at(folder_.get(), "..", kFolderStep));
    if (!parent.valid()) return Step::Unreadable;
    folder_ = std::move(parent);
    text_.resize(text_.rfind('/'));
    return Step::Ok;
  }

  Step follow(const std::string& name) {
    if (++links_ > kMaxLinks) return Step::Unreadable;
    std::string target(4096, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(folder_.get(), name.c_str(), target.data(), target.size());
      if (n < 0) return Step::Missing;
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) return Step::Missing;
    if (target.starts_with('/')) {
      platform::UniqueFd root(open_at(AT_FDCWD, "/", kFolderStep));
      if (!root.valid()) return Step::Unreadable;
      folder_ = std::move(root);
      text_.clear();
    }
    for (const std::string& part : split(target).names) {
      if (part == ".") continue;
      if (const Step step = enter(part); step != Step::Ok) return step;
    }
    return Step::Ok;
  }

  platform::UniqueFd folder_;
  std::string text_;  // "" for the root; else "/name" per name
  bool at_folder_ = true;
  int links_ = 0;
};

}  // namespace

ResolvedPath resolve_path(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(PathError::Empty);
  if (!trimmed.starts_with('/')) return std::unexpected(PathError::NotAbsolute);
  // No file name holds a NUL byte; a text with one would name a different,
  // shorter path to every C call that later opens it. Nor can the system take a
  // longer path than PATH_ARGUMENT_MAX in one call.
  if (trimmed.find('\0') != std::string_view::npos || trimmed.size() > PATH_ARGUMENT_MAX)
    return std::unexpected(PathError::NotFound);

  const std::vector<std::string> names = split(trimmed).names;
  CanonicalWalk walk;
  if (!walk.started()) return std::unexpected(PathError::NotFound);
  std::size_t typed_from = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto step = walk.enter_typed(names[i]);
    if (step == CanonicalWalk::Step::Unreadable) return std::unexpected(PathError::NotFound);
    if (step == CanonicalWalk::Step::Missing) {
      typed_from = i;
      break;
    }
  }
  // The names from the first missing one on are appended as typed; a ".." among
  // them cannot be placed, since what it would leave does not exist.
  std::string out = walk.text();
  for (std::size_t i = typed_from; i < names.size(); ++i) {
    if (names[i] == "..") return std::unexpected(PathError::NotFound);
    if (!out.ends_with('/')) out += '/';
    out += names[i];
  }
  // The decision and every later open use these very bytes, so a name that is
  // not valid UTF-8 cannot be shown as the text it was decided on: refused.
  if (!text::is_valid_utf8(out)) return std::unexpected(PathError::NotFound);
  return out;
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
  if (!text::is_ascii(path))
    return protected_reason_of(lower_components(path), posix_protected_tables());
  // An ASCII path, the common case and asked for every file a scan reads: one
  // lowered copy, its components viewed in place, in buffers kept per thread.
  thread_local std::string lowered;
  thread_local std::vector<std::string_view> components;
  lowered.assign(path);
  text::lower_ascii_letters(lowered);
  components.clear();
  ComponentReader reader(lowered);
  for (std::string_view part; reader.next(part);) components.push_back(part);
  return protected_reason_of(components, posix_protected_tables());
}
