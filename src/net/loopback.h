// Which URLs point at this machine's loopback interface. Requests to them never go
// through a proxy, so the game client's password and the sign-in token stay local.
#pragma once

#include <string_view>

namespace tolvenar {

// True when the URL's host is "localhost" or a loopback address (127.0.0.0/8 in any
// form the URL parser accepts, ::1, or ::ffff:127.x.x.x). A URL that does not parse
// is not loopback.
bool is_loopback_url(std::string_view url);

}  // namespace tolvenar
