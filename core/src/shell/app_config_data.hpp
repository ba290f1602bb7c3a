#pragma once
// The application configuration document and the first bundle icon, both
// taken into the program at build time (generated).
#include <span>
#include <string_view>

std::string_view app_config_text();
std::span<const unsigned char> first_bundle_icon_png();
