/*
 * Copies sorted JSON into ordered form and turns either kind into text. to_ordered recurses
 * through objects and arrays, while dump_compact writes a value on one line. ascii_json works on
 * finished text and rewrites only bytes from 0x80 up, so quotes and existing escapes pass through
 * unchanged.
 */
#include "text/json.hpp"

#include <cstdint>

namespace text {

OrderedJson to_ordered(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      OrderedJson out = OrderedJson::object();
      for (const auto& [key, member] : value.items()) out[key] = to_ordered(member);
      return out;
    }
    case Json::value_t::array: {
      OrderedJson out = OrderedJson::array();
      for (const auto& member : value) out.push_back(to_ordered(member));
      return out;
    }
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      break;
  }
  // Null, discarded and binary values all end up as null.
  return nullptr;
}

std::string dump_compact(const OrderedJson& value) {
  // The default handler throws on invalid UTF-8; replace lets the dump finish.
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string ascii_json(std::string_view json) {
  std::string out;
  out.reserve(json.size() + json.size() / 4);
  const auto escape = [&](std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char digits[] = {'\\', 'u', kHex[unit >> 12], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
    out.append(digits, sizeof digits);
  };
  for (std::size_t i = 0; i < json.size();) {
    const auto lead = static_cast<unsigned char>(json[i]);
    if (lead < 0x80) {
      out += json[i++];
      continue;
    }
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t c = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    // Text cut off inside a character ends this loop early instead of reading past the end.
    for (std::size_t k = 1; k < length && i + k < json.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(json[i + k]) & 0x3Fu);
    i += length;
    if (c < 0x10000) {
      escape(c);
    } else {
      c -= 0x10000;
      escape(0xD800 + (c >> 10));
      escape(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

}  // namespace text
