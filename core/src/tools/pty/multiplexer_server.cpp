#include "tools/pty/multiplexer_server.hpp"

#include <system_error>

#include "platform/private_runtime_folder.hpp"
#include "platform/socket_server.hpp"

namespace {

constexpr std::string_view kFolderName = "kelmo-tmux";
// Each run's socket is "server-{pid}-{random}", beside its claim's claim file.
constexpr std::string_view kSocketPrefix = "server-";

// Ends the server on the claim's socket, then removes the socket and the claim.
// A server that would not end keeps both, so that a later start tries again.
void end_server_of(platform::RunClaim& claim) {
  if (platform::end_socket_server(claim.folder() / claim.name(), MULTIPLEXER_END_PATIENCE)) claim.remove_claim_file();
}

}  // namespace

Result<std::string> MultiplexerServer::socket_path() {
  std::lock_guard lock(lock_);
  if (!claim_) {
    KELMO_TRY(folder, platform::private_runtime_folder(kFolderName));
    KELMO_TRY(claim, platform::RunClaim::take_new(*folder, kSocketPrefix));
    claim_ = std::move(*claim);
  }
  return (claim_->folder() / claim_->name()).string();
}

void MultiplexerServer::end() {
  std::lock_guard lock(lock_);
  if (!claim_) return;
  end_server_of(*claim_);
  claim_.reset();
}

Result<std::vector<std::string>> terminal_arguments(const TerminalKind& kind, MultiplexerServer& server) {
  if (kind.socket_option.empty()) return kind.args;
  KELMO_TRY(socket, server.socket_path());
  std::vector<std::string> args{kind.socket_option, std::move(*socket)};
  args.insert(args.end(), kind.args.begin(), kind.args.end());
  return args;
}

void end_abandoned_multiplexer_servers() {
  if (const auto folder = platform::existing_private_runtime_folder(kFolderName))
    end_abandoned_multiplexer_servers(*folder);
}

void end_abandoned_multiplexer_servers(const std::filesystem::path& folder) {
  // The names first: the folder changes while the servers are ended.
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    std::string file = it->path().filename().string();
    if (!file.ends_with(platform::kRunClaimSuffix)) continue;
    file.resize(file.size() - platform::kRunClaimSuffix.size());
    if (platform::is_run_claim_name(file, kSocketPrefix)) names.push_back(std::move(file));
  }
  for (const auto& name : names)
    if (auto claim = platform::RunClaim::take_abandoned(folder, name)) end_server_of(*claim);
}
