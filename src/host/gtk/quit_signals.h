// Where the quit signals (SIGTERM, SIGINT, SIGHUP) are taken.
//
// A terminal's hang-up or Ctrl+C and the end of a session reach every process of the
// program: the web engine's processes as well as this one. Those are started with the three
// signals at their default action (GLib resets them for every child), so a hang-up the
// program ignores would still end its pages, and a signal that reaches a web process while
// WebKit is starting it ends the whole program (WebKit's launcher takes a child that dies
// before it has said who it is for a fatal error). So every thread of the program keeps the
// three signals blocked, which every process it starts inherits (a mask, unlike a handler,
// survives both GLib's reset and the exec); one thread of their own waits for them and runs
// whatever action the program gives them (a handler, ignored, or the default one). The web
// processes then end when the program does, and never of a signal meant for the program.
#pragma once

#include <signal.h>

namespace tolvenar::host::gtk {

inline constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Blocks the quit signals on the calling thread (and so on every thread and process started
// from it from now on) and starts the thread that takes them. Call it first thing, before any
// other thread exists.
void take_quit_signals_on_their_own_thread();

}  // namespace tolvenar::host::gtk
