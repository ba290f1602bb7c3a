// Placeholder bodies until this module lands.
#include "broker/broker_commands.hpp"

Reply cmd_grants_list(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_grant_pick(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_grant_set(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_grant_revoke(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_path_probe(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_audit_tail(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_security_selftest(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
