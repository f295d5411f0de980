#include "base/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

#include "base/poisonable_mutex.h"

namespace sorvane {
namespace {

TEST(TaskRuntime, BlockingJobAnswersItsValue) {
  TaskRuntime runtime;
  std::promise<int> got;
  runtime.spawn([&] { got.set_value(*runtime.run_blocking([] { return 42; })); });
  EXPECT_EQ(got.get_future().get(), 42);
}

TEST(TaskRuntime, ExceptionInJobBecomesItsErrorText) {
  TaskRuntime runtime;
  auto answer = runtime.run_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "disk on fire");
}

TEST(TaskRuntime, ManyWaitingTasksNeverStarveTheBlockingPool) {
  // More tasks than async threads, each waiting on a job that waits on the others: the
  // blocking pool grows instead of deadlocking.
  TaskRuntime runtime;
  constexpr int kTasks = 24;
  std::latch all_started(kTasks);
  std::atomic<int> done{0};
  std::promise<void> finished;
  for (int i = 0; i < kTasks; ++i) {
    runtime.post_blocking([&] {
      all_started.arrive_and_wait();
      if (++done == kTasks) finished.set_value();
    });
  }
  finished.get_future().get();
  EXPECT_EQ(done.load(), kTasks);
}

TEST(SerialQueue, RunsJobsInOrderOnOneThread) {
  SerialQueue queue;
  std::vector<int> order;
  std::promise<void> last;
  for (int i = 0; i < 100; ++i) {
    queue.post([&, i] {
      EXPECT_TRUE(queue.on_queue_thread());
      order.push_back(i);
      if (i == 99) last.set_value();
    });
  }
  last.get_future().get();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(PoisonableMutex, ExceptionWhileHeldPoisonsTheLock) {
  PoisonableMutex<int> value;
  EXPECT_FALSE(value.lock().poisoned);
  TaskRuntime runtime;
  auto answer = runtime.run_blocking([&] {
    auto held = value.lock();
    *held.guard = 7;
    throw std::runtime_error("failed half-way");
  });
  EXPECT_FALSE(answer);
  auto again = value.lock();
  EXPECT_TRUE(again.poisoned);
  EXPECT_EQ(*again.guard, 7);
}

TEST(PoisonableMutex, NormalReleaseLeavesItClean) {
  PoisonableMutex<int> value;
  { *value.lock_ignoring_poison() = 3; }
  EXPECT_FALSE(value.is_poisoned());
}

}  // namespace
}  // namespace sorvane
