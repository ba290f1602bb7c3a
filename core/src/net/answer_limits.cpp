/*
 * Words a byte limit in whole units, MiB from 1 MiB up: 16u << 20 gives 16 MiB, 64u << 10 gives 64
 * KiB.
 */
#include "net/answer_limits.hpp"

#include <fmt/format.h>

std::string too_large_text(std::size_t limit) {
  return limit >= (1u << 20) ? fmt::format("응답이 {} MiB 를 넘습니다", limit >> 20)
                             : fmt::format("응답이 {} KiB 를 넘습니다", limit >> 10);
}
