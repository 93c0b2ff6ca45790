/*
 * Creates the program's GTK and WebKit windows and carries out every window operation on them,
 * keyed by label. Each window lives in `windows_`, which only the main thread touches, and its
 * label is mirrored in the mutex-guarded `labels_` set that other threads consult. Calls from
 * other threads are posted to `queue_`, and the window is looked up again when the task runs. The
 * GTK signal handlers keep each Window's state flags and its last normal geometry current.
 * `forget`, run from the destroy signal, and `save_window_state` pass that geometry to the
 * window-state store.
 */
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "host/gtk/bridge.h"
#include "host/gtk/placement.h"
#include "host/gtk/window.h"

namespace tolvenar::host::gtk {

namespace {
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

int to_px(double logical) { return static_cast<int>(std::lround(logical)); }
}  // namespace

// ------------------------------------------------------------------ window events

gboolean WindowSignals::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkHost* host = w->host;
  // The label and the window's own hook are copied before the application handler runs, because
  // that handler may destroy the window and free `w`.
  const std::string label = w->label;
  auto own = w->hooks.on_window_event;
  WindowEvent event{WindowEventKind::CloseRequested, false};
  if (host->config_.on_window_event) host->config_.on_window_event(label, event);
  // The application's handler may have destroyed the window.
  if (host->find(label) != w) return TRUE;
  if (own) own(event);
  // TRUE stops the default delete handler, so the window stays open; FALSE lets GTK destroy it.
  return event.prevent_close ? TRUE : FALSE;
}

void WindowSignals::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Removes the window from both maps, keeps its geometry and sends the Destroyed event.
  w->host->forget(w);
}

// Runs before GtkWindow's own handler, which ends the emission: the size comes from
// the event, the position from the X server.
gboolean WindowSignals::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->host->record_geometry(*w, event->width, event->height);
  // FALSE lets the emission go on to GtkWindow's own handler.
  return FALSE;
}

gboolean WindowSignals::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const auto state = event->new_window_state;
  // Taken before the flags are overwritten, so that the change from iconified to not iconified can
  // be seen.
  const bool was_iconified = w->iconified;
  w->maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w->iconified = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Before the first recorded geometry there is nothing to update; `record_geometry` copies the
  // flags when it first fills the geometry.
  if (w->geometry) {
    w->geometry->maximized = w->maximized;
    w->geometry->fullscreen = w->fullscreen;
  }
  // Back from the task bar (a hidden window is withdrawn, not iconified).
  if (was_iconified && !w->iconified && (state & GDK_WINDOW_STATE_WITHDRAWN) == 0) {
    GtkHost* host = w->host;
    const std::string label = w->label;
    auto own = w->hooks.on_window_event;
    WindowEvent restored{WindowEventKind::Restored, false};
    if (host->config_.on_window_event) host->config_.on_window_event(label, restored);
    // The window's own hook runs only if the application handler left this same window registered
    // under the label.
    if (own && host->find(label) == w) own(restored);
  }
  return FALSE;
}

// The X window itself is mapped: the window is on the screen. One mapped iconic (a hidden
// window shown minimized) is not, until it is brought back: the window manager keeps it
// unmapped meanwhile.
gboolean WindowSignals::on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shown = true;
  // `shown` is what `forget` and `save_window_state` require before they keep a window's geometry.
  place_mapped(widget, w->placement);
  return FALSE;
}

// ------------------------------------------------------------------ windows

GtkHost::Window* GtkHost::find(const std::string& label) {
  // Reads `windows_` without a lock, so it belongs on the main thread; other threads use
  // `label_known`.
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkHost::label_known(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  // Takes `labels_mutex_` because any thread may ask.
  return labels_.count(label) != 0;
}

GtkWindow* GtkHost::gtk_window_of(const std::string& label) {
  auto* w = find(label);
  return w ? GTK_WINDOW(w->widget) : nullptr;
}

WebKitWebView* GtkHost::web_view_of(const std::string& label) {
  auto* w = find(label);
  return w ? w->view : nullptr;
}

namespace {
void set_background(GtkWidget* widget, const std::string& colour) {
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  const std::string css = "window { background-color: " + colour + "; }";
  // No error object is passed, so a colour the CSS parser rejects is simply not applied.
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::string css_colour(const Rgba& c) {
  char text[64];
  // Alpha goes from 0..255 to 0..1 with four decimals: a=128 gives 0.5020.
  g_snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", c.r, c.g, c.b, c.a / 255.0);
  return text;
}

GdkMonitor* monitor_of(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* window = gtk_widget_get_window(widget)) {
    monitor = gdk_display_get_monitor_at_window(display, window);
  }
  // Before the widget is realized there is no GdkWindow, so the primary monitor answers instead.
  return monitor ? monitor : primary_monitor(display);
}

int scale_of(GtkWidget* widget) {
  GdkMonitor* monitor = monitor_of(widget);
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  // Never below 1, so callers can divide by the scale.
  return scale > 0 ? scale : 1;
}

void apply_functions(GtkWidget* widget, const WindowSettings& s) {
  // When minimize, maximize and close are all allowed, the window manager's defaults stay as they
  // are. Resizing is then governed only by `gtk_window_set_resizable`.
  if (s.minimizable && s.maximizable && s.closable) return;
  GdkWindow* window = gtk_widget_get_window(widget);
  // Nothing can be set until the window is realized; the realize handler calls this again at that
  // point.
  if (!window) return;
  // Moving is always kept. With only `minimizable` false the result is MOVE, RESIZE, MAXIMIZE and
  // CLOSE.
  int functions = GDK_FUNC_MOVE;
  if (s.resizable) functions |= GDK_FUNC_RESIZE;
  if (s.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (s.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (s.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(window, static_cast<GdkWMFunction>(functions));
}

void realize_cb(GtkWidget* widget, gpointer data) {
  apply_functions(widget, *static_cast<const WindowSettings*>(data));
}

void apply_input_shape(GtkWidget* widget, bool ignore) {
  // The widget keeps the shape and sets it again whenever its window is realized.
  if (ignore) {
    // An empty input region lets every click pass through the window; nullptr clears the shape so
    // the whole window takes input again.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(widget, nullptr);
  }
}
}  // namespace

Result<void> GtkHost::create_window(const WindowSettings& settings) {
  if (on_main_thread()) return create_on_main(settings);
  // This error is returned if `run_and_wait` comes back without having run the task.
  Result<void> result = Error{"the main thread did not create the window in time"};
  queue_.run_and_wait([&] { result = create_on_main(settings); });
  return result;
}

Result<void> GtkHost::create_on_main(const WindowSettings& s) {
  // The checks run in order: an empty label, a duplicate label, then quitting. None of them
  // creates anything.
  if (s.label.empty()) return Error{"a window needs a label"};
  if (find(s.label)) return Error{"a window labelled \"" + s.label + "\" already exists"};
  if (quitting_) return Error{"the application is quitting"};
  // `page` wins over `url`; with both empty, the window loads the embedded "index.html".
  const std::string uri = !s.page.empty()  ? page_uri(s.page)
                          : !s.url.empty() ? s.url
                                           : page_uri("index.html");

  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.host = this;
  w.label = s.label;
  w.hooks.on_page_load = s.on_page_load;
  w.hooks.on_navigation = s.on_navigation;
  w.hooks.on_new_window = s.on_new_window;
  w.hooks.on_window_event = s.on_window_event;
  w.hooks.top_frame_hosts = s.top_frame_hosts;  // with a navigation hook: frames load unasked
  // Kept for the realize handler (window functions).
  w.hooks.resizable = s.resizable;
  w.hooks.minimizable = s.minimizable;
  w.hooks.maximizable = s.maximizable;
  w.hooks.closable = s.closable;
  w.resizable = s.resizable;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref(widget);
  w.widget = widget;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, s.title.c_str());

  if (s.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, rgba);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
    set_background(widget, "transparent");
  } else if (s.background) {
    set_background(widget, css_colour(*s.background));
  }
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_keep_above(window, s.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  // `skip_taskbar` also keeps the window off the pager.
  gtk_window_set_skip_pager_hint(window, s.skip_taskbar);
  gtk_window_set_accept_focus(window, s.focusable);
  // A window takes focus on map only if it is both `focused` and `focusable`.
  gtk_window_set_focus_on_map(window, s.focused && s.focusable);
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_deletable(window, s.closable);
  // Without client-side decorations (never used here) X11 windows carry no shadow of
  // their own; `shadow` therefore needs nothing on this platform.

  const int width = s.inner_size ? to_px(s.inner_size->width) : kDefaultWidth;
  // Without `inner_size` the size is 800x600; an `inner_size` of 1023.6 wide gives 1024.
  const int height = s.inner_size ? to_px(s.inner_size->height) : kDefaultHeight;

  WebKitWebView* view = make_view(w, s);
  GtkWidget* view_widget = GTK_WIDGET(view);
  if (s.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (s.background) {
    // Each channel is divided by 255, so 255 gives 1.0 and 0 gives 0.0.
    const GdkRGBA colour{s.background->r / 255.0, s.background->g / 255.0, s.background->b / 255.0,
                         s.background->a / 255.0};
    webkit_web_view_set_background_color(view, &colour);
  }
  // The page sits in an overlay, where the tray's menu can be offered over it.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view_widget);
  gtk_container_add(GTK_CONTAINER(widget), overlay);
  gtk_widget_show(view_widget);
  gtk_widget_show(overlay);

  // Stored geometry is fitted to the monitors there are now. A window the program sizes
  // itself (not resizable) keeps the program's size, given as its view's size request
  // alone: GTK makes a fixed window's default size its minimum as well, so a stored size
  // (or any default) would keep it from shrinking when the program asks.
  const auto saved = window_state_.find(s.label);
  std::optional<Fitted> fitted;
  if (saved) {
    WindowGeometry wanted = *saved;
    if (!s.resizable) {
      wanted.width = width;
      wanted.height = height;
    }
    fitted = fit_to_monitors(wanted, width, height);
  }
  // A stored size is used only for resizable windows; fixed windows keep the program's own size.
  const bool sized = fitted && s.resizable;
  if (!s.resizable) {
    gtk_widget_set_size_request(view_widget, width, height);
  } else if (sized) {
    gtk_window_set_default_size(window, fitted->width, fitted->height);
  } else {
    // When nothing is stored, `fit_default_size` is given the minimum size, or 1x1 when there is
    // none.
    const GdkPoint least =
        s.min_inner_size ? GdkPoint{to_px(s.min_inner_size->width), to_px(s.min_inner_size->height)}
                         : GdkPoint{1, 1};
    const GdkPoint size = fit_default_size(width, height, least);
    gtk_window_set_default_size(window, size.x, size.y);
  }
  // For resizable windows `min_inner_size` becomes the view's size request, acting as a floor.
  // Fixed windows already carry their fixed size as that request.
  if (s.resizable && s.min_inner_size) {
    gtk_widget_set_size_request(view_widget, to_px(s.min_inner_size->width),
                                to_px(s.min_inner_size->height));
  }
  if (s.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Placed by the program, centred or where it was: its frame is kept inside the work area.
  if (s.centered || (fitted && fitted->position)) fit_when_mapped(w.placement);
  if (saved) {
    // The stored state wins over the placement of the settings.
    if (fitted->position) {
      // Clears any centring set above, so the move to the stored position takes effect.
      gtk_window_set_position(window, GTK_WIN_POS_NONE);
      gtk_window_move(window, fitted->position->x, fitted->position->y);
    }
    // The stored decoration setting overrides `s.decorations`.
    gtk_window_set_decorated(window, saved->decorated);
    if (saved->maximized) gtk_window_maximize(window);
    if (saved->fullscreen) gtk_window_fullscreen(window);
    // What was applied is what is kept until the window reports its own geometry.
    w.geometry = *saved;
    // The recorded size is the fitted size for resizable windows and the program's size otherwise.
    // The position keeps its stored x and y unless `fitted` has a position.
    w.geometry->width = sized ? fitted->width : width;
    w.geometry->height = sized ? fitted->height : height;
    if (fitted->position) {
      w.geometry->x = fitted->position->x;
      w.geometry->y = fitted->position->y;
    }
  }

  // `&w` remains valid after `owned` is moved into `windows_`, because moving the unique_ptr does
  // not move the Window itself.
  g_signal_connect(widget, "delete-event", G_CALLBACK(&WindowSignals::on_delete), &w);
  g_signal_connect(widget, "destroy", G_CALLBACK(&WindowSignals::on_destroy), &w);
  g_signal_connect(widget, "configure-event", G_CALLBACK(&WindowSignals::on_configure), &w);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(&WindowSignals::on_window_state), &w);
  g_signal_connect(widget, "map-event", G_CALLBACK(&WindowSignals::on_map), &w);
  g_signal_connect(widget, "realize", G_CALLBACK(realize_cb), &w.hooks);
  // Realizing now fires the realize handler and creates the GdkWindow before the page loads or the
  // window is shown.
  gtk_widget_realize(widget);

  // The window is registered before the load starts and before it is shown, so signal handlers and
  // the page's hooks can already find it by label.
  windows_[s.label] = std::move(owned);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(s.label);
  }

  // The filtered load is used only when both a navigation hook and a host list are given.
  if (s.on_navigation && s.top_frame_hosts) {
    load_behind_filter(w, *s.top_frame_hosts, uri);
  } else {
    webkit_web_view_load_uri(view, uri.c_str());
  }
  if (s.visible) {
    if (s.focused && s.focusable) {
      // Presenting both shows and activates the window; a plain show does not take focus.
      gtk_window_present(window);
    } else {
      gtk_widget_show(widget);
    }
  }
  if (s.focused && s.focusable) gtk_widget_grab_focus(view_widget);
  return {};
}

void GtkHost::record_geometry(Window& w, int width, int height) {
  // Events from unmapped windows are ignored.
  if (!gtk_widget_get_mapped(w.widget)) return;
  WindowGeometry g = w.geometry.value_or(WindowGeometry{});
  if (!w.maximized && !w.fullscreen && !w.iconified) {
    // Position and size are taken only in the normal state. A window that is then maximized keeps,
    // say, 800x600 at (100,50) with `maximized` set, which is where it returns to.
    gtk_window_get_position(GTK_WINDOW(w.widget), &g.x, &g.y);
    // A configure event with a zero or negative size falls back to the size GTK reports.
    if (width <= 0 || height <= 0) gtk_window_get_size(GTK_WINDOW(w.widget), &width, &height);
    g.width = width;
    g.height = height;
  } else if (!w.geometry) {
    // For example, a window first mapped maximized with nothing stored records nothing until it is
    // seen in the normal state.
    return;  // nothing normal seen yet
  }
  g.maximized = w.maximized;
  g.fullscreen = w.fullscreen;
  g.decorated = gtk_window_get_decorated(GTK_WINDOW(w.widget));
  w.geometry = g;
}

void GtkHost::forget(Window* w) {
  auto it = windows_.find(w->label);
  // A stale pointer, or a window that no longer holds the label, changes nothing.
  if (it == windows_.end() || it->second.get() != w) return;
  // `owned` keeps the Window alive until this function returns, so `w` stays usable through the
  // hooks below even though it is gone from `windows_`.
  std::unique_ptr<Window> owned = std::move(it->second);
  windows_.erase(it);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(w->label);
  }
  // Only windows that were on the screen and have a geometry are written back.
  if (w->shown && w->geometry) {
    w->geometry->decorated = gtk_window_get_decorated(GTK_WINDOW(w->widget));
    window_state_.put(w->label, *w->geometry);
  }
  // Every handler connected with this Window, or with its hooks, as data is cut off, so that no
  // later signal reaches it after it is freed.
  g_signal_handlers_disconnect_by_data(w->widget, w);
  g_signal_handlers_disconnect_by_data(w->widget, &w->hooks);
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->ucm, w);
  webkit_user_content_manager_unregister_script_message_handler_in_world(w->ucm, kBridgeHandler,
                                                                         kBridgeWorld);
  const std::string label = w->label;
  auto own = w->hooks.on_window_event;
  WindowEvent event{WindowEventKind::Destroyed, false};
  // By now `find(label)` returns null for this window.
  if (config_.on_window_event) config_.on_window_event(label, event);
  if (own) own(event);
}

bool GtkHost::save_window_state() {
  // Windows destroyed earlier were already put into the store by `forget`; this pass adds the live
  // ones, and `save` then writes the whole file.
  for (auto& [label, w] : windows_) {
    if (w->shown && w->geometry) {
      // The toolkit's own setting: no request to the display.
      w->geometry->decorated = gtk_window_get_decorated(GTK_WINDOW(w->widget));
      window_state_.put(label, *w->geometry);
    }
  }
  return window_state_.save();
}

bool GtkHost::window_exists(const std::string& label) {
  if (on_main_thread()) return find(label) != nullptr;
  // After a `destroy` from another thread the label is gone here at once, even though the widget
  // is still alive.
  return label_known(label);
}

void GtkHost::wait_on_main_for(const std::string& label, const std::function<void()>& op,
                               std::chrono::milliseconds limit) {
  // For an unknown label off the main thread, `op` is never run and the caller's result stays as
  // it was.
  if (on_main_thread() || label_known(label)) queue_.run_and_wait(op, limit);
}

bool GtkHost::with_window(const std::string& label, std::function<void(Window&)> op) {
  if (on_main_thread()) {
    Window* w = find(label);
    if (!w) return false;
    op(*w);
    return true;
  }
  // Off the main thread, true only means the task was queued. A window destroyed before the task
  // runs makes `op` do nothing.
  if (!label_known(label)) return false;
  return queue_.post([this, label, op = std::move(op)] {
    if (Window* w = find(label)) op(*w);
  });
}

bool GtkHost::navigate(const std::string& label, const std::string& url) {
  return with_window(label, [url](Window& w) { webkit_web_view_load_uri(w.view, url.c_str()); });
}

bool GtkHost::reload(const std::string& label) {
  return with_window(label, [](Window& w) { webkit_web_view_reload(w.view); });
}

bool GtkHost::evaluate_script(const std::string& label, const std::string& script) {
  return with_window(label, [script](Window& w) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

namespace {
// A window hidden after it was on the screen comes back where it was.
void return_if_hidden(GtkHost::Window& w) {
  // Applies only to a window that is hidden now, was shown before, has a geometry and was neither
  // maximized nor fullscreen.
  if (gtk_widget_get_visible(w.widget) || !w.shown || !w.geometry || w.geometry->maximized ||
      w.geometry->fullscreen)
    return;
  return_when_mapped(w.widget, w.placement, GdkPoint{w.geometry->x, w.geometry->y});
}
}  // namespace

bool GtkHost::show(const std::string& label) {
  return with_window(label, [](Window& w) {
    return_if_hidden(w);
    gtk_widget_show(w.widget);
  });
}

bool GtkHost::hide(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_widget_hide(w.widget); });
}

bool GtkHost::focus(const std::string& label) {
  return with_window(label, [](Window& w) {
    return_if_hidden(w);
    gtk_window_present(GTK_WINDOW(w.widget));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

bool GtkHost::unminimize(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.widget)); });
}

bool GtkHost::close(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_window_close(GTK_WINDOW(w.widget)); });
}

bool GtkHost::destroy(const std::string& label) {
  if (!on_main_thread()) {
    // Gone for every thread from now on; the widget follows on the main thread.
    std::lock_guard lock(labels_mutex_);
    // Off the main thread the label is removed first, so `window_exists` turns false at once and a
    // second `destroy` returns false.
    if (labels_.erase(label) == 0) return false;
  }
  if (on_main_thread()) {
    Window* w = find(label);
    if (!w) return false;
    // On the main thread the label leaves `labels_` through `forget`, which the destroy signal
    // runs.
    gtk_widget_destroy(w->widget);
    return true;
  }
  return queue_.post([this, label] {
    if (Window* w = find(label)) gtk_widget_destroy(w->widget);
  });
}

bool GtkHost::set_ignore_cursor_events(const std::string& label, bool ignore) {
  return with_window(label, [ignore](Window& w) {
    w.ignore_cursor = ignore;
    apply_input_shape(w.widget, ignore);
  });
}

bool GtkHost::set_always_on_top(const std::string& label, bool on_top) {
  return with_window(
      label, [on_top](Window& w) { gtk_window_set_keep_above(GTK_WINDOW(w.widget), on_top); });
}

bool GtkHost::set_size(const std::string& label, PhysicalSize size) {
  return with_window(label, [size](Window& w) {
    placed_by_program(w.widget, w.placement);
    const int scale = scale_of(w.widget);
    // Physical pixels are divided by the monitor's whole-number scale, never going below 1: 1920
    // at scale 2 gives 960.
    const int width = std::max(1, static_cast<int>(size.width / static_cast<unsigned>(scale)));
    const int height = std::max(1, static_cast<int>(size.height / static_cast<unsigned>(scale)));
    // A fixed window's size lives in its view's size request, so that request has to change as
    // well.
    if (!w.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
    gtk_window_resize(GTK_WINDOW(w.widget), width, height);
  });
}

bool GtkHost::set_position(const std::string& label, PhysicalPosition position) {
  return with_window(label, [position](Window& w) {
    placed_by_program(w.widget, w.placement);
    const int scale = scale_of(w.widget);
    // Integer division truncates toward zero: x = -3 at scale 2 gives -1.
    gtk_window_move(GTK_WINDOW(w.widget), position.x / scale, position.y / scale);
  });
}

std::optional<Monitor> GtkHost::current_monitor(const std::string& label) {
  std::optional<Monitor> result;
  auto query = [&] {
    Window* w = find(label);
    if (!w) return;
    GdkMonitor* monitor = monitor_of(w->widget);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    Monitor m;
    // Logical monitor geometry times the scale gives physical values: 1920x1080 at scale 2 becomes
    // 3840x2160.
    m.position = {area.x * scale, area.y * scale};
    m.size = {static_cast<std::uint32_t>(std::max(0, area.width * scale)),
              static_cast<std::uint32_t>(std::max(0, area.height * scale))};
    m.scale = scale;
    result = m;
  };
  // Waits up to two seconds; the result stays empty for an unknown window, a missing monitor or a
  // wait that runs out.
  wait_on_main_for(label, query, std::chrono::seconds(2));
  return result;
}

}  // namespace tolvenar::host::gtk
