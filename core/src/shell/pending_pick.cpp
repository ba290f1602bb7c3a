/*
 * Passes one answer between two threads through an optional guarded by a mutex.
 */
#include "shell/pending_pick.hpp"

bool PendingPick::answer(FolderPickAnswer answer) {
  {
    std::lock_guard hold(lock_);
    if (answer_) return false;
    answer_ = std::move(answer);
  }
  // Notified after the lock is released, so the woken thread need not wait for it.
  answered_.notify_all();
  return true;
}

FolderPickAnswer PendingPick::wait() {
  std::unique_lock hold(lock_);
  // The condition also covers an answer given before wait() began, and spurious wake-ups.
  answered_.wait(hold, [this] { return answer_.has_value(); });
  return *answer_;
}
