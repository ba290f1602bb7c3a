#pragma once
#include "commands/command_call.hpp"

Reply cmd_session_status(const CommandCall& call);
// Offered for development builds only; always refuses here.
Reply cmd_grant_add_dev(const CommandCall& call);
