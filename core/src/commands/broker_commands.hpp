#pragma once
// The broker's commands: approving, changing and revoking folders, listing them,
// probing a path, the activity log's tail and the security self-test.
#include <cstddef>
#include <string_view>
#include <vector>

#include "broker/grant.hpp"
#include "commands/command_call.hpp"

Reply cmd_grants_list(const CommandCall& call);
Reply cmd_grant_pick(const CommandCall& call);
Reply cmd_grant_set(const CommandCall& call);
Reply cmd_grant_revoke(const CommandCall& call);
Reply cmd_path_probe(const CommandCall& call);
Reply cmd_audit_tail(const CommandCall& call);
Reply cmd_security_selftest(const CommandCall& call);

// Removes every grant whose id equals `id` byte for byte; the rest keep their order.
// The caller holds the grant list's write lock. Answers how many were removed.
std::size_t remove_grant_by_id(std::vector<Grant>& grants, std::string_view id);
