// The script the main window runs at the start of every document: on the site's pages,
// and only there, section shortcuts, a copy-link shortcut, a platform marker on the root
// element and a notice while the computer is offline.
#pragma once

#include <string>
#include <string_view>

namespace tolvenar {

// The script text. "DESKTOP_PLATFORM" stands for the platform name and "SITE_DOMAIN" for
// the site's domain; `main_window_script` fills both in.
extern const std::string_view SITE_SCRIPT;

// The platform name the site sees on the root element's "data-app" attribute.
inline constexpr std::string_view DESKTOP_PLATFORM_NAME = "linux";

// SITE_SCRIPT with the platform name and the given site domain filled in.
std::string main_window_script(std::string_view domain);

}  // namespace tolvenar
