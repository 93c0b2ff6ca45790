// Opens a URL with the system's default handler for its scheme (browser, mail program).
#pragma once

#include <optional>
#include <string>

#include "host/host.h"

namespace tolvenar::host::gtk {

// Starts the default handler and returns without waiting for it. Fails when the text is
// not an absolute URL or no handler can be started for it. Call on the main thread.
Result<void> open_url(const std::string& url);

// The session's own GDK_BACKEND, which the program replaced with "x11" for itself: the
// programs the opener starts get it back (none: the session set none).
void set_session_backend(std::optional<std::string> backend);

}  // namespace tolvenar::host::gtk
