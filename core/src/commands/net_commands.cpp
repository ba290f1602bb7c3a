/*
 * Carries the session, server, usage, conversation and chat commands from the page to the app's
 * network object and session functions. Each command first obtains the app, then decodes its
 * arguments, and only then acts, so a bad argument stops it before a request is made. Two helpers
 * turn the outcomes into replies: an error passes on its text, and success gives null or the
 * received JSON.
 */
#include "commands/net_commands.hpp"

#include "app/app.hpp"
#include "app/chat_run.hpp"
#include "app/session.hpp"
#include "app/session_status.hpp"

namespace {

// A command without a result answers null.
Reply null_or(const Result<void>& outcome) {
  if (!outcome) return fail(outcome.error());
  return OrderedJson(nullptr);
}

// A reply holds ordered JSON while the network object returns the plain kind, hence the
// conversion.
Reply json_or(const Result<Json>& outcome) {
  if (!outcome) return fail(outcome.error());
  return text::to_ordered(*outcome);
}

// The id is appended to a request path, so only ASCII letters, digits and hyphens pass: "a1-B2" is
// accepted, while "a/b" and "a?x" are refused at the character that would change the path.
bool is_conversation_id(std::string_view id) {
  for (const char c : id) {
    const bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The app is fetched only to fail early when there is none; the check itself works from the
// handle.
Reply cmd_session_check(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  return to_json(check_session(call.handle));
}

Reply cmd_auth_login(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(email, call.text("email"));
  KELMO_TRY(password, call.text("password"));
  return null_or(auth_login(call.handle, **app, *email, *password));
}

Reply cmd_auth_logout(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  auth_logout(call.handle, **app);
  return OrderedJson(nullptr);
}

Reply cmd_server_info(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  OrderedJson info = OrderedJson::object();
  info["base"] = (*app)->net.base();
  const auto who = (*app)->net.who();
  // The page gets the key "who" in both cases, with null when there is no value, so it need not
  // test for an absent key.
  info["who"] = who ? OrderedJson(*who) : OrderedJson(nullptr);
  return info;
}

Reply cmd_server_set_base(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(url, call.text("url"));
  return null_or((*app)->net.set_base(*url));
}

Reply cmd_usage_get(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  return json_or((*app)->net.get_json("/api/usage"));
}

Reply cmd_conversations_list(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  return json_or((*app)->net.get_json("/api/conversations"));
}

Reply cmd_conversation_get(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(id, call.text("id"));
  if (!is_conversation_id(*id)) return fail("대화 id 형식이 아닙니다.");
  return json_or((*app)->net.get_json("/api/conversations/" + *id));
}

// An absent or null conversationId is passed on as an empty optional, whereas a missing message is
// an error.
Reply cmd_chat_send(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(conversation_id, call.optional_text("conversationId"));
  KELMO_TRY(message, call.text("message"));
  return null_or(chat_send(call.handle, **app, *conversation_id, *message));
}
