// A mutex around a value that remembers when a holder failed while holding it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace sorvane {

/// Owns a T behind a mutex. If an exception leaves a scope that holds the lock, the lock is
/// marked poisoned: later holders learn that the value may be half-changed and decide, per
/// lock, whether to refuse it (`lock()` reports it) or use it anyway (`lock_ignoring_poison()`).
///
/// This is the core's one way to share a value between threads: the value lives inside the
/// lock, so no code reaches it without holding it. A lock that serializes work on something
/// outside the process (a record in the credential store, a process-wide library setting)
/// guards an empty struct named for that thing. Only the worker queues of TaskRuntime keep a
/// bare std::mutex, because they wait on condition variables with it.
template <class T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    /// Marks the lock poisoned explicitly (a failure that was not an exception).
    void poison() { owner_->poisoned_ = true; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex* owner)
        : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    int exceptions_;
  };

  PoisonableMutex() = default;
  template <class... Args>
  explicit PoisonableMutex(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  /// Takes the lock and says whether a former holder left it poisoned. Callers that refuse
  /// poisoned state test `poisoned` before touching the value.
  struct Locked {
    Guard guard;
    bool poisoned;
  };
  Locked lock() {
    mutex_.lock();
    return Locked{Guard(this), poisoned_.load()};
  }
  /// Takes the lock and hands out the value whatever a former holder left.
  Guard lock_ignoring_poison() {
    mutex_.lock();
    return Guard(this);
  }
  bool is_poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace sorvane
