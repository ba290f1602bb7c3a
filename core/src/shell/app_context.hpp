#pragma once
// The fixed description of the application that the shell needs before it
// opens a window: identity, page files, policy, icons, the permission list of
// the shell's own commands and the opener's scope. Built once per run from the
// configuration document that the build took in.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "shell/builtin_permissions.hpp"
#include "shell/page_files.hpp"

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct AppIdentity {
  std::string identifier;
  std::string product_name;
  std::string version_text;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppIdentity identity;
  PageFiles page_files;
  std::string start_page;
  std::vector<std::string> policy_directives;  // as configured, in order
  std::vector<std::string> bridge_endpoints;
  bool global_bridge = false;
  std::vector<std::string> bundle_icons;
  std::span<const unsigned char> window_icon_png;  // the first bundle icon
  BuiltinPermissions permissions;
  std::vector<std::string> opener_scope;  // address patterns

  // The policy header: the directives with the script hashes added to
  // script-src and the bridge endpoints added to connect-src.
  std::string content_security_policy() const;
  bool opener_admits(std::string_view address) const;
};

// Builds the context from a configuration document; the error names what is wrong.
Result<AppContext> build_app_context_from(std::string_view config_text, const EmbeddedPageTable& files,
                                          std::span<const unsigned char> window_icon_png);

// The context of this program: the configuration and icon taken in at build time.
Result<AppContext> build_app_context(const EmbeddedPageTable& files);

// Runs on the context thread: builds the context and hands it back.
Result<AppContext> app_context_thread_main(const EmbeddedPageTable& files);
