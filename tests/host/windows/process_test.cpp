// Whole processes on run_app: single instance and the window state across runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.h"
#include "support/signals.h"
// X11 after GoogleTest: its macros (None, Bool, ...) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "host/gtk/single_instance.h"

namespace tolvenar::host::test {
namespace {

// A running probe with its standard output collected line by line.
class Probe {
 public:
  Probe(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
        const std::string& cwd = "") {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      for (const auto& e : env) {
        auto eq = e.find('=');
        if (eq == std::string::npos) {
          unsetenv(e.c_str());
        } else {
          setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
      }
      std::vector<char*> argv;
      static std::string program = HOST_PROBE;
      argv.push_back(program.data());
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buf[512];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
      }
      close(fd);
    });
  }
  ~Probe() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    std::stringstream in(output_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool wait_for_line(const std::string& prefix,
                     std::chrono::milliseconds limit = test_support::WAIT_BOUND) {
    return wait_until(
        [&] {
          for (const auto& l : lines()) {
            if (l.rfind(prefix, 0) == 0) return true;
          }
          return false;
        },
        limit);
  }
  // Waits for the process to end; its wait status, none when it did not end in time.
  std::optional<int> wait_status(std::chrono::milliseconds limit = test_support::WAIT_BOUND) {
    int status = 0;
    const bool done = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!done) return std::nullopt;
    exited_ = true;
    return status;
  }
  // Waits for the process to end; its exit code, or -1 when it did not end in time.
  int wait_exit(std::chrono::milliseconds limit = test_support::WAIT_BOUND) {
    const auto status = wait_status(limit);
    if (!status) return -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }
  pid_t pid() const { return pid_; }
  void kill_hard() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

// Whether the process runs with a handler of its own for `signal`.
bool catches(pid_t pid, int signal) { return test_support::in_signal_mask(pid, "SigCgt", signal); }

// A Unix socket that takes connections into its queue and never answers on them.
class SilentSocket {
 public:
  explicit SilentSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    EXPECT_LT(text.size(), sizeof address.sun_path);
    text.copy(address.sun_path, sizeof address.sun_path - 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
  }
  ~SilentSocket() { close(fd_); }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Every path under `root` (none when it does not exist).
std::set<std::filesystem::path> tree(const std::filesystem::path& root) {
  std::set<std::filesystem::path> all;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error))
    all.insert(entry.path());
  return all;
}

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Position and size of the top-level window with this title, as the X server has it.
std::optional<std::array<int, 4>> window_geometry(const std::string& title) {
  ::Window root = DefaultRootWindow(xdisplay()), parent, *children = nullptr;
  unsigned count = 0;
  std::optional<std::array<int, 4>> found;
  XSync(xdisplay(), False);
  if (!XQueryTree(xdisplay(), root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(xdisplay(), children[i], &name) && name && title == name &&
        XGetWindowAttributes(xdisplay(), children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = std::array<int, 4>{attributes.x, attributes.y, attributes.width, attributes.height};
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// The class hint (WM_CLASS) of the viewable top-level window with this title: name, class.
std::optional<std::pair<std::string, std::string>> window_class(const std::string& title) {
  ::Window root = DefaultRootWindow(xdisplay()), parent, *children = nullptr;
  unsigned count = 0;
  std::optional<std::pair<std::string, std::string>> found;
  XSync(xdisplay(), False);
  if (!XQueryTree(xdisplay(), root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    XClassHint hint{};
    if (XFetchName(xdisplay(), children[i], &name) && name && title == name &&
        XGetClassHint(xdisplay(), children[i], &hint)) {
      found = std::make_pair(std::string(hint.res_name ? hint.res_name : ""),
                             std::string(hint.res_class ? hint.res_class : ""));
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_display_and_gtk();
    app_id = std::string("com.tolvenar.probe.") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    config = scratch() / "config" / app_id;
  }
  std::vector<std::string> base() { return {"--app-id", app_id, "--config", config.string()}; }
  std::vector<std::string> with(std::vector<std::string> extra) {
    auto a = base();
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  bool geometry_is(const std::string& title, std::array<int, 4> want) {
    return wait_until([&] { return window_geometry(title) == want; });
  }

  std::string app_id;
  std::filesystem::path config;
};

// A second launch hands its arguments and working folder to the running instance and
// exits 0 at once, without a display, a session bus or any file of its own. After the
// first instance is killed, the next launch becomes the running instance.
TEST_F(ProcessTest, SecondLaunchHandsOverAndExits) {
  Probe first(base());
  ASSERT_TRUE(first.wait_for_line("ready"));

  const auto empty_home = scratch() / ("second-home-" + app_id);
  std::filesystem::create_directories(empty_home);
  Probe second(with({"--hidden", "two words"}),
               {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME=" + empty_home.string(),
                "XDG_DATA_HOME=" + empty_home.string(), "XDG_CACHE_HOME=" + empty_home.string(),
                "HOME=" + empty_home.string()},
               "/tmp");
  EXPECT_EQ(second.wait_exit(), 0);
  ASSERT_TRUE(first.wait_for_line("second\t"));
  std::string expected = "second\t/tmp\t" + std::string(HOST_PROBE);
  for (const auto& a : with({"--hidden", "two words"})) expected += "\t" + a;
  std::string got;
  for (const auto& l : first.lines()) {
    if (l.rfind("second\t", 0) == 0) got = l;
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(std::filesystem::is_empty(empty_home)) << "the second launch made files";
  EXPECT_FALSE(std::filesystem::exists(config / ".window-state.json"));
  EXPECT_EQ(second.lines(), std::vector<std::string>{}) << "no window, so never ready";

  first.kill_hard();
  Probe third(base());
  EXPECT_TRUE(third.wait_for_line("ready")) << "a killed instance must not block the next";
  Probe quit(with({"--quit"}));
  EXPECT_EQ(quit.wait_exit(), 0);
  EXPECT_EQ(third.wait_exit(), 0);
}

// The program's windows carry its app id as their class, so the desktop groups them under
// its desktop entry (whose window class is the app id).
TEST_F(ProcessTest, WindowsCarryTheAppIdAsTheirClass) {
  Probe probe(base());
  ASSERT_TRUE(probe.wait_for_line("ready"));
  std::optional<std::pair<std::string, std::string>> found;
  ASSERT_TRUE(wait_until([&] { return (found = window_class("probe " + app_id)).has_value(); }));
  EXPECT_EQ(found, std::make_pair(app_id, app_id));
  Probe quit(with({"--quit"}));
  EXPECT_EQ(quit.wait_exit(), 0);
  EXPECT_EQ(probe.wait_exit(), 0);
}

// Geometry changed before an orderly quit comes back at the next start; geometry changed
// before a kill does not, and the file is left as it was.
TEST_F(ProcessTest, WindowGeometrySurvivesQuitButNotKill) {
  const std::string title = "probe " + app_id;
  const auto file = config / ".window-state.json";
  {
    Probe first(base());
    ASSERT_TRUE(first.wait_for_line("ready"));
    ASSERT_TRUE(geometry_is(title, {390, 200, 500, 400})) << "centred on 1280x800";
    EXPECT_EQ(Probe(with({"--move", "50", "60", "700", "500"})).wait_exit(), 0);
    ASSERT_TRUE(geometry_is(title, {50, 60, 700, 500}));
    EXPECT_EQ(Probe(with({"--quit"})).wait_exit(), 0);
    EXPECT_EQ(first.wait_exit(), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file);
  auto saved = nlohmann::json::parse(in);
  EXPECT_EQ(saved["main"]["x"], 50);
  EXPECT_EQ(saved["main"]["width"], 700);
  EXPECT_FALSE(saved["main"].contains("visible"));
  const auto written = std::filesystem::last_write_time(file);
  {
    Probe second(base());
    ASSERT_TRUE(second.wait_for_line("ready"));
    EXPECT_TRUE(geometry_is(title, {50, 60, 700, 500})) << "restored, not centred";
    EXPECT_EQ(Probe(with({"--move", "70", "80", "600", "450"})).wait_exit(), 0);
    ASSERT_TRUE(geometry_is(title, {70, 80, 600, 450}));
    second.kill_hard();
  }
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
  Probe third(base());
  ASSERT_TRUE(third.wait_for_line("ready"));
  EXPECT_TRUE(geometry_is(title, {50, 60, 700, 500}));
  EXPECT_EQ(Probe(with({"--quit"})).wait_exit(), 0);
  EXPECT_EQ(third.wait_exit(), 0);
}

// A launch that only addresses the running instance never claims it: with none running it
// finds none, whatever is left in the runtime folder, and opens, locks or creates nothing
// there; one that does not take the launch is a failure; a running one takes it.
TEST_F(ProcessTest, HandOverOnlyNeverClaims) {
  using gtk::SingleInstance;
  const auto root = scratch() / "hand-over";
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> prepare;
  } nobody[] = {
      {"no runtime folder", [](const std::filesystem::path&) {}},
      {"an empty runtime folder",
       [](const std::filesystem::path& dir) { std::filesystem::create_directories(dir); }},
      {"the files of a killed instance",
       [&](const std::filesystem::path& dir) {
         std::filesystem::create_directories(dir);
         std::ofstream(dir / (app_id + ".lock")).put('\n');
         SilentSocket gone(dir / (app_id + ".sock"));  // closed: the file stays, nobody listens
       }},
  };
  int n = 0;
  for (const auto& c : nobody) {
    const auto dir = root / std::to_string(++n) / "runtime";
    c.prepare(dir);
    const auto before = tree(root / std::to_string(n));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (std::filesystem::exists(dir)) {
      ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_ALL_EVENTS), 0);
    }
    const auto sent = SingleInstance::hand_over(app_id, {"probe", "--quit"}, "/tmp", dir);
    EXPECT_EQ(sent.role, SingleInstance::Role::NoneRunning) << c.what << ": " << sent.error;
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof events), -1) << c.what << ": touched the runtime folder";
    EXPECT_EQ(errno, EAGAIN) << c.what;
    close(watch);
    EXPECT_EQ(tree(root / std::to_string(n)), before) << c.what;
  }

  {
    // An instance that hangs up without its receipt.
    const auto dir = root / "rude";
    std::filesystem::create_directories(dir);
    SilentSocket rude(dir / (app_id + ".sock"));
    std::thread hang_up([&] { close(accept(rude.fd(), nullptr, nullptr)); });
    const auto sent = SingleInstance::hand_over(app_id, {"probe", "--quit"}, "/tmp", dir);
    hang_up.join();
    EXPECT_EQ(sent.role, SingleInstance::Role::Failed);
    EXPECT_EQ(sent.error, "the running instance did not take the launch");
  }

  Probe running(base());
  ASSERT_TRUE(running.wait_for_line("ready"));
  const auto shown = SingleInstance::hand_over(app_id, {"probe", "--hidden"}, "/tmp");
  EXPECT_EQ(shown.role, SingleInstance::Role::HandedOver) << shown.error;
  EXPECT_TRUE(running.wait_for_line("second\t/tmp\tprobe\t--hidden"));
  const auto quit = SingleInstance::hand_over(app_id, {"probe", "--quit"}, "/tmp");
  EXPECT_EQ(quit.role, SingleInstance::Role::HandedOver) << quit.error;
  EXPECT_EQ(running.wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(config / ".window-state.json"));
}

// Once a quit has written the window state, by a signal or by the quit action, a second
// SIGTERM, SIGINT or SIGHUP ends the process at once, even while the quit is stuck: here the
// display stops answering the moment the signals get their default action back, and what the
// probe asks of it once run_app has returned waits on a reply that never comes.
TEST_F(ProcessTest, SecondSignalEndsAStuckQuit) {
  const auto file = config / ".window-state.json";
  const struct {
    const char* how;
    int first;  // 0: a launch with "--quit"
    int second;
  } cases[] = {{"SIGTERM", SIGTERM, SIGTERM},
               {"SIGINT", SIGINT, SIGINT},
               {"SIGHUP", SIGHUP, SIGHUP},
               {"--quit", 0, SIGTERM},
               {"--quit, then SIGHUP", 0, SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(file);
    std::atomic<pid_t> quitting{0};  // the probe, once it has its handlers
    XRelay display([&] { return quitting != 0 && !catches(quitting, c.second); });
    Probe probe(with({"--ask-display-at-exit"}), {"DISPLAY=" + display.display()});
    ASSERT_TRUE(probe.wait_for_line("ready"));
    ASSERT_TRUE(catches(probe.pid(), c.second));
    quitting = probe.pid();
    if (c.first != 0) {
      kill(probe.pid(), c.first);
    } else {
      EXPECT_EQ(Probe(with({"--quit"})).wait_exit(), 0);
    }
    EXPECT_TRUE(wait_until([&] { return !catches(probe.pid(), c.second); }))
        << "the quit gives the signal its default action back";
    // Only once the file is in place.
    EXPECT_TRUE(std::filesystem::exists(file)) << "the default action came back before the write";
    kill(probe.pid(), c.second);
    const auto status = probe.wait_status();
    ASSERT_TRUE(status.has_value()) << "the second signal did not end the stuck quit";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.second) << *status;
    EXPECT_EQ(tree(config), std::set<std::filesystem::path>{file}) << "a temporary file is left";
  }
}

// The last flush of the session bus is bounded, getting the connection included: with a bus
// that takes the connection and never answers, a quit by SIGTERM still ends the process in
// order. (Without a window nothing connects to the bus before the quit.)
TEST_F(ProcessTest, QuitEndsWhenTheSessionBusNeverAnswers) {
  const auto address = scratch() / "silent-bus";
  SilentSocket bus(address);
  Probe probe(with({"--no-window"}), {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + address.string()});
  ASSERT_TRUE(probe.wait_for_line("ready"));
  kill(probe.pid(), SIGTERM);
  EXPECT_EQ(probe.wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(config / ".window-state.json"));
}

}  // namespace
}  // namespace tolvenar::host::test
