/*
 * Copies the process environment into owned name and value pairs.
 */
#include "platform/environment.hpp"

#include <cstring>

extern char** environ;

namespace platform {

std::vector<std::pair<std::string, std::string>> environment_variables() {
  std::vector<std::pair<std::string, std::string>> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    // Entries without "=" are skipped; the first "=" splits, so "A=b=c" gives "A" and "b=c".
    if (!eq) continue;
    out.emplace_back(std::string(*entry, static_cast<std::size_t>(eq - *entry)), std::string(eq + 1));
  }
  return out;
}

}  // namespace platform
