// The context of this program, from the configuration and icon that the build took in.
#include "shell/app_config_data.hpp"
#include "shell/app_context.hpp"

Result<AppContext> build_app_context(const EmbeddedPageTable& files) {
  return build_app_context_from(app_config_text(), files, first_bundle_icon_png());
}

Result<AppContext> app_context_thread_main(const EmbeddedPageTable& files) { return build_app_context(files); }
