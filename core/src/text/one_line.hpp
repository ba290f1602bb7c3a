#pragma once
// A path made safe to stand in a line of text that is read line by line.
#include <string>
#include <string_view>

namespace text {

// The path with every character that could end or split a line written as a
// visible escape: LF, CR and TAB as `\n`, `\r`, `\t`; the other C0 controls and
// U+007F as `\u00xx` (lowercase hex); U+2028 and U+2029 as `\u2028`, `\u2029`.
// Everything else, a backslash included, is kept byte for byte: a name that
// already reads `\n` stays on its line, so it cannot forge another one.
std::string one_line_path(std::string_view path);

}  // namespace text
