#include "host/gtk/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace tolvenar::host::gtk {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr auto kHandOverLimit = std::chrono::seconds(5);

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.data(), text.size());
  return true;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, const std::string& data, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (!wait_ready(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads to the end of the stream, at most kMaxMessage bytes.
bool read_all(int fd, std::string& out, Clock::time_point deadline) {
  char buf[4096];
  for (;;) {
    if (!wait_ready(fd, POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxMessage) return false;
  }
}

// The user's runtime folder as GLib names it, found without creating anything: when
// XDG_RUNTIME_DIR is not set GLib's own lookup falls back to the cache folder and creates it.
std::filesystem::path runtime_folder() {
  const char* dir = g_getenv("XDG_RUNTIME_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return g_get_user_cache_dir();
}

// Checks the application id and gives the socket's address in `runtime_dir`; false with
// `error` set when there is none.
bool socket_address(const std::string& app_id, const std::filesystem::path& runtime_dir,
                    sockaddr_un& addr, std::string& error) {
  if (app_id.empty() || app_id.find('/') != std::string::npos) {
    error = "invalid application id";
    return false;
  }
  if (!make_address(runtime_dir / (app_id + ".sock"), addr)) {
    error = "the runtime folder's path is too long for a socket";
    return false;
  }
  return true;
}

std::string launch_message(const std::vector<std::string>& args, const std::string& cwd) {
  return json{{"args", args}, {"cwd", cwd}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

enum class Sent { Taken, NotTaken, NoListener, NoSocket };

// One attempt at handing `message` to the instance listening at `addr`: Taken when it
// answered with its receipt. NoListener (the connection failed) and NoSocket (no socket
// could be made) leave errno saying why.
Sent send_launch(const sockaddr_un& addr, const std::string& message, Clock::time_point deadline) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Sent::NoSocket;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return Sent::NoListener;
  }
  std::string receipt;
  const bool taken = same_user(fd) && write_all(fd, message, deadline) &&
                     ::shutdown(fd, SHUT_WR) == 0 && read_all(fd, receipt, deadline) &&
                     receipt == "ok\n";
  ::close(fd);
  return taken ? Sent::Taken : Sent::NotTaken;
}

// What a hand-over attempt settles: the launch handed over, or the reason it failed. False
// when nobody listened (errno says why), which each caller weighs in its own way.
bool settle(Sent sent, SingleInstance::Claim& result) {
  switch (sent) {
    case Sent::Taken:
      result.role = SingleInstance::Role::HandedOver;
      return true;
    case Sent::NotTaken:
      result.error = "the running instance did not take the launch";
      return true;
    case Sent::NoSocket:
      result.error = errno_text("cannot create a socket");
      return true;
    case Sent::NoListener:
      break;
  }
  return false;
}

}  // namespace

struct SingleInstance::Shared {
  std::mutex mutex;
  int listen_fd = -1;
  bool closed = false;
};

SingleInstance::Claim SingleInstance::claim(const std::string& app_id,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd,
                                            std::filesystem::path runtime_dir) {
  Claim result;
  if (runtime_dir.empty()) runtime_dir = runtime_folder();
  sockaddr_un addr;
  if (!socket_address(app_id, runtime_dir, addr, result.error)) return result;
  if (g_mkdir_with_parents(runtime_dir.c_str(), 0700) != 0) {
    result.error = errno_text("cannot create the runtime folder");
    return result;
  }
  const auto lock_path = runtime_dir / (app_id + ".lock");
  const auto socket_path = runtime_dir / (app_id + ".sock");

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    result.error = errno_text("cannot open the instance lock");
    return result;
  }

  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // First instance: the socket file, if any, is left over from one that ended.
    ::unlink(socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
      result.error = errno_text("cannot listen for later launches");
      if (fd >= 0) ::close(fd);
      ::close(lock_fd);
      return result;
    }
    auto self = std::unique_ptr<SingleInstance>(new SingleInstance);
    self->shared_ = std::make_shared<Shared>();
    self->shared_->listen_fd = fd;
    self->lock_fd_ = lock_fd;
    self->socket_path_ = socket_path;
    result.role = Role::Primary;
    result.primary = std::move(self);
    return result;
  }
  ::close(lock_fd);
  if (errno != EWOULDBLOCK) {
    result.error = errno_text("cannot lock the instance lock");
    return result;
  }

  // A running instance holds the lock. It may still be setting up its socket: retry the
  // connection until the deadline.
  const auto deadline = Clock::now() + kHandOverLimit;
  const std::string message = launch_message(args, cwd);
  for (;;) {
    if (settle(send_launch(addr, message, deadline), result)) return result;
    if (Clock::now() >= deadline) {
      result.error = "the running instance does not answer";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

SingleInstance::Claim SingleInstance::hand_over(const std::string& app_id,
                                                const std::vector<std::string>& args,
                                                const std::string& cwd,
                                                std::filesystem::path runtime_dir) {
  Claim result;
  if (runtime_dir.empty()) runtime_dir = runtime_folder();
  sockaddr_un addr;
  if (!socket_address(app_id, runtime_dir, addr, result.error)) return result;
  // Only the socket says whether an instance runs. No socket file (or no folder), or a file
  // nobody listens on (left by an instance that was killed): none runs. An instance that
  // has taken the lock but not yet reached listen() is missed too.
  if (!settle(send_launch(addr, launch_message(args, cwd), Clock::now() + kHandOverLimit),
              result)) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ECONNREFUSED) {
      result.role = Role::NoneRunning;
    } else {
      result.error = errno_text("cannot reach the running instance");
    }
  }
  return result;
}

void SingleInstance::listen(Receiver receive) {
  auto shared = shared_;
  int listen_fd = shared->listen_fd;
  std::thread([shared, listen_fd, receive = std::move(receive)] {
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        std::lock_guard lock(shared->mutex);
        if (shared->closed) return;
        continue;  // transient (e.g. out of descriptors): try again
      }
      std::string text;
      const auto deadline = Clock::now() + std::chrono::seconds(2);
      bool ok = same_user(fd) && read_all(fd, text, deadline);
      json doc = ok ? json::parse(text, nullptr, false) : json();
      std::vector<std::string> args;
      std::string cwd;
      ok = ok && doc.is_object() && doc.contains("args") && doc["args"].is_array() &&
           doc.contains("cwd") && doc["cwd"].is_string();
      if (ok) {
        for (const auto& a : doc["args"]) {
          if (!a.is_string()) {
            ok = false;
            break;
          }
          args.push_back(a.get<std::string>());
        }
        cwd = doc["cwd"].get<std::string>();
      }
      if (ok) write_all(fd, "ok\n", deadline);
      ::close(fd);
      if (ok) receive(std::move(args), std::move(cwd));
    }
  }).detach();
}

void SingleInstance::release() {
  if (shared_) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->closed) {
      shared_->closed = true;
      // Wakes the accepting thread; the descriptor stays open for it (the process ends
      // soon after), so its number cannot be reused under it.
      ::shutdown(shared_->listen_fd, SHUT_RDWR);
    }
  }
  if (!socket_path_.empty()) {
    ::unlink(socket_path_.c_str());
    socket_path_.clear();
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

SingleInstance::~SingleInstance() { release(); }

}  // namespace tolvenar::host::gtk
