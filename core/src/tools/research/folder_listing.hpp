#pragma once
// One folder of the research scan's walk, listed: opened exactly where it was
// found (relative to its parent held open, or walked from "/"), its entries
// sorted into the files of searched kinds and the folders worth walking, and
// kept open for reading those files and opening those folders.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/fs/file_system.hpp"

// A folder whose turn has not come: its resolved path, how deep it lies below
// its root, and the parent it is opened in (none: walked from "/").
struct WaitingFolder {
  std::string path;
  std::uint64_t level = 0;
  std::shared_ptr<const fs_io::HeldFolder> parent;
};

// A file of a listed folder read before the reader came to it.
struct FileReadAhead {
  enum class Outcome { NotTried, Refused, Unread, Read } outcome = Outcome::NotTried;
  fs_io::ReadBuffer bytes;  // when read
};

// A listed folder: its files are read relative to `folder`, held open.
struct ListedFolder {
  std::string path;
  std::uint64_t level = 0;
  std::shared_ptr<const fs_io::HeldFolder> folder;
  std::vector<fs_io::FolderItem> files;  // of searched kinds, in the system's order
  std::vector<FileReadAhead> read_ahead;  // one for each file when files are read ahead
};

struct FolderListing {
  ListedFolder listed;
  std::vector<std::string> folder_names;  // not skipped, in the system's order
};

// Lists `waiting` (its parent is let go); none when it cannot be opened.
// `lower_name` is scratch space kept across calls.
std::optional<FolderListing> list_waiting_folder(WaitingFolder waiting, std::string& lower_name);
