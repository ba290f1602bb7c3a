#pragma once
// The broker's answer for one path and one access.
#include <optional>
#include <string>

#include "broker/access.hpp"
#include "text/json.hpp"

struct Decision {
  bool allowed = false;
  std::string path;
  Access access = Access::Read;
  std::string reason;
  std::optional<std::string> grant_id;
};

// {"allowed","path","access","reason","grant_id"} in that order; grant_id null when none.
OrderedJson to_json(const Decision& decision);
