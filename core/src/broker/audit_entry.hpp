#pragma once
// One activity-log record.
#include <string>

#include "broker/access.hpp"
#include "text/json.hpp"

struct AuditEntry {
  std::string at;
  std::string tool;
  Access access = Access::Read;
  std::string path;
  bool allowed = false;
  std::string reason;
};

// {"at","tool","access","path","allowed","reason"} in that order.
OrderedJson to_json(const AuditEntry& entry);
