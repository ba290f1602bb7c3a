#pragma once
// A folder of this program's own for sockets, where no other user can reach.
#include <filesystem>
#include <optional>
#include <string_view>

#include "result.hpp"

namespace platform {

// `name` in the user's runtime folder (XDG_RUNTIME_DIR when it is an absolute
// path), else "{name}-{uid}" in /tmp; made with mode 0700 when missing. A
// folder that is a link, not the user's own or open to group or others is
// refused, never repaired.
Result<std::filesystem::path> private_runtime_folder(std::string_view name);

// The same folder when it is there and passes the same checks; never made.
std::optional<std::filesystem::path> existing_private_runtime_folder(std::string_view name);

}  // namespace platform
