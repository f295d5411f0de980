// Two thread pools: one for asynchronous command tasks and one for blocking jobs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "base/result.h"

namespace sorvane {

/// Describes an exception caught at a job boundary as one line of text.
std::string describe_exception(std::exception_ptr error);

/// A pool of worker threads fed from one queue. Threads are started on demand up to
/// `max_threads`; above `min_threads` an idle thread leaves after `idle_timeout`.
class WorkerPool {
 public:
  WorkerPool(std::size_t min_threads, std::size_t max_threads,
             std::chrono::milliseconds idle_timeout);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues one job. A job must not throw; callers wrap their work.
  void post(std::function<void()> job);

 private:
  void worker_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t min_threads_;
  std::size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::condition_variable all_gone_;
};

/// The runtime of the command tasks: `spawn` runs a task on the asynchronous pool,
/// `run_blocking` runs one job on the blocking pool and waits for its answer. An exception that
/// escapes a job becomes the error text of its Result.
class TaskRuntime {
 public:
  TaskRuntime();
  /// The process-wide runtime, created on first use and never destroyed (threads are detached
  /// from the process's end: the program leaves through _exit).
  static TaskRuntime& shared();

  /// Starts a task on the asynchronous pool. Exceptions are caught and dropped after being
  /// handed to `on_error`, so callers answer their responder there.
  void spawn(std::function<void()> task);

  /// Runs `job` on the blocking pool and waits for it. Must be called from a task, never from
  /// the command thread. An exception in the job becomes the error text.
  template <class F>
  auto run_blocking(F&& job) -> Result<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    std::promise<Result<R>> promise;
    auto answer = promise.get_future();
    blocking_.post([&job, &promise] {
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          promise.set_value(Result<R>{});
        } else {
          promise.set_value(Result<R>(job()));
        }
      } catch (...) {
        promise.set_value(fail(describe_exception(std::current_exception())));
      }
    });
    return answer.get();
  }

  /// Runs `job` on the blocking pool without waiting.
  void post_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

 private:
  WorkerPool async_;
  WorkerPool blocking_;
};

/// One thread that runs posted jobs one at a time, in the order they were posted.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> job);
  /// True when called from this queue's own thread.
  bool on_queue_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sorvane
