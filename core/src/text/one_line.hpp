#pragma once
// A path made safe to stand in a line of text that is read line by line.
#include <string>
#include <string_view>

namespace text {

// The path with every character that could end or split a line, or turn the
// order of its letters around, written as a visible escape: LF, CR and TAB as
// `\n`, `\r`, `\t`; the other C0 controls, U+007F and the C1 controls
// (U+0080 to U+009F, NEL among them) as `\u00xx`; U+2028 and U+2029; and the
// bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E and U+2066
// to U+2069 as `\uxxxx` (hex always lowercase). Everything else, a backslash
// included, is kept byte for byte: a name that already reads `\n` stays on its
// line, so it cannot forge another one, and Windows paths keep their form.
// Bytes that are not valid UTF-8 are kept as they are.
std::string one_line_path(std::string_view path);

}  // namespace text
