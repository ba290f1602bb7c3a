// The command argument decoders, on any JSON the page could send as a command's
// arguments: each decoder of every key the commands read answers exactly what
// the arguments hold (a string, a boolean, a 16-bit or any unsigned integer,
// absent or null where that is allowed), and otherwise an ASCII text that names
// the key and the command, saying "missing" exactly when the key is absent.
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "commands/command_call.hpp"
#include "fuzz_check.hpp"

namespace {

// The shell's side with no state handed over and nothing to run.
class NoShell : public AppHandle {
 public:
  App* app() override { return nullptr; }
  PtyState* pty() override { return nullptr; }
  void emit(std::string_view, const OrderedJson&) override {}
  FolderPickAnswer pick_folder() override { return {}; }
  void spawn(std::function<void()>) override {}
};

// Names as the table has them; the decoders only quote them.
constexpr std::array<std::string_view, 5> kCommands{"grant_set", "fs_write", "pty_resize", "chat_send", "audit_tail"};

// The keys the commands read, one that none reads, and the empty key.
constexpr std::array<std::string_view, 22> kKeys{
    "access", "alias", "cols", "content", "conversationId", "cwd",  "data", "email", "exec", "id",    "kind",
    "message", "n",    "password", "path", "query",          "read", "rows", "url",   "write", "missing", ""};

template <class T>
void check_refusal(const Result<T>& answer, const Json* value, const CommandCall& call, std::string_view key,
                   bool absent_is_missing) {
  if (answer) return;
  const std::string& error = answer.error();
  for (const char ch : error) fuzz::require(static_cast<unsigned char>(ch) < 0x80, "a refusal is ASCII");
  fuzz::require(error.find(call.command) != std::string::npos && error.find(key) != std::string::npos,
                "a refusal names the command and the key");
  const bool missing = error.starts_with("command ") && error.find(" missing required key ") != std::string::npos;
  fuzz::require(missing == (absent_is_missing && value == nullptr), "\"missing\" exactly when the key is absent");
}

// An integer value that fits in [0, limit].
bool unsigned_up_to(const Json* value, std::uint64_t limit) {
  if (!value || !value->is_number_integer()) return false;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() <= limit;
  const auto n = value->get<std::int64_t>();
  return n >= 0 && static_cast<std::uint64_t>(n) <= limit;
}

void check_key(const CommandCall& call, std::string_view key) {
  const Json* value = nullptr;
  if (call.args.is_object()) {
    const auto it = call.args.find(key);
    if (it != call.args.end()) value = &*it;
  }
  const bool absent_or_null = !value || value->is_null();

  const auto text = call.text(key);
  fuzz::require(text.has_value() == (value && value->is_string()), "text takes a string only");
  if (text) fuzz::require(*text == value->get<std::string>(), "text answers the string");
  check_refusal(text, value, call, key, true);

  const auto boolean = call.boolean(key);
  fuzz::require(boolean.has_value() == (value && value->is_boolean()), "boolean takes a boolean only");
  if (boolean) fuzz::require(*boolean == value->get<bool>(), "boolean answers the boolean");
  check_refusal(boolean, value, call, key, true);

  const auto u16 = call.u16(key);
  fuzz::require(u16.has_value() == unsigned_up_to(value, 65535), "u16 takes an integer from 0 to 65535 only");
  if (u16) fuzz::require(*u16 == value->get<std::int64_t>(), "u16 answers the integer");
  check_refusal(u16, value, call, key, true);

  const auto count = call.optional_count(key);
  fuzz::require(count.has_value() == (absent_or_null || unsigned_up_to(value, std::numeric_limits<std::uint64_t>::max())),
                "optional_count takes nothing, null or an unsigned integer only");
  if (count) fuzz::require(count->has_value() == !absent_or_null, "optional_count answers none for nothing or null");
  if (count && *count) fuzz::require(**count == value->get<std::uint64_t>(), "optional_count answers the integer");
  check_refusal(count, value, call, key, false);

  const auto optional_text = call.optional_text(key);
  fuzz::require(optional_text.has_value() == (absent_or_null || value->is_string()),
                "optional_text takes nothing, null or a string only");
  if (optional_text && *optional_text) fuzz::require(**optional_text == value->get<std::string>(), "optional_text answers the string");
  check_refusal(optional_text, value, call, key, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);
  const Json args = Json::parse(input.begin(), input.end(), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  static NoShell shell;
  for (const std::string_view command : kCommands) {
    const CommandCall call{shell, args, command};
    for (const auto key : kKeys) check_key(call, key);
    fuzz::require(!call.app() && !call.pty(), "no state is handed over");
  }
  return 0;
}
