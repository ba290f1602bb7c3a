#pragma once
// The raw entries of one open folder in the system's order, "." and ".."
// included. Linux reads them with getdents64(2) straight into the reader's own
// buffer, sparing what fdopendir(3) checks again of a folder just opened as one;
// other systems use readdir(3).
#include <memory>
#include <optional>

#include "platform/posix/unique_fd.hpp"
#include "result.hpp"

namespace fs_io {

struct FolderEntry {
  const char* name;    // NUL-terminated; valid until the next call
  unsigned char type;  // d_type: DT_UNKNOWN when the file system does not tell
};

class FolderEntries {
 public:
  // Takes over `fd`, a folder opened with O_DIRECTORY.
  static Result<FolderEntries> adopt(platform::UniqueFd fd);
  FolderEntries(FolderEntries&&) noexcept;
  FolderEntries& operator=(FolderEntries&&) noexcept;
  ~FolderEntries();

  int fd() const;
  // The open folder, taken from the reader, which is left with none.
  platform::UniqueFd release() &&;
  // The next entry; none at the end, or when reading fails for good.
  std::optional<FolderEntry> next();

 private:
  struct State;
  explicit FolderEntries(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace fs_io
