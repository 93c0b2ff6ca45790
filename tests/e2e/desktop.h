// The desktop around the program in end-to-end tests: a private session bus, a notification
// service that records what it is asked to show, a tray watcher that reads and clicks the
// program's menu, the program's process, and its windows as X sees them.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvenar::e2e {

// Whether a private X server (Xvfb) can be started.
bool display_available();

// The test bound in milliseconds: how long a call on the bus waits for its answer (the
// program answers from its main loop, which on a busy machine may be a while in coming), and
// the least time the test build's requests wait for the fake services.
inline constexpr int BOUND_MS = test_support::WAIT_BOUND_MS;

// Iterates the default main context until `done` holds or the time is up: a bound for a
// busy machine or a sanitizer build, where the program may take many times its usual time.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = test_support::WAIT_BOUND);
// Iterates the default main context for a while.
void spin_for(std::chrono::milliseconds time);

struct Note {
  std::string title, body;
  bool operator==(const Note&) const = default;
};

class Desktop {
 public:
  Desktop();  // starts an X server, the bus and the two services; fresh XDG folders
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path config_dir() const;  // $XDG_CONFIG_HOME/com.tolvenar.app
  const std::string& display_name() const { return display_name_; }  // the program's DISPLAY

  // Later launches run the test build of the program against this site (its origin with
  // the port, and the PEM file of its certificate).
  void use_site(std::string origin, std::string ca_file);

  // Starts the program with these arguments; returns its process id. `env` changes its
  // environment: "NAME=value" sets a variable, a bare "NAME" removes it. It starts with
  // SIGTERM, SIGINT and SIGHUP at their default action and unblocked, whatever the test runs
  // with, but for the signals in `ignored`: those it starts ignoring, as `nohup` starts a
  // program with SIGHUP and a shell without job control a background job with SIGINT.
  pid_t launch(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
               const std::vector<int>& ignored = {});
  // Waits for a process started by `launch` to end; its exit code.
  std::optional<int> wait_exit(pid_t pid,
                               std::chrono::milliseconds timeout = test_support::WAIT_BOUND);

  std::vector<Note> notes() const { return notes_; }

  // The URLs handed to the default browser (a recording stand-in set up in the XDG
  // folders for http, https and mailto), in order.
  std::vector<std::string> opened() const;

  // The program's tray menu: clicks the entry with this label (mnemonic marks ignored), once
  // a tray has registered and its menu answers with that entry.
  bool click_menu(const std::string& label);

  // The program's tray menu: the check state of the entry with this label (mnemonic marks
  // ignored); none when there is no such check entry or no tray answered in time.
  std::optional<bool> menu_checked(const std::string& label);

  // Whether a panel shows tray icons: the tray watcher holds its bus name (with a host
  // registered) or gives it up. It holds it from the start.
  void set_tray_host(bool present);
  // How often a program asked the watcher whether a host is registered.
  int tray_host_queries() const { return tray_host_queries_; }
  // How often a program registered its tray item with the watcher.
  int tray_registrations() const { return tray_registrations_; }

  // Whether the window is minimized (in the iconic state): the desktop's window manager
  // takes a window that asks to be iconified (or is mapped iconic) off the screen.
  bool minimized(unsigned long window) const;
  // Brings a minimized window back, as a click on its task-bar entry does.
  void restore(unsigned long window) const;

  // The top-level X window titled "Tolvenar" of that process; 0 when there is none.
  unsigned long main_window(pid_t pid) const;
  // Every top-level X window of that process with exactly this title, bottom first.
  std::vector<unsigned long> windows_titled(pid_t pid, const std::string& title) const;
  bool viewable(unsigned long window) const;
  // Whether `upper` is stacked above `lower` (both top-level windows of the screen).
  bool stacked_above(unsigned long upper, unsigned long lower) const;
  struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
  };
  // The window's size; none when it is gone.
  std::optional<Size> size(unsigned long window) const;
  // Whether the window asks for no frame (Motif hints) and to be kept above the others
  // (_NET_WM_STATE), as the toolkit states them for the window manager.
  bool undecorated(unsigned long window) const;
  bool kept_above(unsigned long window) const;
  // Sends the window manager's close request (WM_DELETE_WINDOW).
  void request_close(unsigned long window) const;
  // Position and size as the X server has them (x, y, width, height); none when it is gone.
  std::optional<std::array<int, 4>> geometry(unsigned long window) const;
  // Moves and resizes the window as a user does (through the window manager).
  void move_resize(unsigned long window, int x, int y, int width, int height) const;
  // Pings the window's program (_NET_WM_PING) and waits for its answer: it has then read
  // every event the X server sent it before the ping.
  bool ping(unsigned long window) const;
  // Ends the X server, as a logout does; later checks of windows find none.
  void end_display();
  // A left click with the pointer in the middle of the window's part on the screen.
  bool click_middle(unsigned long window) const;
  // A left click at a point given in the window's own coordinates.
  bool click_at(unsigned long window, int x, int y) const;

  // Called by the bus services.
  void add_note(Note note) { notes_.push_back(std::move(note)); }
  void set_tray_service(std::string name) {
    tray_service_ = std::move(name);
    ++tray_registrations_;
  }
  void count_tray_host_query() { ++tray_host_queries_; }

 private:
  test_support::TempDir home_{"tolvenar-e2e"};
  GPid bus_pid_ = 0;
  GPid xvfb_pid_ = 0;
  GPid wm_pid_ = 0;           // the window manager (window_manager.cpp)
  std::string display_name_;  // ":<n>" of the private X server
  std::string bus_address_;
  GDBusConnection* connection_ = nullptr;
  std::vector<Note> notes_;
  std::string tray_service_;
  int tray_host_queries_ = 0;
  int tray_registrations_ = 0;
  std::string site_origin_, site_ca_;
  std::vector<pid_t> launched_;
  void* display_ = nullptr;  // the X connection the checks use

  // A left click with the pointer at this point of the screen.
  bool click_on_screen(int x, int y) const;
};

// A TCP listener on 127.0.0.1 that keeps every byte sent to it. It never answers.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  unsigned port() const { return port_; }
  // Everything received so far, on any connection.
  std::string received();

 private:
  int fd_ = -1;
  unsigned port_ = 0;
  std::vector<int> clients_;
  std::string received_;
};

}  // namespace tolvenar::e2e
