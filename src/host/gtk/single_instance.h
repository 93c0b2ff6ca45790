// One running instance per user and application id, with or without a session bus.
//
// The first launch takes an exclusive lock on "<app id>.lock" in the user's runtime folder
// and listens on the Unix socket "<app id>.sock" beside it. A later launch finds the lock
// taken, connects, hands over its arguments and working folder, waits for the receipt and
// exits. The lock goes away with the process, so a crashed instance never blocks the next
// start. Both ends check that the peer runs as the same user. A launch that only addresses
// the running instance (`hand_over`) goes to the socket alone and never touches the lock.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvenar::host::gtk {

class SingleInstance {
 public:
  enum class Role { Primary, HandedOver, NoneRunning, Failed };
  using Receiver = std::function<void(std::vector<std::string> args, std::string cwd)>;

  struct Claim {
    Role role = Role::Failed;
    std::string error;                        // Failed only
    std::unique_ptr<SingleInstance> primary;  // Primary only
  };

  // Claims the instance in `runtime_dir` (the user's runtime folder when empty), or hands
  // `args` and `cwd` over to the instance that holds it.
  static Claim claim(const std::string& app_id, const std::vector<std::string>& args,
                     const std::string& cwd, std::filesystem::path runtime_dir = {});

  // Hands `args` and `cwd` over to the instance that listens in `runtime_dir` (the user's
  // runtime folder when empty) without claiming anything: it neither opens nor locks the
  // lock and creates no file or folder. HandedOver when the instance took them,
  // NoneRunning when no instance listens there, Failed (with the reason) otherwise.
  static Claim hand_over(const std::string& app_id, const std::vector<std::string>& args,
                         const std::string& cwd, std::filesystem::path runtime_dir = {});

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts accepting hand-overs on a thread of its own; `receive` runs on that thread.
  void listen(Receiver receive);
  // Stops listening, removes the socket and drops the lock.
  void release();

  struct Shared;

 private:
  SingleInstance() = default;
  std::shared_ptr<Shared> shared_;
  int lock_fd_ = -1;
  std::filesystem::path socket_path_;
};

}  // namespace tolvenar::host::gtk
