#pragma once
// The data folder's own files (grants.json, audit.jsonl) as the broker opens
// them, so that nothing the folder holds can stop the start or redirect a write:
// the file's name is never followed when it is a link, opening never waits (a
// named pipe, a device), only a regular file is used, and reading stops at a bound.
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.hpp"

// grants.json is read only up to this size; a longer one is unreadable.
inline constexpr std::size_t GRANTS_FILE_MAX = std::size_t{16} << 20;

// What stands in the way of a state file: no entry of that name at all (or no
// folder), an open that the system refused for want of permission, or an entry
// that cannot be used (a link, a folder, a pipe, a device, too long, a failed read...).
enum class StateFileError { Missing, Refused, Unusable };

// Opens `file` with `flags` | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC (its
// last name is never followed; the data folder's own path is), and keeps it only
// when fstat says regular file.
std::expected<platform::UniqueFd, StateFileError> open_state_file(const std::filesystem::path& file, int flags,
                                                                   mode_t create_mode = 0644);

// The whole content of an open file when it holds at most `max` bytes; none when
// it holds more or a read fails. Never reads more than `max` + 1 bytes.
std::optional<std::string> read_bounded(int fd, std::size_t max);

// open_state_file for reading, then read_bounded.
std::expected<std::string, StateFileError> read_state_file(const std::filesystem::path& file, std::size_t max);

// True when `entry` is a temporary name that the replacement of the file `name`
// makes beside it: `name`, ".", then exactly six characters of [A-Za-z0-9].
bool is_replacement_temp_name(std::string_view entry, std::string_view name);

// Removes every entry of `folder` whose name is a replacement temporary of `name`
// and that is not a folder. Failures are ignored.
void remove_replacement_temps(const std::filesystem::path& folder, std::string_view name);

// How many names set_aside tries: `aside`, then `aside`.1 up to `aside`.999.
inline constexpr int ASIDE_NAMES = 1000;

// Renames `folder`/`name` to the first of `aside`, `aside`.1, `aside`.2 … that no
// entry holds, never replacing one, so every earlier copy stays. True when it was
// moved or there is no `name` any more; false when it failed or every name is taken.
bool set_aside(const std::filesystem::path& folder, const std::string& name, const std::string& aside);
