#include "git/remote_watch.h"

#include <fcntl.h>
#include <git2.h>
#include <git2/sys/stream.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "git/git_handles.h"
#include "git/git_texts.h"

namespace sorvane::git {

namespace {

using Clock = std::chrono::steady_clock;

// How often the watch looks at its connections: a cancel takes effect within this time.
constexpr std::chrono::milliseconds kWatchTick{100};

// What a socket has moved so far: bytes received plus bytes of ours that the other side
// acknowledged. Nothing when the kernel does not tell.
std::optional<std::uint64_t> bytes_moved(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
  return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

}  // namespace

namespace detail {

// What the watch's thread, the operation's thread and its sockets share. Sockets are adopted
// and released under the lock, and shut down only under it: a number the operation has closed
// (and the system may have handed to another file since) is never touched.
class WatchCore {
 public:
  WatchCore(const WatchBounds& bounds, const std::atomic<bool>* cancel)
      : silence_(bounds.silence),
        low_speed_limit_(bounds.low_speed_limit),
        low_speed_time_(bounds.low_speed_time),
        host_addresses_(bounds.host_addresses),
        cancel_(cancel),
        last_sign_(Clock::now()),
        last_look_(last_sign_) {}

  /// Watches `fd`, whose connection is being made, from now on; false (and `fd` left alone)
  /// once the watch has ended.
  bool adopt(int fd) {
    std::lock_guard lock(mutex_);
    if (end_.load() != WatchEnd::Running) return false;
    sockets_.push_back({fd, bytes_moved(fd).value_or(0), true});
    last_sign_ = Clock::now();
    return true;
  }
  /// The connection of `fd` is made: its silence counts from now.
  void connected(int fd) {
    std::lock_guard lock(mutex_);
    for (auto& socket : sockets_) {
      if (socket.fd == fd) socket.connecting = false;
    }
    last_sign_ = Clock::now();
  }
  /// Stops watching `fd`, before its owner closes it.
  void release(int fd) {
    std::lock_guard lock(mutex_);
    std::erase_if(sockets_, [fd](const Socket& socket) { return socket.fd == fd; });
  }
  /// Ends the connections for a server that answered none of its addresses.
  void end_unanswered() {
    std::lock_guard lock(mutex_);
    if (end_.load() == WatchEnd::Running) end_connections(WatchEnd::Silent);
  }
  WatchEnd end() const { return end_.load(); }
  void note_alive() { signs_.fetch_add(1, std::memory_order_relaxed); }
  std::chrono::milliseconds silence() const { return silence_; }
  const std::vector<std::string>* addresses_for(const std::string& host) const {
    auto found = host_addresses_.find(host);
    return found == host_addresses_.end() ? nullptr : &found->second;
  }

  /// The watch's thread: one look at the connections every tick, until `stop`.
  void run() {
    std::unique_lock lock(run_mutex_);
    while (!stop_signal_.wait_for(lock, kWatchTick, [this] { return stopping_; })) {
      lock.unlock();
      look();
      lock.lock();
    }
  }
  void stop() {
    {
      std::lock_guard lock(run_mutex_);
      stopping_ = true;
    }
    stop_signal_.notify_all();
  }

 private:
  struct Socket {
    int fd;
    std::uint64_t moved;
    bool connecting;  // an attempt on one address, bounded on its own
  };
  // The bytes moved by the time the transfer's clock (which runs only while bytes can move)
  // read `at`.
  struct Sample {
    Clock::duration at;
    std::uint64_t moved;
  };

  void look() {
    std::lock_guard lock(mutex_);
    if (end_.load() != WatchEnd::Running) return;
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) {
      end_connections(WatchEnd::Cancelled);
      return;
    }
    auto now = Clock::now();
    auto tick = now - last_look_;
    last_look_ = now;
    std::uint64_t signs = signs_.load(std::memory_order_relaxed);
    bool working = signs != signs_seen_;
    signs_seen_ = signs;
    // Without an open connection the operation works on its own, and an attempt to connect
    // has its own bound: nothing to judge.
    bool judged = !sockets_.empty();
    std::uint64_t moved = 0;
    for (auto& socket : sockets_) {
      if (socket.connecting) judged = false;
      auto bytes = bytes_moved(socket.fd);
      // A kernel that does not count gives no way to see silence or speed.
      if (!bytes) {
        judged = false;
        continue;
      }
      moved += *bytes - socket.moved;
      socket.moved = *bytes;
    }
    if (!judged || working || moved > 0) {
      last_sign_ = now;
    } else if (now - last_sign_ >= silence_) {
      end_connections(WatchEnd::Silent);
      return;
    }
    judge_speed(judged, working && moved == 0, tick, moved);
  }

  // The transfer's speed over the last `low_speed_time_` of its own clock, which stops while
  // libgit2 reports work and nothing moves (a pack resolved or built on this computer).
  void judge_speed(bool judged, bool working_here, Clock::duration tick, std::uint64_t moved) {
    total_moved_ += moved;
    if (!judged) {
      samples_.clear();
      transfer_clock_ = {};
      return;
    }
    if (working_here) return;
    if (samples_.empty()) samples_.push_back({transfer_clock_, total_moved_ - moved});
    transfer_clock_ += tick;
    samples_.push_back({transfer_clock_, total_moved_});
    // The oldest sample kept is the last one at least the whole time ago.
    while (samples_.size() > 1 && transfer_clock_ - samples_[1].at >= low_speed_time_) samples_.pop_front();
    const Sample& first = samples_.front();
    auto span = transfer_clock_ - first.at;
    if (span < low_speed_time_) return;
    double seconds = std::chrono::duration<double>(span).count();
    if (static_cast<double>(total_moved_ - first.moved) < static_cast<double>(low_speed_limit_) * seconds) {
      end_connections(WatchEnd::TooSlow);
    }
  }

  // Wakes whatever waits in or on the sockets: a read or a poll sees the end, a write fails,
  // a connect in progress gives up. The sockets stay open for their owners to close.
  void end_connections(WatchEnd why) {
    end_.store(why);
    for (const auto& socket : sockets_) ::shutdown(socket.fd, SHUT_RDWR);
  }

  std::mutex mutex_;
  std::vector<Socket> sockets_;
  const std::chrono::milliseconds silence_;
  const std::uint64_t low_speed_limit_;
  const std::chrono::milliseconds low_speed_time_;
  const std::map<std::string, std::vector<std::string>> host_addresses_;
  const std::atomic<bool>* cancel_;
  Clock::time_point last_sign_;
  Clock::time_point last_look_;
  std::atomic<std::uint64_t> signs_{0};
  std::uint64_t signs_seen_ = 0;
  std::uint64_t total_moved_ = 0;
  Clock::duration transfer_clock_{};
  std::deque<Sample> samples_;
  std::atomic<WatchEnd> end_{WatchEnd::Running};
  std::mutex run_mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
};

}  // namespace detail

namespace {

using detail::WatchCore;

// The watch of the operation that runs on this thread, if one does.
thread_local std::shared_ptr<WatchCore> current_watch;

// A socket stream of our own in place of libgit2's, so that every connection libgit2 opens
// (for plain transports, under TLS, and for SSH) is one its watch can end. Its first members
// are laid out as libgit2's own socket stream: libgit2's SSH transport hands the socket at
// that place to libssh2, which then reads and writes it itself.
struct WatchedSocket {
  git_stream parent;
  char* host;
  char* port;
  int s;
  std::shared_ptr<WatchCore>* watch;  // null when no operation watches this thread
};

// libgit2's socket stream, as its SSH transport reads it (libgit2 1.5.1, src/libgit2/streams/socket.h):
// private, so it holds for that release alone, which the build requires and `ssh_watch_fits`
// checks at run time.
struct LibgitSocketStream {
  git_stream parent;
  char* host;
  char* port;
  int s;
};
static_assert(std::is_standard_layout_v<WatchedSocket>);
static_assert(offsetof(WatchedSocket, s) == offsetof(LibgitSocketStream, s));

WatchedSocket* watched(git_stream* stream) { return reinterpret_cast<WatchedSocket*>(stream); }

WatchCore* watch_of(const WatchedSocket& socket) { return socket.watch != nullptr ? socket.watch->get() : nullptr; }

bool ended(const WatchedSocket& socket) {
  WatchCore* watch = watch_of(socket);
  return watch != nullptr && watch->end() != WatchEnd::Running;
}

int net_error(const std::string& what, int error) {
  git_error_set(GIT_ERROR_NET, "%s: %s", what.c_str(), std::strerror(error));
  return -1;
}

int ended_error(const WatchedSocket& socket) {
  git_error_set_str(GIT_ERROR_NET, ("the connection to " + std::string(socket.host) + " was ended").c_str());
  return -1;
}

// The addresses of `host`: those the watch gives it, else the system's. The system's lookup
// runs on a thread of its own and is waited for in ticks, so that a cancel is not held up by a
// name server that does not answer; a lookup given up on finishes on its own and drops its
// answer.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  int code = 0;
  addrinfo* found = nullptr;
  ~Lookup() {
    if (found != nullptr) ::freeaddrinfo(found);
  }
};

// One address to try, copied out of the lookup's answer.
struct Address {
  int family;
  int type;
  int protocol;
  sockaddr_storage address;
  socklen_t length;
};

void add_addresses(const addrinfo* found, std::vector<Address>& out) {
  for (; found != nullptr; found = found->ai_next) {
    if (found->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address{found->ai_family, found->ai_socktype, found->ai_protocol, {}, found->ai_addrlen};
    std::memcpy(&address.address, found->ai_addr, found->ai_addrlen);
    out.push_back(address);
  }
}

int resolve(WatchedSocket& socket, std::vector<Address>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (WatchCore* watch = watch_of(socket)) {
    if (const auto* given = watch->addresses_for(socket.host)) {
      hints.ai_flags = AI_NUMERICHOST;
      for (const auto& text : *given) {
        addrinfo* found = nullptr;
        if (::getaddrinfo(text.c_str(), socket.port, &hints, &found) != 0) continue;
        add_addresses(found, out);
        ::freeaddrinfo(found);
      }
      return 0;
    }
  }
  auto lookup = std::make_shared<Lookup>();
  std::string host = socket.host;
  std::string port = socket.port;
  try {
    std::thread([lookup, host, port, hints] {
      addrinfo* found = nullptr;
      int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
      std::lock_guard lock(lookup->mutex);
      lookup->code = code;
      lookup->found = found;
      lookup->done = true;
      lookup->done_signal.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    return net_error("could not look up " + host, error.code().value());
  }
  std::unique_lock lock(lookup->mutex);
  while (!lookup->done) {
    if (ended(socket)) return ended_error(socket);
    lookup->done_signal.wait_for(lock, kWatchTick);
  }
  if (lookup->code != 0) {
    git_error_set(GIT_ERROR_NET, "failed to resolve address for %s: %s", socket.host, ::gai_strerror(lookup->code));
    return -1;
  }
  add_addresses(lookup->found, out);
  return 0;
}

void drop_socket(WatchedSocket& socket, int fd) {
  if (WatchCore* watch = watch_of(socket)) watch->release(fd);
  ::close(fd);
}

// An attempt on one address that got no answer within the watch's bound: the host's next
// address is tried, as a blocking connect that the system gives up on moves on to it.
constexpr int kUnanswered = ETIMEDOUT;

// Connects to one address without blocking, waiting in ticks so that an end of the watch is
// seen, for at most the watch's silence; answers 0 or an errno.
int connect_to(WatchedSocket& socket, const Address& address, int& out) {
  int fd = ::socket(address.family, address.type | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
  if (fd < 0) return errno;
  WatchCore* watch = watch_of(socket);
  if (watch != nullptr && !watch->adopt(fd)) {
    ::close(fd);
    return ECANCELED;
  }
  auto deadline = watch != nullptr ? std::optional(Clock::now() + watch->silence()) : std::nullopt;
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    error = errno;
    while (error == EINPROGRESS || error == EINTR) {
      if (ended(socket)) {
        error = ECANCELED;
        break;
      }
      if (deadline && Clock::now() >= *deadline) {
        error = kUnanswered;
        break;
      }
      pollfd ready{fd, POLLOUT, 0};
      int polled = ::poll(&ready, 1, static_cast<int>(kWatchTick.count()));
      if (polled < 0 && errno != EINTR) {
        error = errno;
      } else if (polled > 0) {
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
  }
  // The socket reads and writes blocking from here on, as libgit2's own does; libssh2 sets the
  // mode it needs itself.
  if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
  if (error != 0) {
    drop_socket(socket, fd);
    return error;
  }
  if (watch != nullptr) watch->connected(fd);
  out = fd;
  return 0;
}

int watched_connect(git_stream* stream) {
  WatchedSocket& socket = *watched(stream);
  std::vector<Address> addresses;
  if (resolve(socket, addresses) != 0) return -1;
  int error = ECONNREFUSED;
  for (const Address& address : addresses) {
    int fd = -1;
    error = connect_to(socket, address, fd);
    if (error == 0) {
      socket.s = fd;
      return 0;
    }
    if (ended(socket)) return ended_error(socket);
  }
  // A host none of whose addresses answered is a server that answers nothing.
  if (error == kUnanswered) {
    if (WatchCore* watch = watch_of(socket)) watch->end_unanswered();
  }
  return net_error("failed to connect to " + std::string(socket.host), error);
}

ssize_t watched_read(git_stream* stream, void* data, size_t len) {
  WatchedSocket& socket = *watched(stream);
  ssize_t got;
  do {
    got = ::recv(socket.s, data, len, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return net_error("error receiving data from " + std::string(socket.host), errno);
  return got;
}

ssize_t watched_write(git_stream* stream, const char* data, size_t len, int flags) {
  WatchedSocket& socket = *watched(stream);
  ssize_t sent;
  // A peer that closed (or a watch that ended the connection) fails the write, never the
  // program with SIGPIPE.
  do {
    sent = ::send(socket.s, data, len, flags | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return net_error("error sending data to " + std::string(socket.host), errno);
  return sent;
}

int watched_close(git_stream* stream) {
  WatchedSocket& socket = *watched(stream);
  if (socket.s >= 0) drop_socket(socket, socket.s);
  socket.s = -1;
  return 0;
}

void watched_free(git_stream* stream) {
  WatchedSocket* socket = watched(stream);
  (void)watched_close(stream);
  std::free(socket->host);
  std::free(socket->port);
  delete socket->watch;
  delete socket;
}

int watched_init(git_stream** out, const char* host, const char* port) {
  auto* socket = new (std::nothrow) WatchedSocket{};
  if (socket == nullptr) {
    git_error_set_oom();
    return -1;
  }
  socket->parent.version = GIT_STREAM_VERSION;
  socket->parent.connect = &watched_connect;
  socket->parent.read = &watched_read;
  socket->parent.write = &watched_write;
  socket->parent.close = &watched_close;
  socket->parent.free = &watched_free;
  socket->s = -1;
  socket->host = ::strdup(host);
  socket->port = ::strdup(port != nullptr ? port : "");
  if (current_watch) socket->watch = new (std::nothrow) std::shared_ptr<WatchCore>(current_watch);
  if (socket->host == nullptr || socket->port == nullptr || (current_watch && socket->watch == nullptr)) {
    watched_free(&socket->parent);
    git_error_set_oom();
    return -1;
  }
  *out = &socket->parent;
  return 0;
}

// libgit2 keeps one registration for the whole process: every plain connection of every
// operation, and the connection beneath each TLS stream, is one of ours from then on. While
// an operation runs whose SSH connections must be libgit2's own (see `ssh_watch_fits`), no
// stream of ours is registered; another operation connecting meanwhile gets libgit2's own
// sockets too, unwatched.
class SocketRegistration {
 public:
  static SocketRegistration& instance() {
    static SocketRegistration registration;
    return registration;
  }
  void watched() {
    std::lock_guard lock(mutex_);
    if (libgit2s_ == 0 && !ours_) set(true);
  }
  void libgit2s_begin() {
    std::lock_guard lock(mutex_);
    if (libgit2s_++ == 0) set(false);
  }
  void libgit2s_end() {
    std::lock_guard lock(mutex_);
    if (--libgit2s_ == 0) set(true);
  }

 private:
  void set(bool ours) {
    ensure_libgit2();
    git_stream_registration registration{};
    registration.version = GIT_STREAM_VERSION;
    registration.init = &watched_init;
    registration.wrap = nullptr;
    (void)git_stream_register(GIT_STREAM_STANDARD, ours ? &registration : nullptr);
    ours_ = ours;
  }
  std::mutex mutex_;
  int libgit2s_ = 0;
  bool ours_ = false;
};

}  // namespace

bool ssh_watch_fits(const Libgit2Release& running, const Libgit2Release& built) {
  // The copy of the layout below is the one of this release.
  static_assert(kBuiltLibgit2 == Libgit2Release{1, 5, 1},
                "the SSH watch copies libgit2 1.5.1's private socket stream: check it against this release");
  return running == built;
}

bool ssh_watch_fits_this_libgit2() {
  static const bool fits = [] {
    Libgit2Release running;
    git_libgit2_version(&running.major, &running.minor, &running.revision);
    bool fits = ssh_watch_fits(running);
    if (!fits) {
      std::fprintf(stderr,
                   "libgit2 %d.%d.%d runs in place of %d.%d.%d: SSH connections are not watched, so a silent SSH "
                   "server can hold a pull or push\n",
                   running.major, running.minor, running.revision, kBuiltLibgit2.major, kBuiltLibgit2.minor,
                   kBuiltLibgit2.revision);
    }
    return fits;
  }();
  return fits;
}

RemoteWatch::RemoteWatch(const WatchBounds& bounds, const std::atomic<bool>* cancel, LinkKind link)
    : bounds_(bounds),
      libgit2_sockets_(link == LinkKind::Ssh && !bounds.ssh_watched),
      core_(std::make_shared<WatchCore>(bounds, cancel)),
      outer_(current_watch) {
  if (libgit2_sockets_) {
    SocketRegistration::instance().libgit2s_begin();
  } else {
    SocketRegistration::instance().watched();
  }
  thread_ = std::thread([core = core_] { core->run(); });
  current_watch = core_;
}

RemoteWatch::~RemoteWatch() {
  core_->stop();
  thread_.join();
  current_watch = outer_;
  if (libgit2_sockets_) SocketRegistration::instance().libgit2s_end();
}

WatchEnd RemoteWatch::end() const { return core_->end(); }

std::optional<std::string> RemoteWatch::failure(std::string_view host) const {
  switch (end()) {
    case WatchEnd::Silent: return server_went_silent(host, bounds_.silence);
    case WatchEnd::TooSlow: return server_too_slow(host, bounds_.low_speed_limit, bounds_.low_speed_time);
    case WatchEnd::Running:
    case WatchEnd::Cancelled: break;
  }
  return std::nullopt;
}

void note_remote_alive() {
  if (current_watch) current_watch->note_alive();
}

}  // namespace sorvane::git
