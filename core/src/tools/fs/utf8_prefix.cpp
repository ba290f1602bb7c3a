/*
 * Checks the bytes character by character and returns the offset of the first one that is
 * malformed or cut off, or the full size.
 */
#include <cstdint>
#include <cstring>

#include "tools/fs/file_tools.hpp"

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // The mask tests each byte's top bit, so byte order does not matter.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::uint8_t c0 = at(i);
    if (c0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // Bounds for the second byte only; later ones are always 80 to BF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
      len = 2;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
      len = 3;
      if (c0 == 0xE0) lo = 0xA0;  // no overlong forms
      if (c0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
      len = 4;
      if (c0 == 0xF0) lo = 0x90;
      if (c0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return i;
    }
    // A character cut off by the end is dropped whole: 61 E2 82 gives 1.
    if (i + len > bytes.size()) return i;
    for (std::size_t k = 1; k < len; ++k) {
      const std::uint8_t c = at(i + k);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return i;
    }
    i += len;
  }
  return i;
}
