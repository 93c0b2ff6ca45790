/*
 * Runs the desktop-host tests against a private X server and GTK, and gives them helpers that
 * drive the GLib main loop. start_display_and_gtk must run first and only once: it sets up the
 * scratch home, starts Xvfb, sets DISPLAY and registers stop_children for process exit. XRelay,
 * start_compositor and scratch all depend on that state. XRelay runs its own thread that forwards
 * bytes between TCP clients and the server's Unix socket. wait_until is the one loop through which
 * evaluate and start_compositor wait.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tolvenar::host::test {

namespace {
std::unique_ptr<test_support::TempDir> scratch_dir;
// -1 until spawned; stop_children skips any pid that is not positive.
pid_t xvfb_pid = -1;
pid_t compositor_pid = -1;

// SIGTERM goes to both children before either is reaped, so they shut down side by side rather
// than one after the other.
void stop_children() {
  if (compositor_pid > 0) kill(compositor_pid, SIGTERM);
  if (xvfb_pid > 0) kill(xvfb_pid, SIGTERM);
  if (compositor_pid > 0) waitpid(compositor_pid, nullptr, 0);
  if (xvfb_pid > 0) waitpid(xvfb_pid, nullptr, 0);
  scratch_dir.reset();
}

// In the child: its own process group, stdio on /dev/null, and fds 3 to 1023 closed except
// `keep_fd`. Only the pipe's write end reaches Xvfb. A failed exec exits with 127; the parent
// still gets the pid.
pid_t spawn(const std::vector<std::string>& argv, int keep_fd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keep_fd) close(fd);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}
}  // namespace

// The static flag makes every later call return at once, whatever `toolkit_drawing` it passes.
void start_display_and_gtk(bool toolkit_drawing) {
  static bool started = false;
  if (started) return;
  started = true;

  scratch_dir = std::make_unique<test_support::TempDir>("tolvenar-host-test");
  const std::filesystem::path& home = scratch_dir->path();
  for (const char* sub : {"config", "data", "cache", "runtime"}) {
    std::filesystem::create_directories(home / sub);
  }
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  if (toolkit_drawing)
    unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  else
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // Together with the x11-only backend below, this keeps GDK on the private Xvfb display.
  unsetenv("WAYLAND_DISPLAY");

  // Xvfb picks a free display itself and writes its number to the pipe.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  xvfb_pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                    "-nolisten", "tcp", "+extension", "Composite"},
                   fds[1]);
  // The parent drops its write end so the read below sees end-of-file if Xvfb dies without
  // writing. Otherwise the loop would block forever.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  setenv("DISPLAY", (":" + number).c_str(), 1);
  // Registered only once Xvfb is known to run.
  std::atexit(stop_children);

  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("gtk_init failed");
}

XRelay::XRelay(std::function<bool()> hold) : hold_(std::move(hold)) {
  // X clients reach display N over TCP at port 6000 + N: a free port gives the number.
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ntohs(address.sin_port) < 6000 || pipe2(stop_fds_, O_CLOEXEC) != 0)
    throw std::runtime_error("X relay");
  display_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port) - 6000);
  thread_ = std::thread([this] { run(); });
}

// Closing the write end wakes the poll in run, which then breaks. The join comes before the
// descriptors that thread polls are closed.
XRelay::~XRelay() {
  close(stop_fds_[1]);
  thread_.join();
  close(stop_fds_[0]);
  close(listen_fd_);
}

void XRelay::run() {
  // The server's own socket, from the DISPLAY ":N" of start_display_and_gtk.
  sockaddr_un server{};
  server.sun_family = AF_UNIX;
  // DISPLAY ":1" with its colon skipped gives "/tmp/.X11-unix/X1".
  const std::string path = "/tmp/.X11-unix/X" + std::string(std::getenv("DISPLAY") + 1);
  std::strncpy(server.sun_path, path.c_str(), sizeof server.sun_path - 1);
  std::map<int, int> peer;  // each end's other end, client and server alike
  std::map<int, bool> from_client;
  bool holding = false;
  for (;;) {
    std::vector<pollfd> fds = {{stop_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, other] : peer) {
      // While holding, client ends are not polled, so their bytes wait unread in the kernel.
      // Server ends keep flowing to the clients.
      if (!(holding && from_client[fd])) fds.push_back({fd, POLLIN, 0});
    }
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      const int upstream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (client >= 0 && upstream >= 0 &&
          connect(upstream, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        peer[client] = upstream;
        peer[upstream] = client;
        from_client[client] = true;
        from_client[upstream] = false;
      } else {
        if (client >= 0) close(client);
        if (upstream >= 0) close(upstream);
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      const int fd = fds[i].fd;
      if (!fds[i].revents || !peer.count(fd)) continue;
      char buffer[65536];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      // Asked after the read: bytes sent once `hold` holds are seen to hold.
      if (n > 0 && from_client[fd] && (holding = holding || hold_())) continue;  // dropped
      const int other = peer[fd];
      bool ok = n > 0;
      // Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error instead of
      // SIGPIPE.
      for (ssize_t done = 0; ok && done < n;) {
        const ssize_t wrote =
            send(other, buffer + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
        ok = wrote > 0;
        done += wrote;
      }
      // End-of-file, a read error or a failed send closes both ends of the pair and drops them
      // from `peer`.
      if (!ok) {
        close(fd);
        close(other);
        peer.erase(fd);
        peer.erase(other);
      }
    }
  }
  for (const auto& [fd, other] : peer) close(fd);
}

const std::filesystem::path& scratch() {
  static const std::filesystem::path none;
  // Empty path before start_display_and_gtk has run.
  return scratch_dir ? scratch_dir->path() : none;
}

bool start_compositor() {
  // Started at most once per process; stop_children ends it at exit.
  if (compositor_pid > 0) return true;
  compositor_pid = spawn({"xcompmgr", "-n"});
  GdkScreen* screen = gdk_screen_get_default();
  return wait_until([&] { return gdk_screen_is_composited(screen) == TRUE; });
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The iteration never blocks; the 2 ms sleep happens only when nothing was dispatched, so an
    // idle wait does not spin.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
  // The answer may come after the wait below gave up (or when the view goes): the callback
  // then writes into its own share of the result, never into this frame.
  struct Result {
    bool done = false;
    std::optional<std::string> json;
  };
  // The callback frees the heap shared_ptr copy through its unique_ptr, so the Result outlives
  // this frame if the answer comes late.
  auto result = std::make_shared<Result>();
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Result>> share(
            static_cast<std::shared_ptr<Result>*>(data));
        Result* r = share->get();
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
        // On error `value` is null and `json` stays empty. JSON text that cannot be made becomes
        // "undefined".
        if (value) {
          char* text = jsc_value_to_json(value, 0);
          if (text)
            r->json = text;
          else
            r->json = "undefined";
          g_free(text);
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        r->done = true;
      },
      new std::shared_ptr<Result>(result));
  // If the wait times out, `json` is still empty and the caller sees no result.
  wait_until([&] { return result->done; });
  return result->json;
}

std::string csp_digest(const std::string& script) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(script.data(), script.size(), md, &n, EVP_sha256(), nullptr);
  unsigned char b64[128];
  // SHA-256 gives 32 bytes, which base64 turns into 44 characters, well within `b64`.
  int len = EVP_EncodeBlock(b64, md, static_cast<int>(n));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len)) +
         "'";
}

int run_program(const std::string& command_line) {
  int status = std::system(command_line.c_str());
  // -1 when the shell could not run or the program ended by a signal.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tolvenar::host::test
