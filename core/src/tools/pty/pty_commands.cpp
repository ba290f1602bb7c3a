// Placeholder bodies until this module lands.
#include "tools/pty/pty_commands.hpp"

// Each command here ignores its call and answers with the same failure, so a caller gets an error
// reply and no session is touched.
Reply cmd_term_programs(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_pty_spawn(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_pty_write(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_pty_resize(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_pty_attach(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_pty_list(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
