// The invoke channel between the page and the core. A message is JSON text
// {cmd, args}; built-in names go to the shell's own commands under the
// permission list, every other name to the application's command router.
#include <fmt/format.h>

#include <memory>

#include "commands/command_router.hpp"
#include "shell/builtin_permissions.hpp"
#include "shell/gtk/glib_holder.hpp"
#include "shell/gtk/window_handlers.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_text.hpp"
#include "shell/gtk/window_shell.hpp"

namespace {

// Holds the reply (and the script context its value is made in) until the one answer.
// Both belong to the window thread: made with make_window_thread_shared, so that a
// task that lets go of it last still leaves its release to the window thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)) {
    expect_main_thread();
  }
  ~PendingReply() { expect_main_thread(); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void give(const Reply& answer) {
    expect_main_thread();
    if (answered_) return;
    answered_ = true;
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply_.get(), page_text(answer.error()).c_str());
      return;
    }
    const std::string json = page_text(text::dump_compact(*answer));
    const GObjectRef<JSCValue> value(jsc_value_new_string(context_.get(), json.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  // In this order so that the reply is let go before the context.
  GObjectRef<JSCContext> context_;
  GlibHolder<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  bool answered_ = false;
};

struct Message {
  std::string command;
  Json args;
};

Result<Message> parse_message(JSCValue* value) {
  if (!jsc_value_is_string(value)) return fail("잘못된 명령 요청입니다.");
  const GTextHolder raw(jsc_value_to_string(value));
  Json message = Json::parse(raw ? raw.get() : "", nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return fail("잘못된 명령 요청입니다.");
  Json args = message.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  if (!args.is_object())
    return fail(fmt::format("명령 {}의 인수는 객체여야 합니다.", message["cmd"].get<std::string>()));
  return Message{message["cmd"].get<std::string>(), std::move(args)};
}

}  // namespace

void handle_invoke_message(WindowShell& shell, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = make_window_thread_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto message = parse_message(value);
  if (!message) return pending->give(fail(message.error()));

  const auto route = route_command(message->command, kMainWindowLabel, shell.context().permissions, served_builtins());
  switch (route.kind) {
    case BuiltinRoute::Kind::Refused:
    case BuiltinRoute::Kind::Unsupported:
      return pending->give(fail(route.error));
    case BuiltinRoute::Kind::Serve:
      return pending->give(run_builtin(shell, route.command, message->args));
    case BuiltinRoute::Kind::App:
      break;
  }

  const std::string command = message->command;
  Invocation invocation{
      .command = command,
      .args = std::move(message->args),
      .respond =
          [pending](Reply answer) {
            // Task commands answer from their own thread; the reply belongs to the window thread.
            run_on_main_thread([pending, answer = std::move(answer)] { pending->give(answer); });
          },
  };
  if (!invoke_handler(shell, std::move(invocation))) pending->give(fail(command_not_found_text(command)));
}
