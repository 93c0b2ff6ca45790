// Tasks for the main thread, run in the order they were posted.
//
// Any thread may post. The queue wakes the GLib main context of the thread that created
// it and runs the tasks there. After stop() nothing more is accepted and waiting callers
// are released, so no thread waits on a loop that will never run again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvenar::host::gtk {

class MainQueue {
 public:
  // Binds the queue to the calling thread, which runs the GLib default main context.
  MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  bool on_main_thread() const { return std::this_thread::get_id() == main_id_; }

  // Queues a task; false once the queue has stopped.
  bool post(std::function<void()> task);

  // Runs the task on the main thread and waits for it, at most `limit` for it to start.
  // On the main thread the task runs in place. False when it did not run: the queue has
  // stopped, or the main thread did not get to it in time (it then never runs).
  bool run_and_wait(const std::function<void()>& task,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Refuses further tasks and releases every caller waiting in run_and_wait.
  void stop();
  bool stopped() const;

 private:
  static int drain(void* self);
  void run_pending();

  std::thread::id main_id_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
};

}  // namespace tolvenar::host::gtk
