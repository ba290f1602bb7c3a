#include "tools/pty/multiplexer_server.hpp"

#include "platform/private_runtime_folder.hpp"

Result<std::string> multiplexer_socket_path() {
  auto folder = platform::private_runtime_folder("kelmo-tmux");
  if (!folder) return fail(std::move(folder.error()));
  return (*folder / "server").string();
}

Result<std::vector<std::string>> terminal_arguments(const TerminalKind& kind) {
  if (kind.socket_option.empty()) return kind.args;
  auto socket = multiplexer_socket_path();
  if (!socket) return fail(std::move(socket.error()));
  std::vector<std::string> args{kind.socket_option, std::move(*socket)};
  args.insert(args.end(), kind.args.begin(), kind.args.end());
  return args;
}
