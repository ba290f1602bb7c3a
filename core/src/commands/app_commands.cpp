#include "commands/app_commands.hpp"

#include "app/app.hpp"
#include "app/session_status.hpp"

Reply cmd_session_status(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  return to_json(session_status(**app));
}

Reply cmd_grant_add_dev(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  for (const auto* key : {"path"}) {
    auto v = call.text(key);
    if (!v) return fail(v.error());
  }
  for (const auto* key : {"read", "write", "exec"}) {
    auto v = call.boolean(key);
    if (!v) return fail(v.error());
  }
  return fail("개발 빌드에서만 쓰는 명령입니다.");
}
