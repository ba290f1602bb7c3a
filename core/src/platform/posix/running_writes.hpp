#pragma once
// The whole-file replacements under way in the process, so that an orderly close
// of the program can let them finish and take back the new files of those that do
// not: the target keeps its old content or gets the new one whole, and only a kill
// leaves a new file beside it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// How long the close of the program lets the writes under way finish.
inline constexpr std::chrono::seconds RUNNING_WRITES_PATIENCE{3};

class RunningWrites {
 public:
  // One write's place, from before its new file exists to its end (its destruction).
  class Write {
   public:
    Write(RunningWrites& writes, std::uint64_t id) : writes_(&writes), id_(id) {}
    Write(Write&& other) noexcept;
    Write& operator=(Write&&) = delete;
    ~Write();

    // The new file `name` now exists in the folder held by `folder` (which stays
    // open while the write runs). False when the close has given up waiting
    // meanwhile: the writer removes the file itself and stops.
    bool new_file_made(int folder, std::string name);
    // The new file no longer has its own name: renamed into place, or removed.
    void new_file_gone();
    // The close gave up waiting, and removed the new file if it had been made.
    bool given_up() const;

   private:
    RunningWrites* writes_;
    std::uint64_t id_;
  };

  // A place for a new write; none once the close has begun.
  std::optional<Write> begin();

  // Takes no new write, waits until those under way have ended or `patience` has
  // passed, then removes the new files of those still running (their targets keep
  // the old content). True when every write ended by itself. A write whose new file
  // is still being created then removes it as soon as the creation returns; it is
  // left only when the disk does not answer the creation before the process ends.
  bool close(std::chrono::steady_clock::duration patience);

 private:
  struct Running {
    int folder = -1;
    std::string new_file;  // empty while there is none under its own name
  };

  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::map<std::uint64_t, Running> running_;
  std::uint64_t next_id_ = 0;
  bool closing_ = false;
  bool given_up_ = false;
};

// The process's own, to which replace_file_at reports.
RunningWrites& running_writes();

}  // namespace platform
