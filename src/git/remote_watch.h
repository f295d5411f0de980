// The watch over one network operation's connections: a server that stops answering, or a user
// who cancels, ends them at once, whatever libgit2 is waiting for inside them.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace sorvane::git {

/// Why a watch ended its operation's connections.
enum class WatchEnd { Running, Cancelled, Silent };

namespace detail {
class WatchCore;
}

/// Watches every connection that libgit2 opens on the calling thread while the watch lives
/// (HTTPS, SSH, and the plain transports alike), from a thread of its own. It shuts them down,
/// which wakes libgit2 from any read, write or connect so that the operation fails at once, when
/// `cancel` (which may be null) is found set, or when for `silence` no byte went either way on
/// them and libgit2 reported no progress (`note_remote_alive`). Once it has ended them it lets
/// no new connection start. Construct it on the operation's thread, just before the libgit2
/// call, and ask `end()` when that call failed.
class RemoteWatch {
 public:
  RemoteWatch(std::chrono::milliseconds silence, const std::atomic<bool>* cancel);
  ~RemoteWatch();
  RemoteWatch(const RemoteWatch&) = delete;
  RemoteWatch& operator=(const RemoteWatch&) = delete;

  /// Running while the connections are left alone; else why they were ended.
  WatchEnd end() const;

 private:
  std::shared_ptr<detail::WatchCore> core_;
  std::shared_ptr<detail::WatchCore> outer_;
  std::thread thread_;
};

/// Tells the calling thread's watch, if any, that its operation is at work although no byte
/// moves (libgit2 resolving the deltas of a large pack, or building one to push). The progress
/// callbacks of `remote_callbacks` call it.
void note_remote_alive();

}  // namespace sorvane::git
