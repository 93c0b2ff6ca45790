#include "host/gtk/main_queue.h"

#include <glib.h>

#include <memory>

namespace tolvenar::host::gtk {

MainQueue::MainQueue() : main_id_(std::this_thread::get_id()) {}

bool MainQueue::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    wake = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  // One drain per batch: a task posted while the queue is non-empty rides on the drain
  // already scheduled, which keeps the order.
  if (wake) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  return true;
}

int MainQueue::drain(void* self) {
  static_cast<MainQueue*>(self)->run_pending();
  return G_SOURCE_REMOVE;
}

void MainQueue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    if (stopped_) return;  // the batch is dropped outside the lock
  }
  for (auto& task : batch) {
    if (stopped()) return;
    task();
  }
}

namespace {
// The meeting point of a waiting caller and the main thread.
struct Rendezvous {
  std::mutex mutex;
  std::condition_variable cv;
  enum class Stage { Queued, Running, Done, Abandoned } stage = Stage::Queued;
};
}  // namespace

bool MainQueue::run_and_wait(const std::function<void()>& task, std::chrono::milliseconds limit) {
  if (on_main_thread()) {
    task();
    return true;
  }
  auto meet = std::make_shared<Rendezvous>();
  // The task is copied: a caller that gives up returns and its stack goes away.
  bool posted = post([meet, task] {
    {
      std::lock_guard lock(meet->mutex);
      if (meet->stage == Rendezvous::Stage::Abandoned) return;
      meet->stage = Rendezvous::Stage::Running;
    }
    task();
    {
      std::lock_guard lock(meet->mutex);
      meet->stage = Rendezvous::Stage::Done;
    }
    meet->cv.notify_all();
  });
  if (!posted) return false;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(meet->mutex);
  while (meet->stage != Rendezvous::Stage::Done) {
    if (meet->stage == Rendezvous::Stage::Queued &&
        (stopped() || std::chrono::steady_clock::now() >= deadline)) {
      meet->stage = Rendezvous::Stage::Abandoned;
      return false;
    }
    // Short slices so a stop of the queue is noticed without a signal of its own. Once the
    // task runs, it is waited for to its end: it is short and the caller's data is in use.
    meet->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  return true;
}

void MainQueue::stop() {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  stopped_ = true;
  dropped.swap(tasks_);
}

bool MainQueue::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace tolvenar::host::gtk
