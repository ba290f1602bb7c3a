#include "shell/event_road.hpp"

#include "events/event_names.hpp"
#include "events/terminal_payloads.hpp"
#include "text/base64.hpp"
#include "text/json.hpp"

EventRoad::EventRoad(std::function<void()> wake, std::size_t budget) : wake_(std::move(wake)), budget_(budget) {}

void EventRoad::push(std::string_view name, std::string payload, bool may_wait) {
  enqueue(Queued{std::string(name), std::move(payload), {}, false}, may_wait);
}

void EventRoad::push_terminal_output(std::string_view alias, std::string_view bytes, bool may_wait) {
  enqueue(Queued{std::string(events::kPtyData), std::string(bytes), std::string(alias), true}, may_wait);
}

bool EventRoad::claim_turn() {
  if (turn_asked_ || in_flight_ >= EVENT_BATCHES_IN_FLIGHT || queue_.empty() || closed_) return false;
  turn_asked_ = true;
  return true;
}

void EventRoad::enqueue(Queued item, bool may_wait) {
  bool wake = false;
  {
    std::unique_lock guard(lock_);
    if (may_wait) room_.wait(guard, [&] { return closed_ || bytes_ < budget_; });
    if (closed_) return;
    Queued* last = queue_.empty() ? nullptr : &queue_.back();
    if (item.terminal && last && last->terminal && last->alias == item.alias &&
        last->payload.size() + item.payload.size() <= TERMINAL_EVENT_MAX) {
      last->payload += item.payload;
      bytes_ += item.payload.size();
    } else {
      bytes_ += item.cost();
      queue_.push_back(std::move(item));
    }
    wake = claim_turn();
  }
  if (wake) wake_();
}

std::vector<EventRoad::Event> EventRoad::take_batch(std::size_t max_bytes) {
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
  // Encoded with no lock held: producers go on meanwhile.
  std::vector<Event> batch;
  batch.reserve(taken.size());
  for (auto& item : taken) {
    if (!item.terminal) {
      batch.push_back({std::move(item.name), std::move(item.payload)});
      continue;
    }
    const OrderedJson data = to_json(PtyData{std::move(item.alias), text::base64_encode(item.payload)});
    // ASCII, as every payload on the road (the alias may be any text).
    batch.push_back({std::move(item.name), data.dump(-1, ' ', true, OrderedJson::error_handler_t::replace)});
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

std::string EventRoad::batch_text(const std::vector<Event>& batch) {
  // Runs, not pairs: a million deltas of one answer are one name per batch, and the
  // page makes no array per event.
  std::string text = "[";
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
