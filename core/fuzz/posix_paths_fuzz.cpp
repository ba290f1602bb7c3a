// The POSIX path comparisons: is_within holds exactly when the root's components
// (the root "/" and its names, empty and "." names dropped) begin the path's, so
// no path counts as inside a root it is not below; containment carries over to the
// lower-cased components the protection check reads; that check cannot be dodged
// by ASCII letter case, covers everything below a protected folder, and writes
// its reason as UTF-8.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "broker/path_rules.hpp"
#include "fuzz_check.hpp"
#include "text/unicode.hpp"

namespace {

// The components as a plain split finds them: "/" for a rooted path, then each
// name but empty ones and "." (a relative path keeps a leading ".").
std::vector<std::string> plain_components(std::string_view path) {
  std::vector<std::string> out;
  const bool rooted = path.starts_with('/');
  if (rooted) out.emplace_back("/");
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = std::min(path.find('/', from), path.size());
    const std::string_view name = path.substr(from, end - from);
    if (!name.empty() && (name != "." || (!rooted && from == 0))) out.emplace_back(name);
    if (end == path.size()) break;
    from = end + 1;
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

template <class T>
bool begins_with(const std::vector<T>& whole, const std::vector<T>& start) {
  return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [path, root] = fuzz::split_once(fuzz::bytes(data, size), '\n');

  const auto path_parts = plain_components(path), root_parts = plain_components(root);
  const bool below = begins_with(path_parts, root_parts);
  fuzz::require(is_within(path, root) == below, "within exactly when the root's components begin the path's");
  fuzz::require(is_within(path, path), "a path is within itself");

  const auto lower_path = lower_components(path);
  fuzz::require(lower_path.size() == path_parts.size(), "lower-casing keeps every component");
  if (below)
    fuzz::require(begins_with(lower_path, lower_components(root)),
                  "containment holds for the lower-cased components");
  const auto names = lower_names_below_root(path);
  fuzz::require(std::ranges::equal(names, std::span(lower_path).subspan(path.starts_with('/') ? 1 : 0)),
                "the names below the root are the components after it");

  const auto reason = protected_reason(path);
  fuzz::require(reason == protected_reason(ascii_upper(path)), "letter case does not change protection");
  if (reason) fuzz::require(text::is_valid_utf8(*reason), "the reason is UTF-8");
  // "x" meets no file-name rule, so a reason for folder/x comes from the folder
  // and must hold for everything below it.
  const std::string folder_x = std::string(path) + "/x";
  if (protected_reason(folder_x))
    fuzz::require(protected_reason(folder_x + "/" + std::string(root)).has_value(), "below a protected folder is protected");
  return 0;
}
