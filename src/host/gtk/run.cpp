#include "host/gtk/run.h"

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <set>

#include "config/identity.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/opener.h"
#include "host/gtk/quit_signals.h"
#include "host/gtk/single_instance.h"

namespace tolvenar::host::gtk {

namespace {

int fail_start(const std::string& reason) {
  std::fprintf(stderr, "failed to start Tolvenar: %s\n", reason.c_str());
  return 1;
}

// Why GTK could not start: the X11 display named in DISPLAY cannot be opened, or there is
// none (a Wayland session without XWayland, or no graphical session at all).
std::string no_display_reason() {
  const char* display = g_getenv("DISPLAY");
  const std::string need = "Tolvenar needs an X11 display or XWayland";
  if (display == nullptr || *display == '\0') return "no X11 display (DISPLAY is not set); " + need;
  return "cannot open the X11 display \"" + std::string(display) + "\"; " + need;
}

// How long the last flush of the session bus may take, getting the connection included. A
// working bus takes the few queued messages in milliseconds, so this leaves a wide margin
// for a loaded machine; a bus that never answers holds the end of a logout only this long,
// well inside the time session managers give a program before they kill it.
constexpr guint kBusFlushLimitMs = 3000;

struct BusFlush {
  GCancellable* cancellable = nullptr;
  GDBusConnection* bus = nullptr;
  bool finished = false;
};

// Sends the replies and signals still queued for the session bus (the tray's answer to the
// menu click that quit, a last notification), waiting at most kBusFlushLimitMs for the
// connection and the flush together. The callbacks run only inside the iterations below, on
// a context of this function's own: once the time is up nothing iterates it any more.
void flush_session_bus() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  BusFlush flush;
  flush.cancellable = g_cancellable_new();
  GSource* limit = g_timeout_source_new(kBusFlushLimitMs);
  g_source_set_callback(
      limit,
      [](gpointer data) -> gboolean {
        static_cast<BusFlush*>(data)->finished = true;
        return G_SOURCE_REMOVE;
      },
      &flush, nullptr);
  g_source_attach(limit, context);
  g_bus_get(
      G_BUS_TYPE_SESSION, flush.cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* f = static_cast<BusFlush*>(data);
        f->bus = g_bus_get_finish(result, nullptr);
        if (f->bus == nullptr) {
          f->finished = true;
          return;
        }
        g_dbus_connection_flush(
            f->bus, f->cancellable,
            [](GObject* bus, GAsyncResult* flushed, gpointer data) {
              g_dbus_connection_flush_finish(G_DBUS_CONNECTION(bus), flushed, nullptr);
              static_cast<BusFlush*>(data)->finished = true;
            },
            f);
      },
      &flush);
  while (!flush.finished) g_main_context_iteration(context, TRUE);
  g_cancellable_cancel(flush.cancellable);
  g_source_destroy(limit);
  g_source_unref(limit);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (flush.bus) g_object_unref(flush.bus);
  g_object_unref(flush.cancellable);
}

struct Running {
  GMainLoop* loop = nullptr;
  GtkHost* host = nullptr;
  SingleInstance* instance = nullptr;  // the claim, held until the process ends
  std::set<int> quit_signals;          // the signals taken as a quit (see takes_as_quit)
  int exit_code = 0;
  bool setup_done = false;
};

Running running;

// The quit signals (quit_signals.h) end the program as its tray's "Quit" does: the end of
// the session (SIGTERM at logout, or from kill), the terminal that started it closing
// (SIGHUP) and Ctrl+C in that terminal (SIGINT).
//
// Whether this process takes `signal` as a quit. A SIGHUP or SIGINT that arrives ignored was
// ignored on purpose: `nohup` ignores the hang-up so that the program outlives the terminal
// it was started from, and a shell without job control starts a background job (`tolvenar &`
// in a script) with SIGINT ignored so that Ctrl+C in that terminal leaves it alone. The signal
// then stays ignored for good. SIGTERM is always taken: it is how a session asks a program
// to end.
bool takes_as_quit(int signal) {
  if (signal == SIGTERM) return true;
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_IGN;
}

// A quit has written the window state, however the quit came (a signal, the tray, a launch
// with "--quit"): the quit signals this process takes get their default action back, so a
// further one (a session manager that asks again, Ctrl+C again at a quit stuck later on)
// ends the process at once in place of asking the loop to quit once more. Until then a
// signal only asks for the quit that is under way: systemd ends a session with SIGTERM and
// at once SIGHUP, and the second must not cut the window-state write short. The write asks
// the display nothing, so it cannot be what holds a quit up.
void end_at_next_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : running.quit_signals) sigaction(signal, &action, nullptr);
}

// The connection to the X server is lost: at the end of a session the server goes away
// before anyone signals the program, and a server that crashes or an xkill looks the same.
// This takes the place of the toolkit's handler (which prints and exits with 1) for the
// whole process, and never returns (Xlib would exit). The windows cannot be asked anything
// any more, so their state is written from the geometry recorded while the display was
// there, the single-instance claim is released, the standard error stream is told, naming
// the display, for the session's log, and the process ends at once with 0, as an orderly
// quit does: exit handlers are skipped, since the toolkit's would talk to the display
// that is gone. Only the main thread talks to the display, so a second call can only come
// from inside the write, which then cannot finish.
int on_display_lost(Display* display) {
  static bool ending = false;
  if (ending) _exit(0);
  ending = true;
  running.host->save_window_state();
  if (running.instance) running.instance->release();
  // Last: a standard error stream whose reader is gone can end the process, but no longer
  // cost it anything.
  std::fprintf(stderr, "Tolvenar lost its connection to the X11 display \"%s\" and is ending\n",
               DisplayString(display));
  _exit(0);
}

}  // namespace

int run_app(AppConfig config) {
  // What the process was started with decides, before any library can change it; and the
  // signals are taken on a thread of their own before any other thread or process exists.
  for (int signal : kQuitSignals) {
    if (takes_as_quit(signal)) running.quit_signals.insert(signal);
  }
  take_quit_signals_on_their_own_thread();

  // 1. Single instance, before anything else is set up.
  g_autofree char* cwd_raw = g_get_current_dir();
  const std::string cwd = cwd_raw;
  auto claim = SingleInstance::claim(config.app_id, config.args, cwd);
  if (claim.role == SingleInstance::Role::HandedOver) return 0;
  if (claim.role == SingleInstance::Role::Failed) return fail_start(claim.error);

  // Windows carry the app id as their class (WM_CLASS name and class), which the desktop
  // entry names as its window class: docks and window lists group them under the program.
  const std::string app_id = config.app_id.empty() ? std::string(APP_IDENTIFIER) : config.app_id;
  g_set_prgname(app_id.c_str());

  // The X11 backend serves input shapes, window moves and key grabs (XWayland on Wayland).
  // GTK puts GDK_BACKEND before the backends allowed here, so a session's "wayland" would
  // leave it none: the variable is made to say what the program uses, which the web
  // processes it starts (they read it too) then agree with.
  // The programs the opener starts get the session's own value back.
  if (const char* backend = g_getenv("GDK_BACKEND"); backend != nullptr) {
    set_session_backend(std::string(backend));
    g_setenv("GDK_BACKEND", "x11", TRUE);
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail_start(no_display_reason());
  gdk_set_program_class(app_id.c_str());  // after the init, which sets its own

  // 2. Window-state store (read by the host), then the delegated services.
  // The host lives until the process ends: background threads may still call it.
  auto* host = new GtkHost(std::move(config));
  if (auto started = host->start_services(); !started.ok()) return fail_start(started.error());

  running.loop = g_main_loop_new(nullptr, FALSE);
  running.host = host;
  running.instance = claim.primary.release();
  XSetIOErrorHandler(on_display_lost);

  running.instance->listen([host](std::vector<std::string> args, std::string from) {
    host->post([host, args = std::move(args), from = std::move(from)] {
      if (host->config().on_second_instance) host->config().on_second_instance(args, from);
    });
  });
  host->set_state_written_handler(end_at_next_signal);
  host->set_quit_handler([](int code) {
    running.instance->release();
    running.exit_code = code;
    g_main_loop_quit(running.loop);
  });

  // The quit signals quit in order, as the tray's "Quit" does: window state saved, exit
  // code 0.
  for (int signal : running.quit_signals) {
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          running.host->quit(0);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }

  // The setup hook runs once the loop is running.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        GtkHost* h = running.host;
        Result<void> set_up;
        if (h->config().setup) set_up = h->config().setup(*h);
        if (!set_up.ok()) {
          // A stop: no exit handling, no window state written.
          std::fprintf(stderr, "%s\n", set_up.error().c_str());
          running.exit_code = 1;
          h->queue().stop();
          g_main_loop_quit(running.loop);
        }
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);

  g_main_loop_run(running.loop);
  flush_session_bus();
  return running.exit_code;
}

int hand_over_only(const std::string& app_id, const std::vector<std::string>& args) {
  g_autofree char* cwd = g_get_current_dir();
  const auto sent = SingleInstance::hand_over(app_id, args, cwd);
  if (sent.role == SingleInstance::Role::HandedOver ||
      sent.role == SingleInstance::Role::NoneRunning)
    return 0;
  std::fprintf(stderr, "Tolvenar could not pass this launch to its running instance: %s\n",
               sent.error.c_str());
  return 1;
}

}  // namespace tolvenar::host::gtk
