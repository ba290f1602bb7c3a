// Placeholder bodies until this module lands.
#include "tools/tool_commands.hpp"

// All four commands ignore their call and return the same failure, so none of them touches a file.
Reply cmd_fs_list(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_fs_read(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_fs_write(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_research_scan(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
