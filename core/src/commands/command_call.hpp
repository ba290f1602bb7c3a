#pragma once
// One command call from the page, and the decoders for its arguments.
// Each decoder fails with the shell's own text naming the key and the command:
// the missing-key text only when the key is absent; null or a wrong value gets
// the invalid-arguments text with the decoder's description.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "result.hpp"
#include "text/json.hpp"

class App;
class PtyState;

// A command's answer: a JSON value, or the error text the page's call fails with.
using Reply = Result<OrderedJson>;

struct CommandCall {
  AppHandle& handle;
  const Json& args;
  std::string_view command;

  Result<App*> app() const;
  Result<PtyState*> pty() const;

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint16_t> u16(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
};
