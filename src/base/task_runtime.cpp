#include "base/task_runtime.h"

#include <algorithm>
#include <cstdio>

namespace sorvane {

std::string describe_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::string what = e.what();
    return what.empty() ? std::string("the operation failed unexpectedly") : what;
  } catch (...) {
    return "the operation failed unexpectedly";
  }
}

WorkerPool::WorkerPool(std::size_t min_threads, std::size_t max_threads,
                       std::chrono::milliseconds idle_timeout)
    : min_threads_(min_threads), max_threads_(std::max<std::size_t>(1, max_threads)),
      idle_timeout_(idle_timeout) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_gone_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // A job that waits on another job of the same pool must never starve: start a thread
  // whenever nobody is idle to take the new job, up to the cap.
  if (idle_ < queue_.size() && threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { worker_loop(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void WorkerPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = wake_.wait_for(lock, idle_timeout_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke && threads_ > min_threads_) break;
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // destroy captured state outside the lock
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_gone_.notify_all();
}

namespace {
std::size_t async_threads() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(n == 0 ? 4 : n, 2, 16);
}
}  // namespace

TaskRuntime::TaskRuntime()
    : async_(async_threads(), async_threads(), std::chrono::seconds(60)),
      blocking_(0, 128, std::chrono::seconds(10)) {}

TaskRuntime& TaskRuntime::shared() {
  static TaskRuntime* runtime = new TaskRuntime();  // lives to the process's end
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) {
  async_.post([task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // Tasks answer their own failures; one that still throws is reported and dropped so
      // that a worker thread never dies.
      std::fprintf(stderr, "task failed: %s\n", describe_exception(std::current_exception()).c_str());
    }
  });
}

SerialQueue::SerialQueue() : thread_([this] {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      std::fprintf(stderr, "command thread job failed: %s\n",
                   describe_exception(std::current_exception()).c_str());
    }
    job = nullptr;
    lock.lock();
  }
}) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

}  // namespace sorvane
