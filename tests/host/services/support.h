// What the desktop-service tests share: a private X server and session bus started by the
// test program itself, temporary XDG folders, and waits on the main loop with time-outs.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/waits.h"

namespace tolvenar::host::gtk::testing {

// Iterates the default main context until `done` holds or `timeout` passes.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = test_support::WAIT_BOUND);

// A connection of its own to the test bus, as another program on the desktop would have.
GDBusConnection* new_bus_connection();

// Calls a method asynchronously and iterates the main loop until the answer arrives, so
// objects exported on this thread can answer. Returns null on an error (kept in *error).
GVariant* call(GDBusConnection* connection, const std::string& destination, const std::string& path,
               const std::string& interface, const std::string& method, GVariant* parameters,
               std::string* error = nullptr);

// The temporary folder holding this run's XDG folders and scratch files.
const std::filesystem::path& scratch_dir();

// Registers, in the scratch XDG folders, a default handler for the schemes
// "x-tolvenar-test", "https" and "mailto" that writes the URL it is given to
// url_handler_output(). Called before GIO first reads the application folders, which it
// caches.
void install_url_handler();
std::filesystem::path url_handler_output();

}  // namespace tolvenar::host::gtk::testing
