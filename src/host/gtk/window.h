// Internal to the GTK host: one window's state and the signal handlers that act on it. The
// handlers live beside the concern they serve: window events in windows.cpp, page loads,
// navigation policy and the embedded-page scheme in page_policy.cpp, page commands in
// bridge.cpp.
#pragma once

#include <optional>
#include <string>

#include "host/gtk/gtk_host.h"
#include "host/gtk/placement.h"
#include "host/gtk/reload_schedule.h"

namespace tolvenar::host::gtk {

struct GtkHost::Window {
  GtkHost* host = nullptr;
  std::string label;
  GtkWidget* widget = nullptr;  // the GtkWindow (we hold a reference)
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  WindowSettings hooks;  // the hook functions of the settings
  bool resizable = true;
  bool ignore_cursor = false;
  bool maximized = false;
  bool fullscreen = false;
  bool iconified = false;
  // Mapped on the screen at least once in this run. Until then `geometry` is only what the
  // program fitted to the monitors, never anything the user saw.
  bool shown = false;
  std::optional<WindowGeometry> geometry;  // last normal geometry seen
  Placement placement;  // what is to happen to it at its next mapping (placement.cpp)
  // The content filter that keeps other hosts' documents out of the top frame is in place:
  // navigations that may be a frame's own are then let through unasked.
  bool top_frame_filtered = false;
  GCancellable* pending = nullptr;  // the filter's compilation, until it is in place
  // Loading the page again after its web process ended (web_view.cpp).
  ReloadSchedule reloads;
  guint reload_source = 0;  // the load to come, until it starts

  ~Window() {
    if (reload_source) g_source_remove(reload_source);
    if (pending) {
      g_cancellable_cancel(pending);
      g_object_unref(pending);
    }
    if (ucm) g_object_unref(ucm);
    if (view) g_object_unref(view);
    if (widget) g_object_unref(widget);
  }
};

struct WindowSignals {
  using Window = GtkHost::Window;
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static bool may_be_frame_load(WebKitNavigationAction* action, WebKitURIRequest* request,
                                const std::string& url);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
  static void on_page_close(WebKitWebView* view, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data);
  static gboolean load_again(gpointer data);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
};

}  // namespace tolvenar::host::gtk
