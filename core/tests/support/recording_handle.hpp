#pragma once
// An application handle for tests: holds App and PtyState, records every event,
// answers the folder picker from a script, and runs tasks on threads it can join.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "commands/command_call.hpp"
#include "tools/pty/pty_state.hpp"

struct RecordedEvent {
  std::string name;
  OrderedJson payload;
};

class RecordingHandle : public AppHandle {
 public:
  // Builds App over a broker loaded from `data_folder`, the session off.
  explicit RecordingHandle(const std::filesystem::path& data_folder);
  ~RecordingHandle() override;

  App* app() override { return app_.get(); }
  PtyState* pty() override { return pty_.get(); }
  void emit(std::string_view event, const OrderedJson& payload) override;
  FolderPickAnswer pick_folder() override;
  void spawn(std::function<void()> task) override;

  // Convenience: turn the session on, as after a successful probe.
  void sign_in_session() { app_->set_session(true, ""); }

  // Invokes a command through the router and waits for its answer.
  Reply invoke(const std::string& command, const Json& args = Json::object());

  // Scripted answers for pick_folder(), taken in order; Lost when none is left.
  std::deque<FolderPickAnswer> picker_answers;
  int picker_opened = 0;

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  // Waits until `pred(events)` holds or the time is up; true when it held.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(10));
  void clear_events();

  // Waits for every spawned task to finish.
  void join_tasks();

 private:
  std::unique_ptr<App> app_;
  std::unique_ptr<PtyState> pty_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::vector<std::thread> tasks_;
};
