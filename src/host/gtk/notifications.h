// Desktop notifications through the session's notification service
// (org.freedesktop.Notifications).
#pragma once

#include <string>

namespace tolvenar::host::gtk {

// Sends a notification with a title and a body, both shown as plain text (the service's
// markup has no effect), with the program's icon and its desktop entry (both the app id);
// everything else is the service's default.
// Callable from any thread and never waits: the call is made asynchronously from the main
// context, with a short time-out, so a service that never answers costs nothing. Every
// failure (no bus, no service, a refusal, a time-out) is dropped.
void send_notification(const std::string& title, const std::string& body);

}  // namespace tolvenar::host::gtk
