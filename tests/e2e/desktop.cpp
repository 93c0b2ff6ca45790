#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "x_errors.h"

namespace tolvenar::e2e {

namespace {

using test_support::write_file;

const char* const SERVICES_XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  </interface>
</node>)";

void on_call(GDBusConnection*, const char* sender, const char*, const char* interface,
             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  const std::string name = method;
  if (name == "Notify") {
    const char *summary = nullptr, *body = nullptr;
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    desktop->add_note({summary, body});
    static guint32 next = 0;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++next));
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", const_cast<char**>(caps)));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "e2e", "tolvenar", "1", "1.2"));
  } else if (name == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // Either a bus name or an object path on the sender's connection.
    desktop->set_tray_service(service[0] == '/' ? sender : service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    (void)interface;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                          const char* property, GError**, gpointer data) {
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") {
    static_cast<Desktop*>(data)->count_tray_host_query();
    return g_variant_new_boolean(TRUE);
  }
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// Starts a program that writes one line to its standard output once it is ready (the X
// server its display number, the bus its address); that line, empty when none came within
// the bound. The program is left running, and reaped by the caller.
std::string start_and_read_line(std::vector<const gchar*> argv, GPid& pid) {
  argv.push_back(nullptr);
  gint out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<gchar**>(argv.data()), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &pid, nullptr, &out, nullptr, &error))
    throw std::runtime_error(error ? error->message : argv[0]);
  std::string line;
  pollfd ready{out, POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, BOUND_MS) > 0 && read(out, &c, 1) == 1 && c != '\n') line += c;
  close(out);
  return line;
}

// A window property of 32-bit items; empty when the window or the property is missing.
std::vector<unsigned long> long_property(Display* display, Window window, const char* name) {
  std::vector<unsigned long> values;
  Atom type;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                         AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
      data && format == 32) {
    const auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data) XFree(data);
  return values;
}

// The root window's children, bottom of the stack first; empty when they cannot be read.
std::vector<Window> top_level_windows(Display* display) {
  Window root_return, parent_return, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children,
                  &count))
    return {};
  std::vector<Window> windows(children, children + count);
  if (children) XFree(children);
  return windows;
}

// Takes or gives up a name on the bus.
void own_name(GDBusConnection* connection, const char* name, bool own) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      own ? "RequestName" : "ReleaseName",
      own ? g_variant_new("(su)", name, 4u) : g_variant_new("(s)", name), nullptr,
      G_DBUS_CALL_FLAGS_NONE, BOUND_MS, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace

bool display_available() {
  gchar* path = g_find_program_in_path("Xvfb");
  g_free(path);
  return path != nullptr;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
  }
  return true;
}

void spin_for(std::chrono::milliseconds time) {
  spin_until([] { return false; }, time);
}

Desktop::Desktop() {
  // A display of its own, so clicks and window look-ups never meet another test's windows.
  const std::string number = start_and_read_line(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, xvfb_pid_);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_name_ = ":" + number;
  // Its window manager, which minimizes.
  const std::string display_setting = "DISPLAY=" + display_name_;
  if (start_and_read_line({"env", display_setting.c_str(), E2E_WINDOW_MANAGER}, wm_pid_) != "ready")
    throw std::runtime_error("the window manager did not start");
  bus_address_ =
      start_and_read_line({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, bus_pid_);
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) throw std::runtime_error(error ? error->message : "bus connection");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(SERVICES_XML, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_get_property, nullptr, {}};
  g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                    node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[1],
                                    &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  own_name(connection_, "org.freedesktop.Notifications", true);
  set_tray_host(true);
  display_ = XOpenDisplay(display_name_.c_str());
  std::filesystem::create_directories(home_ / "runtime");
  std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);

  // The default browser and mail program: a script that writes down what it was given.
  const auto browser = home_ / "browser";
  write_file(browser,
             "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (home_ / "opened.txt").string() + "'\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  write_file(home_ / "data" / "applications" / "tolvenar-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\nExec=" +
                 browser.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                 "x-scheme-handler/mailto;\n");
  write_file(home_ / "config" / "mimeapps.list",
             "[Default Applications]\n"
             "x-scheme-handler/http=tolvenar-test-browser.desktop\n"
             "x-scheme-handler/https=tolvenar-test-browser.desktop\n"
             "x-scheme-handler/mailto=tolvenar-test-browser.desktop\n");
}

Desktop::~Desktop() {
  for (pid_t pid : launched_) {
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (connection_) g_object_unref(connection_);
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
  for (GPid pid : {bus_pid_, wm_pid_, xvfb_pid_}) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
}

std::filesystem::path Desktop::config_dir() const { return home_ / "config" / "com.tolvenar.app"; }

void Desktop::use_site(std::string origin, std::string ca_file) {
  site_origin_ = std::move(origin);
  site_ca_ = std::move(ca_file);
}

std::vector<std::string> Desktop::opened() const {
  std::vector<std::string> urls;
  std::ifstream in(home_ / "opened.txt");
  for (std::string line; std::getline(in, line);) urls.push_back(line);
  return urls;
}

pid_t Desktop::launch(const std::vector<std::string>& args,
                      const std::vector<std::string>& env_changes,
                      const std::vector<int>& ignored) {
  std::vector<std::string> env = {
      "HOME=" + home_.path().string(),
      "XDG_CONFIG_HOME=" + (home_ / "config").string(),
      "XDG_DATA_HOME=" + (home_ / "data").string(),
      "XDG_CACHE_HOME=" + (home_ / "cache").string(),
      "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
      "DBUS_SESSION_BUS_ADDRESS=" + bus_address_,
      "DISPLAY=" + display_name_,
      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
      "NO_AT_BRIDGE=1",
      std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
  };
  // A sanitizer build of the program reads its options from the test's environment.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  if (!site_origin_.empty()) {
    env.push_back("TOLVENAR_TEST_SITE_ORIGIN=" + site_origin_);
    env.push_back("TOLVENAR_TEST_SITE_CA=" + site_ca_);
    env.push_back("TOLVENAR_TEST_LEAST_TIMEOUT_MS=" + std::to_string(BOUND_MS));
  }
  for (const auto& change : env_changes) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  std::vector<std::string> all = {site_origin_.empty() ? TOLVENAR_PROGRAM : TOLVENAR_TEST_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<gchar*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  // The program's error stream goes to a file in the test's folder.
  struct ChildSetup {
    std::string log;
    std::vector<int> ignored;
  } setup{(home_ / "stderr.txt").string(), ignored};
  if (!g_spawn_async(
          home_.path().c_str(), argv.data(), envp.data(),
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
          [](gpointer data) {
            const auto* child = static_cast<const ChildSetup*>(data);
            const int fd = open(child->log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) dup2(fd, 2);
            sigset_t quit;
            sigemptyset(&quit);
            for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
              sigaddset(&quit, signal);
              ::signal(signal, SIG_DFL);
            }
            sigprocmask(SIG_UNBLOCK, &quit, nullptr);
            for (int signal : child->ignored) ::signal(signal, SIG_IGN);
          },
          &setup, &pid, &error))
    throw std::runtime_error(error ? error->message : "spawn");
  launched_.push_back(pid);
  return pid;
}

std::optional<int> Desktop::wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  std::optional<int> code;
  spin_until(
      [&] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout);
  return code;
}

void Desktop::set_tray_host(bool present) {
  own_name(connection_, "org.kde.StatusNotifierWatcher", present);
}

unsigned long Desktop::main_window(pid_t pid) const {
  const auto windows = windows_titled(pid, "Tolvenar");
  return windows.empty() ? 0 : windows.front();
}

std::vector<unsigned long> Desktop::windows_titled(pid_t pid, const std::string& title) const {
  auto* display = static_cast<Display*>(display_);
  std::vector<unsigned long> found;
  if (!display) return found;
  QuietErrors quiet(display);
  for (Window window : top_level_windows(display)) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) continue;
    const bool titled = title == name;
    XFree(name);
    if (!titled) continue;
    const auto owner = long_property(display, window, "_NET_WM_PID");
    if (owner.size() == 1 && static_cast<pid_t>(owner[0]) == pid) found.push_back(window);
  }
  return found;
}

bool Desktop::stacked_above(unsigned long upper, unsigned long lower) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  QuietErrors quiet(display);
  const std::vector<Window> order = top_level_windows(display);
  const auto up = std::find(order.begin(), order.end(), upper);
  const auto low = std::find(order.begin(), order.end(), lower);
  return up != order.end() && low != order.end() && up > low;
}

std::optional<Desktop::Size> Desktop::size(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return std::nullopt;
  QuietErrors quiet(display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  return Size{attributes.width, attributes.height};
}

bool Desktop::undecorated(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  QuietErrors quiet(display);
  // flags, functions, decorations, input mode, status; flag 2 says the decorations count.
  const auto hints = long_property(display, window, "_MOTIF_WM_HINTS");
  return hints.size() >= 3 && (hints[0] & 2) != 0 && hints[2] == 0;
}

bool Desktop::kept_above(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  QuietErrors quiet(display);
  const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  const auto states = long_property(display, window, "_NET_WM_STATE");
  return std::find(states.begin(), states.end(), above) != states.end();
}

bool Desktop::minimized(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  QuietErrors quiet(display);
  const auto state = long_property(display, window, "WM_STATE");
  return !state.empty() && state[0] == IconicState;
}

void Desktop::restore(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  QuietErrors quiet(display);
  XMapWindow(display, window);
}

bool Desktop::viewable(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  // A window that went away meanwhile is not viewable (and is no error for the test).
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes{};
  const bool ok =
      XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
  XSync(display, False);
  XSetErrorHandler(previous);
  return ok;
}

void Desktop::request_close(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

std::optional<std::array<int, 4>> Desktop::geometry(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return std::nullopt;
  QuietErrors quiet(display);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, window, &a)) return std::nullopt;
  return std::array<int, 4>{a.x, a.y, a.width, a.height};
}

void Desktop::move_resize(unsigned long window, int x, int y, int width, int height) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  XMoveResizeWindow(display, window, x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  XFlush(display);
}

bool Desktop::ping(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  // The answer is sent to the root window, for whoever listens to its children's changes.
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  static long pings = 0;
  const long stamp = ++pings;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  bool answered = false;
  spin_until([&] {
    while (!answered && XPending(display)) {
      XNextEvent(display, &event);
      answered = event.type == ClientMessage && event.xclient.message_type == protocols &&
                 event.xclient.data.l[0] == static_cast<long>(ping) &&
                 event.xclient.data.l[1] == stamp;
    }
    return answered;
  });
  XSelectInput(display, root, NoEventMask);
  XSync(display, True);  // drops the rest
  return answered;
}

void Desktop::end_display() {
  // The checks' own connection goes first: Xlib ends a program whose server is gone.
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
  display_ = nullptr;
  if (xvfb_pid_ > 0) {
    kill(xvfb_pid_, SIGTERM);
    waitpid(xvfb_pid_, nullptr, 0);
    xvfb_pid_ = 0;
  }
}

}  // namespace tolvenar::e2e

namespace tolvenar::e2e {

bool Desktop::click_middle(unsigned long window) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
    return false;
  // The part of the window that lies on the screen.
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + attributes.width, DisplayWidth(display, DefaultScreen(display)));
  const int bottom =
      std::min(y + attributes.height, DisplayHeight(display, DefaultScreen(display)));
  if (right <= left || bottom <= top) return false;
  return click_on_screen((left + right) / 2, (top + bottom) / 2);
}

bool Desktop::click_at(unsigned long window, int x, int y) const {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  int screen_x = 0, screen_y = 0;
  Window child;
  {
    QuietErrors quiet(display);
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screen_x,
                               &screen_y, &child))
      return false;
  }
  return click_on_screen(screen_x, screen_y);
}

bool Desktop::click_on_screen(int x, int y) const {
  const std::string px = std::to_string(x), py = std::to_string(y);
  const gchar* argv[] = {"xdotool", "mousemove", px.c_str(), py.c_str(), "click", "1", nullptr};
  gchar** envp = g_environ_setenv(g_get_environ(), "DISPLAY", display_name_.c_str(), TRUE);
  gint status = 0;
  const bool clicked = g_spawn_sync(nullptr, const_cast<gchar**>(argv), envp, G_SPAWN_SEARCH_PATH,
                                    nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
                       g_spawn_check_wait_status(status, nullptr);
  g_strfreev(envp);
  return clicked;
}

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("listener");
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() {
  for (int client : clients_) close(client);
  if (fd_ >= 0) close(fd_);
}

std::string Listener::received() {
  for (int client; (client = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
    clients_.push_back(client);
  for (auto it = clients_.begin(); it != clients_.end();) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(*it, buffer, sizeof buffer)) > 0) received_.append(buffer, n);
    if (n == 0) {  // closed by the other side
      close(*it);
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
  return received_;
}

}  // namespace tolvenar::e2e
