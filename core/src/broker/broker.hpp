#pragma once
// The permission broker's state: data folder, approved folders, activity ring.
// Safe to use from any thread; each part has its own lock and no two are held together.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/access.hpp"
#include "broker/audit_entry.hpp"
#include "broker/decision.hpp"
#include "broker/grant.hpp"
#include "broker/path_rules.hpp"
#include "result.hpp"

// Refused as the only name below the root of a drive or share.
extern const std::array<std::string_view, 10> SYSTEM_DIR_NAMES;

// The index of the first grant whose root equals `root`, or none.
std::optional<std::size_t> find_grant_by_root(const std::vector<Grant>& grants, std::string_view root);

class Broker {
 public:
  // Creates the data folder, reads grants.json and the tail of audit.jsonl. Never fails.
  static Broker load(const std::filesystem::path& data_folder);

  Broker(Broker&&) noexcept;
  Broker& operator=(Broker&&) noexcept;
  ~Broker();

  // The data folder in resolved form.
  const std::string& data_folder() const;

  // A copy of the grant list in list order.
  std::vector<Grant> grants() const;
  // Rewrites grants.json from the current list; failures are ignored.
  void save_grants() const;
  // Approves a folder (or widens an existing grant); the approved grant, or the refusal text.
  Result<Grant> grant_add(std::string_view path, bool read, bool write, bool exec);
  std::string next_grant_id();
  // Runs `edit` on the grant list under its write lock. Does not save; call save_grants after.
  void edit_grants(const std::function<void(std::vector<Grant>&)>& edit);

  // Decides one access; records nothing.
  Decision check(std::string_view path, Access access) const;
  // The same decision, with the path resolved through `entries`: for the entries
  // of one folder checked in a row.
  Decision check(std::string_view path, Access access, EntryResolver& entries) const;

  // Records one decision under a feature label in audit.jsonl and the ring.
  void audit(std::string_view label, const Decision& decision);
  // The newest entries, newest first (default 60).
  std::vector<AuditEntry> audit_tail(std::optional<std::uint64_t> n) const;

 private:
  struct State;
  explicit Broker(std::unique_ptr<State> state);
  Decision decide(std::string_view path, const ResolvedPath& resolved, Access access) const;
  std::unique_ptr<State> state_;
};
