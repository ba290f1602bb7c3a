#pragma once
// Where events to the page go. The layers below the application handle (the
// terminals, the service client) send through this and nothing more of it.
#include <string_view>

#include "text/json.hpp"

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;

  // Sends an event to every window; callable from any thread; failures are ignored.
  virtual void emit(std::string_view event, const OrderedJson& payload) = 0;
  // Terminal output of `alias` as it was read; by default one "pty://data" event
  // in base64. A shell may join consecutive output before it is encoded.
  virtual void emit_terminal_output(std::string_view alias, std::string_view bytes);
};
