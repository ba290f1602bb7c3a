#pragma once
#include <string>

namespace text {
// The current local time as "%Y-%m-%d %H:%M:%S" (no zone).
std::string now_text();
}  // namespace text
