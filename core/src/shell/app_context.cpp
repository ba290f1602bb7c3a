/*
 * Turns the configuration text into an AppContext and answers questions from it.
 * build_app_context_from parses the JSON once and reads each setting by its pointer; a missing
 * identifier, version, window list or page policy ends the build with an error, while other absent
 * texts and lists become empty. The finished context joins its policy directives with script
 * hashes and bridge endpoints, and matches addresses against its opener patterns.
 */
#include "shell/app_context.hpp"

#include <fmt/format.h>

#include <charconv>

#include "shell/wildcard.hpp"
#include "text/json.hpp"

namespace {

Result<unsigned> parse_number(std::string_view part) {
  // No sign, no leading zero (except "0" itself), digits only.
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return fail("bad number");
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars stops at the first character that is no digit, so "12a" is caught by the end check;
  // a number too large for unsigned sets ec.
  if (ec != std::errc() || end != part.data() + part.size()) return fail("bad number");
  return value;
}

// Anything but an array gives an empty list, and items that are not strings are dropped silently,
// so callers that need an entry must check for empty.
std::vector<std::string> texts(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::string text_at(const Json& object, const Json::json_pointer& where) {
  return object.contains(where) && object.at(where).is_string() ? object.at(where).get<std::string>() : std::string();
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  unsigned* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return fail(fmt::format("not a version: {}", text));
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return fail(fmt::format("not a version: {}", text));
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

std::string AppContext::content_security_policy() const {
  std::string policy;
  for (const auto& directive : policy_directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    // Without a space find gives npos, and the whole directive is the name. Comparing whole names
    // keeps "script-src-elem" from receiving the hashes meant for "script-src".
    const auto name = std::string_view(directive).substr(0, directive.find(' '));
    if (name == "script-src")
      for (const auto& hash : page_files.script_hashes()) policy += " " + hash;
    if (name == "connect-src")
      for (const auto& endpoint : bridge_endpoints) policy += " " + endpoint;
  }
  return policy;
}

// One matching pattern is enough; an empty scope admits nothing.
bool AppContext::opener_admits(std::string_view address) const {
  for (const auto& pattern : opener_scope)
    if (wildcard_match(pattern, address)) return true;
  return false;
}

Result<AppContext> build_app_context_from(std::string_view config_text, const EmbeddedPageTable& files,
                                          std::span<const unsigned char> window_icon_png) {
  // The false turns off exceptions: malformed text comes back as a discarded value, tested next.
  const Json config = Json::parse(config_text, nullptr, false);
  if (config.is_discarded() || !config.is_object()) return fail("the application configuration is not JSON");

  AppIdentity identity{
      .identifier = text_at(config, "/identifier"_json_pointer),
      .product_name = text_at(config, "/product_name"_json_pointer),
      .version_text = text_at(config, "/version"_json_pointer),
      .version = {},
      .authors = texts(config.value("/package/authors"_json_pointer, Json::array())),
      .description = text_at(config, "/package/description"_json_pointer),
      .package_name = text_at(config, "/package/name"_json_pointer),
  };
  if (identity.identifier.empty()) return fail("the application configuration names no identifier");
  // A missing version arrives here as empty text, which has no dot and so fails like a malformed
  // one.
  KELMO_TRY(version, parse_semantic_version(identity.version_text));
  identity.version = *version;

  auto windows = texts(config.value("/permissions/windows"_json_pointer, Json::array()));
  // Checked before the list is moved into the permissions below, after which `windows` must not be
  // read.
  if (windows.empty()) return fail("the permission list names no window");

  AppContext context{
      .identity = std::move(identity),
      .page_files = PageFiles(files),
      .start_page = text_at(config, "/start_page"_json_pointer),
      .policy_directives = texts(config.value("/security/content_security_policy"_json_pointer, Json::array())),
      .bridge_endpoints = texts(config.value("/security/bridge_endpoints"_json_pointer, Json::array())),
      .global_bridge = config.value("/security/global_bridge"_json_pointer, false),
      .bundle_icons = texts(config.value("/bundle/icons"_json_pointer, Json::array())),
      .window_icon_png = window_icon_png,
      .permissions = BuiltinPermissions(std::move(windows),
                                        texts(config.value("/permissions/commands"_json_pointer, Json::array()))),
      .opener_scope = texts(config.value("/permissions/opener_scope"_json_pointer, Json::array())),
  };
  if (context.policy_directives.empty()) return fail("the application configuration has no page policy");
  if (context.start_page.empty()) context.start_page = "index.html";
  return context;
}
