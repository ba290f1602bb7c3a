#pragma once
// The broker's private state, shared by the files that implement Broker.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "broker/broker.hpp"

struct Broker::State {
  // The data folder as text in resolved form (for comparisons), and as the path that opens it.
  std::string data_folder;
  std::filesystem::path data_dir;

  mutable std::shared_mutex grants_lock;
  std::vector<Grant> grants;
  // Bumped under the write lock at every change, so a slow save never overwrites a newer one.
  std::uint64_t grants_version = 0;

  // Serialises only the writing of grants.json; never taken with another broker lock.
  mutable std::mutex save_lock;
  mutable std::optional<std::uint64_t> saved_version;
  // The load found a grants.json that it could not read: the first save moves it
  // to the first free name of grants.json.unreadable, .1, .2 … before replacing
  // it. Under save_lock.
  mutable bool grants_to_set_aside = false;

  mutable std::mutex ring_lock;
  std::deque<AuditEntry> ring;

  std::atomic<std::uint64_t> grant_counter{0};
};
