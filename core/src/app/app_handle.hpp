#pragma once
// What a command body reaches through the shell: the managed states, the event
// emitter, the folder picker and the task runtime. The window shell implements
// it over GTK; tests implement it with a recorder.
#include <functional>

#include "app/folder_pick.hpp"
#include "events/event_emitter.hpp"

class App;
class PtyState;

class AppHandle : public EventEmitter {
 public:
  // Null until start-up has handed the state over.
  virtual App* app() = 0;
  virtual PtyState* pty() = 0;

  // Opens the folder picker and blocks the calling task until it answers.
  // Never call it on the window thread.
  virtual FolderPickAnswer pick_folder() = 0;

  // Runs `task` detached on the asynchronous runtime.
  virtual void spawn(std::function<void()> task) = 0;
};
