// The settings back end chosen at start-up from the environment: memory only
// when no session bus can be found and the user chose no back end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "shell/settings_backend.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

// A listening unix socket at `path`, as a session bus daemon leaves it.
class BoundSocket {
 public:
  // The constructor checks bind with EXPECT, so a failure marks the test as failed but does not
  // stop it.
  explicit BoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the field into a zeroed address keeps the path
    // null-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Binding creates the socket file at the path. Closing the descriptor does not remove that
    // file, so the enclosing temp folder has to.
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
  }
  ~BoundSocket() { close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

 private:
  int fd_;
};

// A null argument removes its variable for the call and an empty string sets it to empty. The
// result is copied into a string before the three guards put the old environment back, because the
// pointer from getenv may not outlive that change. No value means that the variable is still
// unset.
std::optional<std::string> backend_after_start(const char* chosen, const char* bus_address, const char* runtime) {
  const ScopedEnv backend("GSETTINGS_BACKEND", chosen);
  const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus_address);
  const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime);
  keep_settings_in_memory_without_bus();
  const char* value = std::getenv("GSETTINGS_BACKEND");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(SettingsBackend, MemoryWhenNoBusCanBeFound) {
  const TempDir runtime;
  EXPECT_EQ(backend_after_start(nullptr, nullptr, runtime.str().c_str()), "memory");
  EXPECT_EQ(backend_after_start(nullptr, nullptr, nullptr), "memory");
  EXPECT_EQ(backend_after_start("", "", ""), "memory") << "empty values name nothing";

  // The name alone is not enough: a plain file called bus counts as no bus.
  std::ofstream(runtime.path() / "bus") << "not a socket";
  EXPECT_EQ(backend_after_start(nullptr, nullptr, runtime.str().c_str()), "memory");
}

TEST(SettingsBackend, LeftAloneWhenABusIsThere) {
  // Nothing needs to listen at this address; naming it is enough for the variable to stay unset.
  EXPECT_EQ(backend_after_start(nullptr, "unix:path=/run/user/1000/bus", nullptr), std::nullopt);

  const TempDir runtime;
  // Declared after the folder, so the socket is closed before the folder is removed.
  const BoundSocket bus((runtime.path() / "bus").string());
  EXPECT_EQ(backend_after_start(nullptr, nullptr, runtime.str().c_str()), std::nullopt);
}

TEST(SettingsBackend, TheUsersChoiceStands) {
  EXPECT_EQ(backend_after_start("dconf", nullptr, nullptr), "dconf");
  EXPECT_EQ(backend_after_start("keyfile", "unix:path=/run/user/1000/bus", nullptr), "keyfile");
}

}  // namespace
