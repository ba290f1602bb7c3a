#pragma once
// One folder-picker request between the task that waits and the window thread
// that answers: the first answer wins, later ones are dropped, so the waiting
// task gets exactly one answer.
#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/folder_pick.hpp"

class PendingPick {
 public:
  // True when this was the first answer.
  bool answer(FolderPickAnswer answer);
  // Blocks until an answer is there.
  FolderPickAnswer wait();

 private:
  std::mutex lock_;
  std::condition_variable answered_;
  std::optional<FolderPickAnswer> answer_;
};
