#include "commands/net_commands.hpp"

#include "app/app.hpp"
#include "app/session_status.hpp"
#include "app/chat_run.hpp"
#include "app/session.hpp"

namespace {

// A command without a result answers null.
Reply null_or(const Result<void>& outcome) {
  if (!outcome) return fail(outcome.error());
  return OrderedJson(nullptr);
}

Reply json_or(const Result<Json>& outcome) {
  if (!outcome) return fail(outcome.error());
  return text::to_ordered(*outcome);
}

bool is_conversation_id(std::string_view id) {
  for (const char c : id) {
    const bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Reply cmd_session_check(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  return to_json(check_session(call.handle));
}

Reply cmd_auth_login(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto email = call.text("email");
  if (!email) return fail(email.error());
  auto password = call.text("password");
  if (!password) return fail(password.error());
  return null_or(auth_login(call.handle, **app, *email, *password));
}

Reply cmd_auth_logout(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auth_logout(call.handle, **app);
  return OrderedJson(nullptr);
}

Reply cmd_server_info(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  OrderedJson info = OrderedJson::object();
  info["base"] = (*app)->net.base();
  const auto who = (*app)->net.who();
  info["who"] = who ? OrderedJson(*who) : OrderedJson(nullptr);
  return info;
}

Reply cmd_server_set_base(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto url = call.text("url");
  if (!url) return fail(url.error());
  return null_or((*app)->net.set_base(*url));
}

Reply cmd_usage_get(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  return json_or((*app)->net.get_json("/api/usage"));
}

Reply cmd_conversations_list(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  return json_or((*app)->net.get_json("/api/conversations"));
}

Reply cmd_conversation_get(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto id = call.text("id");
  if (!id) return fail(id.error());
  if (!is_conversation_id(*id)) return fail("대화 id 형식이 아닙니다.");
  return json_or((*app)->net.get_json("/api/conversations/" + *id));
}

Reply cmd_chat_send(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto conversation_id = call.optional_text("conversationId");
  if (!conversation_id) return fail(conversation_id.error());
  auto message = call.text("message");
  if (!message) return fail(message.error());
  return null_or(chat_send(call.handle, **app, *conversation_id, *message));
}
