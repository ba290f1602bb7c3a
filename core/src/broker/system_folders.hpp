#pragma once
// Folders that are never approved: a whole disk, the system's own folders, and
// on Linux the kernel's file systems (/proc, /sys, /dev) at any depth.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Refused as the only name below the root of a drive or share.
extern const std::array<std::string_view, 10> SYSTEM_DIR_NAMES;

// The names below the root of an absolute path, with "." dropped and ".."
// taking away the name before it.
std::vector<std::string> lexical_names(std::string_view path);

// Why a folder with these names below the root cannot be approved as a whole
// disk or a system folder, or none. Names compare lower-cased.
std::optional<std::string> system_folder_reason(const std::vector<std::string>& names);
