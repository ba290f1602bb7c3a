#pragma once
// The process that serves a Unix socket, found through the socket itself (the
// kernel names the listener to whoever connects), so no program has to be run
// to reach it and no pid has to be trusted from elsewhere.
#include <chrono>
#include <filesystem>

#include "result.hpp"

namespace platform {

// Ends the user's own process listening on `socket` (SIGTERM, then SIGKILL when
// it still listens after `patience`) and removes the socket file once nothing
// listens there: at once when nothing did. After at most twice `patience`,
// a process that still listens is an error and the socket stays.
Result<void> end_socket_server(const std::filesystem::path& socket, std::chrono::milliseconds patience);

}  // namespace platform
