// resolve_path on a real folder: paths typed below a scratch folder holding a
// folder, a file, a Korean name, a name that is not UTF-8, and relative,
// absolute, dangling and looping links. Whenever realpath(3) resolves the typed
// path, resolve_path answers the same text (or refuses it when it is not
// UTF-8); whatever it answers is an absolute path of plain names (no empty, "."
// or ".." name), UTF-8, and inside the scratch folder.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "broker/path_rules.hpp"
#include "fuzz_check.hpp"
#include "text/unicode.hpp"

namespace fs = std::filesystem;

namespace {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "kelmo-resolve-fuzz-XXXXXX").string();
    fuzz::require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    char real[PATH_MAX];
    fuzz::require(::realpath(pattern.c_str(), real) != nullptr, "the scratch folder has a real path");
    root_ = real;
    const fs::path r = root_;
    fs::create_directories(r / "a" / "b");
    fs::create_directories(r / "폴더");
    std::ofstream(r / "a" / "f") << "x";
    std::ofstream(r / "\xFF") << "x";
    // Every link leads at most two names deep and never up, so a typed path
    // that stays below the folder by its names also stays there once resolved.
    fs::create_symlink("a", r / "la");
    fs::create_symlink(r / "a" / "b", r / "abs");
    fs::create_symlink("a/f", r / "lf");
    fs::create_symlink("missing", r / "dangling");
    fs::create_symlink("loop", r / "loop");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// True when the names, read as typed, never climb above where they start.
bool stays_below(std::string_view names) {
  int depth = 0;
  for (std::size_t from = 0; from <= names.size();) {
    const std::size_t end = std::min(names.find('/', from), names.size());
    const std::string_view name = names.substr(from, end - from);
    if (name == "..") {
      if (--depth < 0) return false;
    } else if (!name.empty() && name != ".") {
      ++depth;
    }
    from = end + 1;
  }
  return true;
}

bool plain_absolute(std::string_view path) {
  if (path == "/") return true;
  if (!path.starts_with('/') || path.ends_with('/')) return false;
  for (std::size_t from = 1; from <= path.size();) {
    const std::size_t end = std::min(path.find('/', from), path.size());
    const std::string_view name = path.substr(from, end - from);
    if (name.empty() || name == "." || name == "..") return false;
    from = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  const std::string typed = scratch.root() + "/" + std::string(fuzz::bytes(data, size));
  // resolve_path trims the text first: the names it then reads must stay below.
  const std::string trimmed(text::trim_white_space(typed));
  if (!stays_below(std::string_view(trimmed).substr(scratch.root().size())) || trimmed.find('\0') != std::string::npos)
    return 0;

  const auto resolved = resolve_path(typed);
  if (resolved) {
    fuzz::require(plain_absolute(*resolved), "the answer is absolute and its names are plain");
    fuzz::require(text::is_valid_utf8(*resolved), "the answer is UTF-8");
    fuzz::require(is_within(*resolved, scratch.root()), "the answer stays inside the folder");
  }

  if (trimmed.size() > PATH_ARGUMENT_MAX) return 0;
  char real[PATH_MAX];
  if (::realpath(trimmed.c_str(), real) != nullptr) {
    if (text::is_valid_utf8(real))
      fuzz::require(resolved && *resolved == real, "answers what realpath answers");
    else
      fuzz::require(!resolved, "refuses a real path that is not UTF-8");
  }
  return 0;
}
