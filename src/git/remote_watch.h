// The watch over one network operation's connections: a server that stops answering, or one
// that only trickles, or a user who cancels, ends them at once, whatever libgit2 is waiting for
// inside them.
#pragma once

#include <git2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "git/repo_links.h"

namespace sorvane::git {

/// A release of libgit2.
struct Libgit2Release {
  int major = 0;
  int minor = 0;
  int revision = 0;
  bool operator==(const Libgit2Release&) const = default;
};

/// The release whose headers the program was built against.
inline constexpr Libgit2Release kBuiltLibgit2{LIBGIT2_VER_MAJOR, LIBGIT2_VER_MINOR, LIBGIT2_VER_REVISION};

/// Whether SSH connections can be watched with the libgit2 that runs: libgit2's SSH transport
/// hands libssh2 the socket it finds in its own private socket stream, so the watch's stream
/// copies that layout, which holds for the release it was built against alone.
bool ssh_watch_fits(const Libgit2Release& running, const Libgit2Release& built = kBuiltLibgit2);

/// `ssh_watch_fits` for the libgit2 loaded in this process, decided once; when it does not fit,
/// one line on standard error says so the first time.
bool ssh_watch_fits_this_libgit2();

/// How long a network operation may wait on its servers.
struct WatchBounds {
  /// No byte either way on the connections, and no work reported, for this long ends them;
  /// an attempt to connect to one address that gets no answer for this long moves on to the
  /// host's next address.
  std::chrono::milliseconds silence{std::chrono::seconds(60)};
  /// Fewer bytes than `low_speed_limit` a second, over `low_speed_time`, end them too (as the
  /// git command line's http.lowSpeedLimit and http.lowSpeedTime do).
  std::uint64_t low_speed_limit = 1000;
  std::chrono::milliseconds low_speed_time{std::chrono::seconds(60)};
  /// Whether SSH connections are watched (see `ssh_watch_fits`). When not, an SSH operation's
  /// connections are libgit2's own, which no silence or slowness ends.
  bool ssh_watched = ssh_watch_fits_this_libgit2();
  /// Numeric addresses that stand for a host name in place of the system's lookup, tried in
  /// order (tests give one name a silent address before a real one).
  std::map<std::string, std::vector<std::string>> host_addresses;
};

/// Why a watch ended its operation's connections.
enum class WatchEnd { Running, Cancelled, Silent, TooSlow };

namespace detail {
class WatchCore;
}

/// Watches every connection that libgit2 opens on the calling thread while the watch lives
/// (HTTPS, SSH, and the plain transports alike), from a thread of its own. It shuts them down,
/// which wakes libgit2 from any read, write or connect so that the operation fails at once, when
/// `cancel` (which may be null) is found set, or when the operation's server keeps out of the
/// `bounds`: silent (no byte either way, and no progress reported by libgit2 through
/// `note_remote_alive`) or too slow. Each address of a host gets a connection attempt of its
/// own. Once it has ended the connections it lets no new one start. Construct it on the
/// operation's thread, just before the libgit2 call, with the kind of link the operation uses,
/// and ask `failure()` or `end()` when that call failed.
class RemoteWatch {
 public:
  RemoteWatch(const WatchBounds& bounds, const std::atomic<bool>* cancel, LinkKind link);
  ~RemoteWatch();
  RemoteWatch(const RemoteWatch&) = delete;
  RemoteWatch& operator=(const RemoteWatch&) = delete;

  /// Running while the connections are left alone; else why they were ended.
  WatchEnd end() const;
  /// The sentence for a server the watch gave up on ({host} names it), or nothing.
  std::optional<std::string> failure(std::string_view host) const;

 private:
  WatchBounds bounds_;
  bool libgit2_sockets_;
  std::shared_ptr<detail::WatchCore> core_;
  std::shared_ptr<detail::WatchCore> outer_;
  std::thread thread_;
};

/// Tells the calling thread's watch, if any, that its operation is at work although no byte
/// moves (libgit2 resolving the deltas of a large pack, or building one to push). The progress
/// callbacks of `remote_callbacks` call it.
void note_remote_alive();

}  // namespace sorvane::git
