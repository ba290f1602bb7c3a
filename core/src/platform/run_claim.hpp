#pragma once
// A name that one run of the program holds in a private folder for as long as
// the run lives: the claim file "{name}.claim", locked with flock through a
// descriptor that no started program inherits. The kernel lets go of the lock
// however the run ends, SIGKILL included, and never before; so a later run
// tells the names of runs that are gone from those of runs that still live
// without trusting a pid, which a later process may have been given, or which
// means another process in another pid namespace sharing the folder. (Not
// "{name}.lock": tmux locks "{socket}.lock" while it starts a server, waiting
// for as long as another holds it, and removes it.)
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace platform {

inline constexpr std::string_view kRunClaimSuffix = ".claim";

class RunClaim {
 public:
  // A new name "{prefix}{pid}-{16 hex digits of randomness}" in `folder`, locked.
  static Result<RunClaim> take_new(const std::filesystem::path& folder, std::string_view prefix);
  // The claim of `name` when the run that held it is gone: its claim file is
  // there and nobody holds its lock. Nothing while a run holds it.
  static std::optional<RunClaim> take_abandoned(const std::filesystem::path& folder, std::string_view name);

  RunClaim(RunClaim&&) noexcept;
  RunClaim& operator=(RunClaim&&) noexcept;
  ~RunClaim();

  const std::string& name() const { return name_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Removes the claim file; the lock itself lasts as long as this object.
  void remove_claim_file();

 private:
  struct Lock;
  RunClaim(std::filesystem::path folder, std::string name, std::unique_ptr<Lock> lock);

  std::filesystem::path folder_;
  std::string name_;
  std::unique_ptr<Lock> lock_;
};

// Whether `name` has the form that take_new gives with `prefix`.
bool is_run_claim_name(std::string_view name, std::string_view prefix);

}  // namespace platform
