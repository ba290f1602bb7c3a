#pragma once
// The payloads of the terminal events, here so that the shell can build them
// without reaching into the terminal tools.
#include <cstdint>
#include <string>

#include "text/json.hpp"

// The payload of "pty://data": one read of output in base64.
struct PtyData {
  std::string alias;
  std::string b64;
};
// The payload of "pty://exit": the program's exit code.
struct PtyExit {
  std::string alias;
  std::uint32_t code = 0;
};

// {"alias","b64"}
inline OrderedJson to_json(const PtyData& data) {
  OrderedJson out = OrderedJson::object();
  out["alias"] = data.alias;
  out["b64"] = data.b64;
  return out;
}
// {"alias","code"}
inline OrderedJson to_json(const PtyExit& exit) {
  OrderedJson out = OrderedJson::object();
  out["alias"] = exit.alias;
  out["code"] = exit.code;
  return out;
}
