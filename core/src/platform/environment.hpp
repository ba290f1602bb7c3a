#pragma once
// The program's own environment variables.
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Every variable as (name, value), as the environment holds them at this moment.
std::vector<std::pair<std::string, std::string>> environment_variables();

}  // namespace platform
