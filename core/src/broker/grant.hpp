#pragma once
// One approved folder.
#include <string>

#include "text/json.hpp"

struct Grant {
  std::string id;
  std::string root;
  bool read = false;
  bool write = false;
  bool exec = false;
  std::string created_at;
};

// {"id","root","read","write","exec","created_at"} in that order.
OrderedJson to_json(const Grant& grant);
