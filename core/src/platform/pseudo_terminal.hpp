#pragma once
// A pseudo-terminal with a program started on its child's side. One
// implementation per OS (posix/ now); every operation fails with an error text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"

namespace platform {

struct TermSize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

// A reader of the terminal's output. read() waits until output is there and
// answers how many bytes it put into `buffer`; 0 at the end of the output and
// once the terminal has been hung up.
class PtyReader {
 public:
  virtual ~PtyReader() = default;
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

// The terminal's input, for one writing thread.
class PtyWriter {
 public:
  virtual ~PtyWriter() = default;
  // Writes what the terminal takes of `bytes` (never empty), waiting until it
  // takes something: how many bytes it took; 0 once interrupt() was called or
  // the terminal was hung up, so that the wait never outlasts the session.
  virtual Result<std::size_t> write_some(std::string_view bytes) = 0;
  // Ends the wait of write_some, now and for every later call; from any thread.
  virtual void interrupt() = 0;
};

// A started program. Dropping it without wait() releases it without waiting.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Waits for the program to end: its exit code (128 + the signal number when a
  // signal ended it), or an error text when the wait itself fails.
  virtual Result<std::uint32_t> wait() = 0;
};

// The controlling side. Closing it (with every writer) closes the terminal.
class PtyMaster {
 public:
  virtual ~PtyMaster() = default;
  virtual Result<void> resize(TermSize size) = 0;
  // A further reader of the output, independent of this handle's lifetime.
  virtual Result<std::unique_ptr<PtyReader>> open_reader() = 0;
  // The input writer; only the first call succeeds.
  virtual Result<std::unique_ptr<PtyWriter>> take_writer() = 0;
  // Ends the programs still attached to the terminal (one SIGHUP each to its
  // session, its foreground group and every other program holding it as a
  // standard stream, as jobs left behind by an ended shell do) and the waits of
  // its readers and writer. Only for tearing down.
  virtual void hang_up() = 0;
};

// The child's side, handed to start_program and released right after.
class PtyChildSide {
 public:
  virtual ~PtyChildSide() = default;
};

struct PtyPair {
  std::unique_ptr<PtyMaster> master;
  std::unique_ptr<PtyChildSide> child_side;
};

struct ProgramStart {
  std::string program;  // a bare name is looked up on the search path
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> environment;  // complete, nothing inherited
  // A descriptor of the working folder held open; when set, the program enters
  // the folder through it and `cwd` is only its name.
  int cwd_folder = -1;
};

Result<PtyPair> open_pty(TermSize size);
// Starts the program with the terminal as its controlling terminal and standard streams.
Result<std::unique_ptr<ChildProcess>> start_program(PtyChildSide& child_side, const ProgramStart& start);

}  // namespace platform
