/*
 * Declares the command handlers for folder approvals, path checks and the audit log, each
 * answering with a Reply.
 */
#pragma once
#include "app/command_call.hpp"

Reply cmd_grants_list(const CommandCall& call);
Reply cmd_grant_pick(const CommandCall& call);
Reply cmd_grant_set(const CommandCall& call);
Reply cmd_grant_revoke(const CommandCall& call);
Reply cmd_path_probe(const CommandCall& call);
Reply cmd_audit_tail(const CommandCall& call);
Reply cmd_security_selftest(const CommandCall& call);
