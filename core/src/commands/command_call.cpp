/*
 * Turns the JSON arguments of one command call into typed values, or into an error text that names
 * the command and the key. The decoders share one path: find looks the key up, a type check
 * follows, and missing_key or invalid words the failure. The optional decoders treat an absent key
 * and null alike, as no value, while the required ones report null as a wrong type.
 */
#include "commands/command_call.hpp"

#include <fmt/format.h>

namespace {

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid(std::string_view command, std::string_view key, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

// The pointer borrows from args and is valid only as long as args is. Arguments that are not an
// object give null too, so a required decoder then reports a missing key.
const Json* find(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// The JSON library calls integers and floats alike "number", so floats get their own wording;
// otherwise 1.5 sent for a count would be refused as a "number value" without saying why.
std::string type_name(const Json& v) {
  if (v.is_number_float()) return "a floating-point number";
  return fmt::format("{} value", v.type_name());
}

}  // namespace

// A null pointer from the handle becomes an error here, so a command that gets past this check can
// dereference the result.
Result<App*> CommandCall::app() const {
  if (App* a = handle.app()) return a;
  return fail(fmt::format("state not managed for field `app` on command `{}`", command));
}

Result<PtyState*> CommandCall::pty() const {
  if (PtyState* p = handle.pty()) return p;
  return fail(fmt::format("state not managed for field `pty` on command `{}`", command));
}

Result<std::string> CommandCall::text(std::string_view key) const {
  const Json* v = find(args, key);
  if (!v) return fail(missing_key(command, key));
  if (!v->is_string()) return fail(invalid(command, key, fmt::format("expected a string, found {}", type_name(*v))));
  return v->get<std::string>();
}

Result<bool> CommandCall::boolean(std::string_view key) const {
  const Json* v = find(args, key);
  if (!v) return fail(missing_key(command, key));
  if (!v->is_boolean()) return fail(invalid(command, key, fmt::format("expected a boolean, found {}", type_name(*v))));
  return v->get<bool>();
}

// Accepts 0 to 65535. The library stores unsigned and signed integers as different kinds, and both
// are handled: 70000 held as unsigned fails the first test and reaches the later range error, -1
// is held as signed and gets the same wording, and 80.0 is a float and is refused as a wrong type.
Result<std::uint16_t> CommandCall::u16(std::string_view key) const {
  const Json* v = find(args, key);
  if (!v) return fail(missing_key(command, key));
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= 65535) return static_cast<std::uint16_t>(v->get<std::uint64_t>());
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    const auto n = v->get<std::int64_t>();
    if (n >= 0 && n <= 65535) return static_cast<std::uint16_t>(n);
    return fail(invalid(command, key, fmt::format("{} is out of range for a 16-bit unsigned integer", n)));
  }
  if (v->is_number_unsigned())
    return fail(invalid(command, key, fmt::format("{} is out of range for a 16-bit unsigned integer", v->get<std::uint64_t>())));
  return fail(invalid(command, key, fmt::format("expected a 16-bit unsigned integer, found {}", type_name(*v))));
}

Result<std::optional<std::uint64_t>> CommandCall::optional_count(std::string_view key) const {
  const Json* v = find(args, key);
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
  // is_number_integer is true for unsigned values as well, but those have returned above, so only
  // signed storage gets here and the read as int64 cannot overflow. A signed 5 is accepted, -5 is
  // refused.
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n >= 0) return std::optional<std::uint64_t>{static_cast<std::uint64_t>(n)};
    return fail(invalid(command, key, fmt::format("{} is negative; expected an unsigned integer", n)));
  }
  return fail(invalid(command, key, fmt::format("expected an unsigned integer, found {}", type_name(*v))));
}

Result<std::optional<std::string>> CommandCall::optional_text(std::string_view key) const {
  const Json* v = find(args, key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return fail(invalid(command, key, fmt::format("expected a string, found {}", type_name(*v))));
  return std::optional<std::string>{v->get<std::string>()};
}
