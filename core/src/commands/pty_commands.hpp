/*
 * Declares the terminal command handlers, which share one signature; the outcome, good or bad,
 * travels in the Reply.
 */
#pragma once
#include "commands/command_call.hpp"

Reply cmd_term_programs(const CommandCall& call);
Reply cmd_pty_spawn(const CommandCall& call);
Reply cmd_pty_write(const CommandCall& call);
Reply cmd_pty_resize(const CommandCall& call);
Reply cmd_pty_attach(const CommandCall& call);
Reply cmd_pty_list(const CommandCall& call);
Reply cmd_pty_ack(const CommandCall& call);
