#include "shell/settings_backend.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// An empty value names nothing, as if the variable were not set.
bool names_something(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Where a systemd user session puts the bus; GLib looks there when no address is given.
bool session_bus_socket_present() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code error;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace

void keep_settings_in_memory_without_bus() {
  if (names_something("GSETTINGS_BACKEND")) return;
  if (names_something("DBUS_SESSION_BUS_ADDRESS")) return;
  if (session_bus_socket_present()) return;
  setenv("GSETTINGS_BACKEND", "memory", 1);
}
