#pragma once
// Replaces a file's whole content so that a crash, a kill or a full disk at any
// moment leaves its name with either the old content or the new, never a cut
// or empty file: the bytes go into a new file beside it, which is synced and
// then renamed over the name.
#include <sys/types.h>

#include <expected>
#include <string_view>

#include "platform/posix/running_writes.hpp"

namespace platform {

// Writes `bytes` to "<name>." and six letters or digits (the name's tail is cut
// when it would be too long) in the folder held by `folder` (an O_PATH
// descriptor will do), created there exclusively without following a link;
// syncs it and renames it over `name` in the same folder. An existing regular
// file keeps its permission bits; a new one is made with `new_file_mode` under
// the umask. On failure `name` is untouched and the new file removed; only a
// process killed meanwhile leaves it behind. The error is the errno of the step
// that failed, or ECANCELED when `writes` is closing: a write is not begun then,
// and one the close gave up waiting for loses its new file.
std::expected<void, int> replace_file_at(int folder, std::string_view name, std::string_view bytes,
                                         mode_t new_file_mode = 0666, RunningWrites& writes = running_writes());

}  // namespace platform
