#pragma once
// What a command body reaches through the shell: the managed states, the event
// emitter, the folder picker and the task runtime. The window shell implements
// it over GTK; tests implement it with a recorder.
#include <functional>
#include <string_view>

#include "app/folder_pick.hpp"
#include "text/json.hpp"

class App;
class PtyState;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Null until start-up has handed the state over.
  virtual App* app() = 0;
  virtual PtyState* pty() = 0;

  // Sends an event to every window; callable from any thread; failures are ignored.
  virtual void emit(std::string_view event, const OrderedJson& payload) = 0;
  // Terminal output of `alias` as it was read; by default one "pty://data" event
  // in base64. A shell may join consecutive output before it is encoded.
  virtual void emit_terminal_output(std::string_view alias, std::string_view bytes);

  // Opens the folder picker and blocks the calling task until it answers.
  // Never call it on the window thread.
  virtual FolderPickAnswer pick_folder() = 0;

  // Runs `task` detached on the asynchronous runtime.
  virtual void spawn(std::function<void()> task) = 0;
};
