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
#include "broker/system_folders.hpp"
#include "result.hpp"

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
  // The decision on a path already in resolved form: a name that is no link, read
  // from a folder opened exactly at its resolved path. Saves resolving every
  // entry of a listing or a scan again; a text that is not UTF-8 is refused.
  Decision check_resolved(std::string_view resolved, Access access) const;
  // check_resolved's answer alone, without building the decision's texts: for
  // the research scan, which asks it of every file it reads.
  bool allows_resolved(std::string_view resolved, Access access) const;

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
