#include "broker/broker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>

#include <fmt/format.h>

#include "broker/audit_log.hpp"
#include "broker/broker_state.hpp"
#include "broker/grants_file.hpp"
#include "broker/path_rules.hpp"
#include "broker/state_files.hpp"
#include "platform/posix/replace_file_at.hpp"
#include "platform/posix/retry_on_interrupt.hpp"
#include "platform/posix/unique_fd.hpp"
#include "text/time_text.hpp"
#include "text/unicode.hpp"

namespace {

constexpr const char* kGrantsFile = "grants.json";
constexpr const char* kGrantsAside = "grants.json.unreadable";
constexpr const char* kAuditFile = "audit.jsonl";

// Replaces grants.json through the data folder's descriptor: a crash or a full
// disk leaves the old list or the new one, never a cut one. A kill meanwhile
// leaves "grants.json.XXXXXX", which remove_replacement_temps clears at start-up.
void replace_grants_file(const std::filesystem::path& folder, std::string_view text) {
  const platform::UniqueFd held(
      platform::retry_on_interrupt([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!held.valid()) return;
  (void)platform::replace_file_at(held.get(), kGrantsFile, text, S_IRUSR | S_IWUSR);
}

// A root that approval would refuse, found in a hand-edited grants.json: an
// empty or relative one, the whole disk, a system folder, a protected path, the
// program's own folder. Judged on the text alone; the disk may be away.
bool refused_root(std::string_view root, std::string_view data_folder) {
  if (!root.starts_with('/')) return true;
  const auto names = lexical_names(root);
  if (system_folder_reason(names)) return true;
  std::string normal;
  for (const auto& name : names) normal += "/" + name;
  return protected_reason(normal).has_value() || is_within(normal, data_folder);
}

// The grant list of grants.json: none when the file is missing, and the
// unreadable mark when it is there but cannot be read as a grant list.
struct LoadedGrants {
  std::vector<Grant> grants;
  bool unreadable = false;
};

LoadedGrants load_grants(const std::filesystem::path& folder, std::string_view data_folder) {
  LoadedGrants loaded;
  try {
    const auto bytes = read_state_file(folder / kGrantsFile, GRANTS_FILE_MAX);
    if (!bytes) {
      loaded.unreadable = bytes.error() != StateFileError::Missing;
      return loaded;
    }
    auto grants = read_grants_file_text(*bytes);
    if (!grants) {
      loaded.unreadable = true;
      return loaded;
    }
    std::erase_if(*grants, [&](const Grant& g) { return refused_root(g.root, data_folder); });
    loaded.grants = std::move(*grants);
  } catch (const std::exception&) {
    loaded = LoadedGrants{{}, true};
  }
  return loaded;
}

// The last lines of audit.jsonl in file order; none when it is missing or cannot be read.
std::vector<AuditEntry> load_audit_ring(const std::filesystem::path& folder) {
  try {
    const auto file = open_state_file(folder / kAuditFile, O_RDONLY);
    if (!file) return {};
    auto newest_first = read_audit_file_tail(file->get());
    if (!newest_first) return {};
    return reverse_audit_entries(std::move(*newest_first));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::optional<std::size_t> find_grant_by_root(const std::vector<Grant>& grants, std::string_view root) {
  // Names are case-sensitive on this platform, so roots are compared exactly.
  const auto it = std::find_if(grants.begin(), grants.end(), [&](const Grant& g) { return g.root == root; });
  if (it == grants.end()) return std::nullopt;
  return static_cast<std::size_t>(it - grants.begin());
}

Broker Broker::load(const std::filesystem::path& data_folder) {
  auto state = std::make_unique<State>();
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);

  std::filesystem::path absolute = std::filesystem::absolute(data_folder, ec);
  if (ec) absolute = data_folder;
  state->data_dir = absolute;
  const auto resolved = resolve_path(absolute.string());
  state->data_folder = resolved ? *resolved : text::utf8_lossy(absolute.string());

  remove_replacement_temps(absolute, kGrantsFile);  // left by saves cut short
  auto grants = load_grants(absolute, state->data_folder);
  state->grants = std::move(grants.grants);
  state->grants_to_set_aside = grants.unreadable;

  auto entries = load_audit_ring(absolute);
  state->ring.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  return Broker(std::move(state));
}

Broker::Broker(std::unique_ptr<State> state) : state_(std::move(state)) {}
Broker::Broker(Broker&&) noexcept = default;
Broker& Broker::operator=(Broker&&) noexcept = default;
Broker::~Broker() = default;

const std::string& Broker::data_folder() const { return state_->data_folder; }

std::vector<Grant> Broker::grants() const {
  std::shared_lock lock(state_->grants_lock);
  return state_->grants;
}

void Broker::save_grants() const {
  std::vector<Grant> copy;
  std::uint64_t version;
  {
    std::shared_lock lock(state_->grants_lock);
    copy = state_->grants;
    version = state_->grants_version;
  }
  const std::string text = grants_file_text(copy);
  std::lock_guard lock(state_->save_lock);
  if (state_->saved_version && *state_->saved_version > version) return;
  // A grants.json that the load could not read is kept under a name of its own,
  // beside any kept before, before the first save of the run replaces it; while
  // that fails, it is not replaced.
  if (state_->grants_to_set_aside) {
    if (!set_aside(state_->data_dir, kGrantsFile, kGrantsAside)) return;
    state_->grants_to_set_aside = false;
  }
  replace_grants_file(state_->data_dir, text);
  state_->saved_version = version;
}

Result<Grant> Broker::grant_add(std::string_view path, bool read, bool write, bool exec) {
  const auto resolved = resolve_path(path);
  if (!resolved) return fail(std::string(path_error_text(resolved.error())));

  struct stat st{};
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("폴더만 승인할 수 있습니다.");

  if (auto reason = protected_reason(*resolved)) return fail(std::move(*reason));

  // The folder as typed counts as well as where it leads: /bin is a link to
  // /usr/bin, two names below the root, yet it is the system's own.
  if (auto reason = system_folder_reason(lower_names_below_root(*resolved))) return fail(std::move(*reason));
  if (auto reason = system_folder_reason(lexical_names(text::trim_white_space(path))))
    return fail(std::move(*reason));

  if (is_within(*resolved, state_->data_folder)) return fail("바노 켈모 자신의 설정 폴더는 승인할 수 없습니다.");
  if (!read && !write && !exec) return fail("권한을 하나 이상 골라 주세요.");

  const std::string& root = *resolved;
  Grant result;
  {
    std::unique_lock lock(state_->grants_lock);
    auto& grants = state_->grants;
    if (const auto found = find_grant_by_root(grants, root)) {
      Grant& grant = grants[*found];
      grant.read = grant.read || read;
      grant.write = grant.write || write;
      grant.exec = grant.exec || exec;
      result = grant;
    } else {
      grants.push_back(Grant{next_grant_id(), root, read, write, exec, text::now_text()});
      result = grants.back();
    }
    ++state_->grants_version;
  }
  save_grants();
  return result;
}

std::string Broker::next_grant_id() {
  const std::uint64_t count = state_->grant_counter.fetch_add(1);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return fmt::format("g{}-{}", millis, count);
}

void Broker::edit_grants(const std::function<void(std::vector<Grant>&)>& edit) {
  std::unique_lock lock(state_->grants_lock);
  edit(state_->grants);
  ++state_->grants_version;
}

void Broker::audit(std::string_view label, const Decision& decision) {
  // A refused path may be megabytes long, and the label may carry the model's tool name.
  AuditEntry entry =
      bounded_audit_entry(text::now_text(), label, decision.access, decision.path, decision.allowed, decision.reason);
  append_audit_line(state_->data_dir / kAuditFile, audit_line_text(entry));
  std::lock_guard lock(state_->ring_lock);
  state_->ring.push_back(std::move(entry));
  while (state_->ring.size() > AUDIT_RING_MAX) state_->ring.pop_front();
}

std::vector<AuditEntry> Broker::audit_tail(std::optional<std::uint64_t> n) const {
  const std::uint64_t want = n.value_or(AUDIT_TAIL_DEFAULT);
  std::vector<AuditEntry> out;
  std::lock_guard lock(state_->ring_lock);
  for (auto it = state_->ring.rbegin(); it != state_->ring.rend() && out.size() < want; ++it) out.push_back(*it);
  return out;
}
