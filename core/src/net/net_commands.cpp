// Placeholder bodies until this module lands.
#include "net/net_commands.hpp"

// These handlers leave the call unnamed because they read nothing from it: whatever the arguments,
// the reply is the same failure text, and no request is sent or state changed. Callers therefore
// have to handle a failed Reply.
Reply cmd_session_check(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_auth_login(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_auth_logout(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_server_info(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_server_set_base(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_usage_get(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_conversations_list(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_conversation_get(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
Reply cmd_chat_send(const CommandCall&) { return fail("아직 준비되지 않은 명령입니다."); }
