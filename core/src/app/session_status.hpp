#pragma once
#include <optional>
#include <string>

#include "text/json.hpp"

class App;

struct SessionStatus {
  bool ok = false;
  std::string reason;
  std::optional<std::string> who;
};

// {"ok","reason","who"} in that order; who null when none.
OrderedJson to_json(const SessionStatus& status);

// The session flag, its text and the signed-in account, copied out of `app`.
SessionStatus session_status(App& app);
