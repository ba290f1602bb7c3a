#pragma once
#include <string>

// "404 Not Found": the code, a space and its registered reason phrase, or
// "<unknown status code>" for a code without one.
std::string status_text(long code);
