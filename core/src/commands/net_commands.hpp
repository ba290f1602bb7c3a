/*
 * Declares command handlers of one shared shape, each taking a CommandCall by const reference and
 * answering a Reply, so callers can treat them alike.
 */
#pragma once
#include "commands/command_call.hpp"

Reply cmd_session_check(const CommandCall& call);
Reply cmd_auth_login(const CommandCall& call);
Reply cmd_auth_logout(const CommandCall& call);
Reply cmd_server_info(const CommandCall& call);
Reply cmd_server_set_base(const CommandCall& call);
Reply cmd_usage_get(const CommandCall& call);
Reply cmd_conversations_list(const CommandCall& call);
Reply cmd_conversation_get(const CommandCall& call);
Reply cmd_chat_send(const CommandCall& call);
