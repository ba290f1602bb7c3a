/*
 * Declares the file and research command handlers, all with one signature.
 */
#pragma once
#include "commands/command_call.hpp"

Reply cmd_fs_list(const CommandCall& call);
Reply cmd_fs_read(const CommandCall& call);
Reply cmd_fs_write(const CommandCall& call);
Reply cmd_research_scan(const CommandCall& call);
