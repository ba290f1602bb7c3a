/*
 * Encodes and decodes base64 by moving bits through an integer. Base64Writer does all the
 * encoding: append() writes whole groups and keeps up to two bytes back, and finish() must follow
 * the last piece or those bytes are lost. base64_encode() is one append() and one finish();
 * base64_decode() works alone, with a reverse table made at compile time.
 */
#include "text/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace text {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotSymbol = 0xFF;

// The reverse of the alphabet, indexed by byte: 'A' gives 0, '/' gives 63, and bytes outside the
// alphabet give kNotSymbol, which no 6-bit value can equal.
constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotSymbol);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}
constexpr auto kValues = make_values();

std::string bad_symbol(std::string_view text, std::size_t at) {
  return fmt::format("올바른 base64 가 아닙니다: 위치 {} 의 바이트 0x{:02X} 는 쓸 수 없는 문자입니다.", at,
                     static_cast<unsigned char>(text[at]));
}

}  // namespace

namespace {

// Writes whole groups of three from `in` at `o`; answers where it stopped writing.
char* encode_groups(const unsigned char* in, std::size_t groups, char* o) {
  for (std::size_t g = 0; g < groups; ++g, in += 3) {
    // Three bytes make 24 bits, cut into four symbols of 6. "Man" is 0x4D616E, which gives 19, 22,
    // 5, 46 and so "TWFu".
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  return o;
}

}  // namespace

void Base64Writer::append(std::string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  // Counts the held bytes too. With 2 held and 5 new there are 2 groups: the first takes 1 new
  // byte, the second takes 3, and 1 is held again.
  const std::size_t groups = (held_count_ + size) / 3;
  // Fewer than three bytes in total, so they fit into held_.
  if (groups == 0) {
    for (std::size_t i = 0; i < size; ++i) held_[held_count_++] = in[i];
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + groups * 4);
  char* o = out.data() + start;
  if (held_count_ > 0) {
    // At least one group is due, so the piece is long enough to fill the places the held bytes
    // leave open.
    unsigned char first[3] = {held_[0], held_[1], 0};
    const std::size_t taken = 3 - held_count_;
    for (std::size_t i = 0; i < taken; ++i) first[held_count_ + i] = in[i];
    o = encode_groups(first, 1, o);
    in += taken;
    size -= taken;
    held_count_ = 0;
  }
  const std::size_t whole = size / 3;
  encode_groups(in, whole, o);
  for (std::size_t i = whole * 3; i < size; ++i) held_[held_count_++] = in[i];
}

void Base64Writer::finish(std::string& out) {
  if (held_count_ == 0) return;
  // Missing bytes count as zero bits. A lone "M" gives 0x4D0000, symbols 19 and 16, and so "TQ==";
  // "Ma" gives "TWE=".
  const std::uint32_t v = (std::uint32_t{held_[0]} << 16) | (held_count_ == 2 ? std::uint32_t{held_[1]} << 8 : 0);
  const char last[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63],
                        held_count_ == 2 ? kAlphabet[(v >> 6) & 63] : '=', '='};
  out.append(last, sizeof last);
  held_count_ = 0;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  Base64Writer writer;
  writer.append(out, bytes);
  writer.finish(out);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return fail(fmt::format("올바른 base64 가 아닙니다: 길이 {} 는 4 의 배수가 아닙니다.", text.size()));
  std::size_t padding = 0;
  // The length is a multiple of four here, so a text that is not empty has a character before its
  // last. At most two "=" are taken off; a third, as in "A===", stays among the symbols and is
  // refused in the loop.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t symbols = text.size() - padding;

  std::string out;
  out.reserve(text.size() / 4 * 3);
  // Old bits run out at the top of `acc` without harm, since only the lowest 12 at most are still
  // read.
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    const std::uint8_t v = kValues[static_cast<unsigned char>(text[i])];
    if (v == kNotSymbol) {
      if (text[i] == '=') return fail(fmt::format("올바른 base64 가 아닙니다: 위치 {} 의 패딩이 맞지 않습니다.", i));
      return fail(bad_symbol(text, i));
    }
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // What is left over must be zero, so that each byte string has just one encoding. "TQ==" leaves
  // four zero bits; "TR==" would decode to the same byte but leaves a 1 and is refused. With no
  // bits left the mask is 0, so empty text passes.
  if ((acc & ((1u << bits) - 1)) != 0)
    return fail(fmt::format("올바른 base64 가 아닙니다: 위치 {} 의 문자에 쓰지 않는 비트가 남아 있습니다.", symbols - 1));
  return out;
}

}  // namespace text
