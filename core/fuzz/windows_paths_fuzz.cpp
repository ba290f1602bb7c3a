// The Windows path grammar as text: lexical normalisation of an absolute path is
// idempotent, keeps it absolute with no "." or ".." names left (verbatim paths
// aside, which it leaves as typed), and never climbs above the path's own prefix
// and root. Dropping the verbatim marker happens only where the path is already
// in its lexical form, so the marker changed nothing. Platform text comes out as
// UTF-8, unchanged when it was UTF-8. Protection cannot be dodged by letter case.
#include <string>

#include "broker/path_rules_windows.hpp"
#include "fuzz_check.hpp"
#include "text/unicode.hpp"

namespace wp = windows_paths;

namespace {

bool is_verbatim(wp::PrefixKind kind) {
  return kind == wp::PrefixKind::Verbatim || kind == wp::PrefixKind::VerbatimDisk ||
         kind == wp::PrefixKind::VerbatimUnc;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

void check_normalisation(std::string_view path) {
  const wp::Components parts = wp::split(path);
  if (!wp::is_absolute(parts)) return;
  const std::string once = wp::lexical_normalise(path);
  fuzz::require(wp::lexical_normalise(once) == once, "normalising twice changes nothing");
  const wp::Components normal = wp::split(once);
  fuzz::require(wp::is_absolute(normal), "an absolute path stays absolute");
  if (is_verbatim(parts.kind)) {
    fuzz::require(once == path, "a verbatim path is left as typed");
    return;
  }
  for (const auto& name : normal.names)
    fuzz::require(name != "." && name != "..", "no \".\" or \"..\" name is left");
  const std::string top = wp::lexical_normalise(parts.prefix + "\\");
  fuzz::require(wp::is_within(once, top), "normalising never climbs above the prefix and root");
}

void check_verbatim_marker(std::string_view final_path) {
  const std::string simple = wp::simplify_verbatim(final_path);
  if (simple == final_path) return;
  fuzz::require(final_path.starts_with("\\\\?\\") && simple == final_path.substr(4), "only the marker is dropped");
  fuzz::require(wp::lexical_normalise(simple) == simple, "the marker is dropped only from a path in lexical form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);
  check_normalisation(input);
  check_verbatim_marker(input);

  const std::string shown = wp::text_form(input);
  fuzz::require(text::is_valid_utf8(shown), "platform text is shown as UTF-8");
  if (text::is_valid_utf8(input)) fuzz::require(shown == input, "UTF-8 text is shown unchanged");

  fuzz::require(wp::protected_reason(input) == wp::protected_reason(ascii_upper(input)),
                "letter case does not change protection");
  return 0;
}
