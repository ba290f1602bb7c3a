#include "shell/event_road.hpp"

#include "events/event_names.hpp"
#include "text/base64.hpp"
#include "text/json.hpp"

EventRoad::EventRoad(std::function<void()> wake, std::size_t budget) : wake_(std::move(wake)), budget_(budget) {}

void EventRoad::push(std::string_view name, std::string payload, bool may_wait) {
  bool wake = false;
  {
    std::unique_lock guard(lock_);
    if (!wait_for_room(guard, may_wait)) return;
    Queued item{.name = std::string(name), .payload = std::move(payload)};
    bytes_ += item.cost();
    queue_.push_back(std::move(item));
    wake = claim_turn();
  }
  if (wake) wake_();
}

void EventRoad::push_terminal_output(std::string_view alias, std::string_view bytes, bool may_wait) {
  bool wake = false;
  {
    std::unique_lock guard(lock_);
    if (!wait_for_room(guard, may_wait)) return;
    Queued* last = queue_.empty() ? nullptr : &queue_.back();
    if (!last || !last->terminal || last->alias != alias || last->raw_bytes + bytes.size() > TERMINAL_EVENT_MAX) {
      // The alias is escaped once, for the whole joined event.
      Queued item{.name = std::string(events::kPtyData),
                  .payload = "{\"alias\":" + text::ascii_json(text::dump_compact(Json(alias))) + ",\"b64\":",
                  .alias = std::string(alias),
                  .terminal = true};
      bytes_ += item.cost();
      queue_.push_back(std::move(item));
      last = &queue_.back();
    }
    const std::size_t before = last->output.size();
    last->b64.append(last->output, bytes);
    last->raw_bytes += bytes.size();
    bytes_ += last->output.size() - before;
    wake = claim_turn();
  }
  if (wake) wake_();
}

void EventRoad::Queued::finish(std::size_t number) {
  if (!terminal) return;
  b64.finish(output);
  payload += std::to_string(number);
  payload += '}';
}

bool EventRoad::claim_turn() {
  if (turn_asked_ || in_flight_ >= EVENT_BATCHES_IN_FLIGHT || queue_.empty() || closed_) return false;
  // While the page has a batch, terminal output queued alone keeps growing until it is
  // full or the page is done: a flood reaches the widget in few large writes (each
  // write costs the page far more than its bytes), and output after a pause goes at once.
  const Queued& only = queue_.front();
  if (in_flight_ > 0 && queue_.size() == 1 && only.terminal && only.raw_bytes < TERMINAL_EVENT_MAX) return false;
  turn_asked_ = true;
  return true;
}

bool EventRoad::wait_for_room(std::unique_lock<std::mutex>& guard, bool may_wait) {
  if (may_wait) room_.wait(guard, [&] { return closed_ || bytes_ < budget_; });
  return !closed_;
}

std::vector<EventRoad::Queued> EventRoad::take_queued(std::size_t max_bytes) {
  std::vector<Queued> taken;
  bool again = false;
  {
    std::lock_guard guard(lock_);
    turn_asked_ = false;
    std::size_t size = 0;
    while (!queue_.empty() && (taken.empty() || size + queue_.front().text_size() <= max_bytes)) {
      size += queue_.front().text_size();
      bytes_ -= queue_.front().cost();
      taken.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    if (!taken.empty()) ++in_flight_;
    again = claim_turn();
  }
  room_.notify_all();
  if (again) wake_();
  // With no lock held: producers go on meanwhile.
  std::size_t outputs = 0;
  for (auto& item : taken) item.finish(item.terminal ? outputs++ : 0);
  return taken;
}

std::vector<EventRoad::Event> EventRoad::take_batch(std::size_t max_bytes) {
  std::vector<Event> batch;
  for (auto& item : take_queued(max_bytes)) {
    batch.push_back({std::move(item.name), std::move(item.payload)});
    if (item.terminal) batch.back().output = std::move(item.output);
  }
  return batch;
}

bool EventRoad::delivered() {
  std::lock_guard guard(lock_);
  if (in_flight_ > 0) --in_flight_;
  return claim_turn();
}

void EventRoad::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    queue_.clear();
    bytes_ = 0;
  }
  room_.notify_all();
}

std::size_t EventRoad::queued_bytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

EventRoad::BatchCall EventRoad::take_batch_call(std::size_t max_bytes) {
  auto batch = take_batch(max_bytes);
  if (batch.empty()) return {};
  BatchCall call{.text = batch_text(batch), .outputs = {}};
  for (auto& event : batch)
    if (event.output) call.outputs.push_back(std::move(*event.output));
  return call;
}

std::string EventRoad::batch_text(const std::vector<Event>& batch) {
  // Room for the texts and, per event, a run's brackets and a short name.
  constexpr std::size_t kSpacePerEvent = 32;
  std::size_t size = 2;
  for (const auto& event : batch) size += event.payload.size() + event.name.size() + kSpacePerEvent;
  // Runs, not pairs: a million deltas of one answer are one name per batch, and the
  // page makes no array per event.
  std::string text;
  text.reserve(size);
  text += '[';
  const std::string* run = nullptr;
  for (const auto& event : batch) {
    if (!run || *run != event.name) {
      if (run) text += "],";
      text += text::ascii_json(text::dump_compact(Json(event.name)));
      text += ",[";
      run = &event.name;
    } else {
      text += ',';
    }
    text += event.payload;
  }
  if (run) text += ']';
  text += ']';
  return text;
}
