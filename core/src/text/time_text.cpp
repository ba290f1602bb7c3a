/*
 * Formats the clock through localtime_r, which fills a local struct, so concurrent calls share no
 * buffer.
 */
#include "text/time_text.hpp"

#include <ctime>

namespace text {

std::string now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buf, n);
}

}  // namespace text
