/*
 * Answers the session status from the app's state, and decodes the arguments of a development
 * command before refusing it, so a missing or wrongly typed argument is reported ahead of the
 * refusal.
 */
#include "commands/app_commands.hpp"

#include "app/app.hpp"
#include "app/session_status.hpp"

Reply cmd_session_status(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  return to_json(session_status(**app));
}

Reply cmd_grant_add_dev(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  for (const auto* key : {"path"}) {
    KELMO_TRY(v, call.text(key));
  }
  for (const auto* key : {"read", "write", "exec"}) {
    KELMO_TRY(v, call.boolean(key));
  }
  return fail("개발 빌드에서만 쓰는 명령입니다.");
}
