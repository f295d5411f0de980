// Getting work onto the GTK thread, which alone may touch GTK and WebKit.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace sorvane::shell {

/// Queues `job` on the default main context; jobs run in the order they were posted.
void post_to_main(std::function<void()> job);

/// Records the calling thread as the GTK thread (the shell does this once, where it starts GTK).
void mark_main_thread();
/// True on the GTK thread.
bool on_main_thread();

/// Runs `fn` on the GTK thread and waits for its answer (directly when already there). The
/// GTK thread never waits for another thread, so this cannot deadlock.
template <class F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  std::packaged_task<R()> task(std::forward<F>(fn));
  auto answer = task.get_future();
  post_to_main([&task] { task(); });
  return answer.get();
}

}  // namespace sorvane::shell
