/*
 * Drives the application without a window: invoke sends a command through the router and blocks
 * for its reply, while emitted events and spawned threads gather under one lock for the test to
 * inspect or join. Waiting threads are woken by each new event.
 */
#include "support/recording_handle.hpp"

#include <future>
#include <stdexcept>

#include "commands/command_router.hpp"

RecordingHandle::RecordingHandle(const std::filesystem::path& data_folder) {
  auto net = NetClient::create();
  if (!net) throw std::runtime_error(net.error());
  app_ = std::make_unique<App>(Broker::load(data_folder), std::move(*net));
  pty_ = std::make_unique<PtyState>();
}

RecordingHandle::~RecordingHandle() {
  // Tasks may still use App and PtyState, so they are joined while both exist.
  join_tasks();
  // Terminal threads may still be running: cut them off before the recorder goes.
  pty_.reset();
}

void RecordingHandle::emit(std::string_view event, const OrderedJson& payload) {
  {
    std::lock_guard lock(lock_);
    events_.push_back({std::string(event), payload});
  }
  changed_.notify_all();
}

FolderPickAnswer RecordingHandle::pick_folder() {
  std::lock_guard lock(lock_);
  ++picker_opened;
  // An empty script still counts as an opened picker.
  if (picker_answers.empty()) return {FolderPickAnswer::Kind::Lost, ""};
  auto answer = picker_answers.front();
  picker_answers.pop_front();
  return answer;
}

void RecordingHandle::spawn(std::function<void()> task) {
  std::lock_guard lock(lock_);
  tasks_.emplace_back(std::move(task));
}

Reply RecordingHandle::invoke(const std::string& command, const Json& args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  // The callback shares ownership of the promise, so a reply from another thread finds it alive.
  const bool handled = invoke_handler(*this, Invocation{command, args, [promise](Reply r) { promise->set_value(std::move(r)); }});
  // Without a handler nobody would fulfil the promise, and get would wait forever.
  if (!handled) return fail(command_not_found_text(command));
  return answer.get();
}

std::vector<RecordedEvent> RecordingHandle::events() const {
  std::lock_guard lock(lock_);
  return events_;
}

std::vector<RecordedEvent> RecordingHandle::events_named(std::string_view name) const {
  std::vector<RecordedEvent> out;
  for (auto& e : events())
    if (e.name == name) out.push_back(e);
  return out;
}

bool RecordingHandle::wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                               std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  // The predicate runs with the lock held, so it must not call events() or other locking members.
  return changed_.wait_for(lock, limit, [&] { return pred(events_); });
}

void RecordingHandle::clear_events() {
  std::lock_guard lock(lock_);
  events_.clear();
}

void RecordingHandle::join_tasks() {
  // Joining happens outside the lock because a running task may need it for emit or spawn. The
  // loop repeats until no task has added another.
  for (;;) {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(lock_);
      running.swap(tasks_);
    }
    if (running.empty()) return;
    for (auto& t : running) t.join();
  }
}
