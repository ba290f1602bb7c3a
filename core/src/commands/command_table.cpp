/*
 * Holds the fixed list that ties each command name to its function and to the place where it runs.
 * The router searches it by name and reads the other two columns to decide how to make the call.
 */
#include "commands/command_table.hpp"

#include <array>

#include "commands/app_commands.hpp"
#include "commands/broker_commands.hpp"
#include "commands/net_commands.hpp"
#include "commands/pty_commands.hpp"
#include "commands/tool_commands.hpp"

namespace {

constexpr auto W = RunsOn::WindowThread;
constexpr auto T = RunsOn::Task;

// The array size must match the number of rows. An extra row does not compile, but a missing one
// leaves an entry with an empty name and a null function. A row marked W runs inside
// invoke_handler, which returns only after the body has finished, so slow work there holds up the
// window thread.
constexpr std::array<CommandSpec, 29> kCommands{{
    {"session_status", W, cmd_session_status},
    {"session_check", T, cmd_session_check},
    {"auth_login", T, cmd_auth_login},
    {"auth_logout", T, cmd_auth_logout},
    {"server_info", W, cmd_server_info},
    {"server_set_base", W, cmd_server_set_base},
    {"usage_get", T, cmd_usage_get},
    {"conversations_list", T, cmd_conversations_list},
    {"conversation_get", T, cmd_conversation_get},
    {"chat_send", T, cmd_chat_send},
    {"grants_list", W, cmd_grants_list},
    {"grant_pick", T, cmd_grant_pick},
    {"grant_set", W, cmd_grant_set},
    {"grant_revoke", W, cmd_grant_revoke},
    {"grant_add_dev", W, cmd_grant_add_dev},
    {"path_probe", W, cmd_path_probe},
    {"audit_tail", W, cmd_audit_tail},
    {"security_selftest", W, cmd_security_selftest},
    {"fs_list", W, cmd_fs_list},
    {"fs_read", W, cmd_fs_read},
    {"fs_write", W, cmd_fs_write},
    {"research_scan", W, cmd_research_scan},
    {"term_programs", W, cmd_term_programs},
    {"pty_spawn", W, cmd_pty_spawn},
    {"pty_write", W, cmd_pty_write},
    {"pty_resize", W, cmd_pty_resize},
    {"pty_attach", W, cmd_pty_attach},
    {"pty_list", W, cmd_pty_list},
    {"pty_ack", W, cmd_pty_ack},
}};

}  // namespace

// The span points at static storage, so it and the entries it gives stay valid for the whole run.
std::span<const CommandSpec> command_table() { return kCommands; }
