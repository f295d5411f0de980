// Loopback servers that stop answering, for the tests of operations that must not wait on them
// for ever: one that accepts connections and never sends a byte, a relay in front of a real
// server that passes a set number of bytes and then goes silent in the middle of the exchange
// (or only trickles), holding every connection open, and an address that never answers a
// connection attempt at all.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sorvane::testing {

class SilentServer {
 public:
  /// Accepts every connection and never answers.
  SilentServer() : SilentServer(std::nullopt, 0) {}
  /// Passes bytes both ways between each connection and the server on 127.0.0.1:`relay_port`
  /// until `budget` bytes (both ways, all connections together) have gone through, then passes
  /// nothing more; or with `trickle`, from then on passes what the client sends at once and
  /// the server's answer one byte on each connection every so often.
  SilentServer(int relay_port, std::size_t budget,
               std::optional<std::chrono::milliseconds> trickle = std::nullopt)
      : SilentServer(std::optional<int>(relay_port), budget, trickle) {}
  ~SilentServer() {
    char stop = 's';
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    for (const auto& link : links_) {
      ::close(link.client);
      if (link.upstream >= 0) ::close(link.upstream);
    }
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  /// Connections accepted so far.
  int accepted() const { return accepted_.load(); }
  /// Bytes passed on so far, both ways.
  std::size_t relayed() const { return relayed_.load(); }
  /// Closes every connection held and each one that comes later: whoever waits on one sees it
  /// end.
  void release() {
    char go = 'r';
    (void)!::write(wake_[1], &go, 1);
  }

 private:
  struct Link {
    int client;
    int upstream;  // -1 when silent from the start
  };

  SilentServer(std::optional<int> relay_port, std::size_t budget,
               std::optional<std::chrono::milliseconds> trickle = std::nullopt)
      : relay_port_(relay_port), budget_(budget), trickle_(trickle) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("could not listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  bool passing() const { return relay_port_ && relayed_.load() < budget_; }
  bool trickling() const { return relay_port_ && trickle_ && !passing(); }

  // One byte from `from` to `to`, when `from` has one; false when that side ended.
  bool trickle_byte(int from, int to) {
    char byte = 0;
    ssize_t got = ::recv(from, &byte, 1, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (::send(to, &byte, 1, MSG_NOSIGNAL) != 1) return false;
    ++relayed_;
    return true;
  }

  void close_all() {
    for (const auto& link : links_) {
      ::close(link.client);
      if (link.upstream >= 0) ::close(link.upstream);
    }
    links_.clear();
  }

  // Moves what one side has to the other, within the budget; false when that side ended.
  bool pass(int from, int to, bool within_budget = true) {
    char buffer[16384];
    std::size_t room = within_budget ? budget_ - relayed_.load() : sizeof buffer;
    ssize_t got = ::recv(from, buffer, std::min(sizeof buffer, room), 0);
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      ssize_t n = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += n;
    }
    relayed_ += static_cast<std::size_t>(got);
    return true;
  }

  void serve() {
    bool released = false;
    auto next_trickle = std::chrono::steady_clock::now();
    for (;;) {
      std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      // While trickling, what the client sends goes on at once; the server's answer trickles.
      if (passing() || trickling()) {
        for (const auto& link : links_) {
          watched.push_back({link.client, POLLIN, 0});
          watched.push_back({passing() ? link.upstream : -1, POLLIN, 0});
        }
      }
      int wait = trickling() ? static_cast<int>(trickle_->count()) : -1;
      if (::poll(watched.data(), watched.size(), wait) < 0) continue;
      if (trickling() && std::chrono::steady_clock::now() >= next_trickle) {
        next_trickle = std::chrono::steady_clock::now() + *trickle_;
        std::vector<Link> kept;
        for (const auto& link : links_) {
          if (trickle_byte(link.upstream, link.client)) {
            kept.push_back(link);
          } else {
            ::close(link.client);
            ::close(link.upstream);
          }
        }
        links_ = std::move(kept);
      }
      if (watched[0].revents & POLLIN) {
        char command = 0;
        if (::read(wake_[0], &command, 1) == 1) {
          if (command == 's') return;
          released = true;
          close_all();
          continue;
        }
      }
      if (watched[1].revents & POLLIN) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          ++accepted_;
          if (released) {
            ::close(client);
          } else if (relay_port_) {
            int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(*relay_port_);
            if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
              ::close(upstream);
              ::close(client);
            } else {
              links_.push_back({client, upstream});
            }
          } else {
            links_.push_back({client, -1});
          }
        }
      }
      std::vector<Link> kept;
      for (std::size_t i = 0; i < links_.size(); ++i) {
        const Link& link = links_[i];
        std::size_t at = 2 + 2 * i;
        bool open = true;
        // Watched only while passing or trickling; a side that ends ends the connection, as it
        // would without the relay.
        if (at + 1 < watched.size()) {
          if ((watched[at].revents & (POLLIN | POLLHUP | POLLERR)) && (passing() || trickling())) {
            open = pass(link.client, link.upstream, passing());
          }
          if (open && (watched[at + 1].revents & (POLLIN | POLLHUP | POLLERR)) && passing()) {
            open = pass(link.upstream, link.client);
          }
        }
        if (open) {
          kept.push_back(link);
        } else {
          ::close(link.client);
          ::close(link.upstream);
        }
      }
      links_ = std::move(kept);
    }
  }

  std::optional<int> relay_port_;
  std::size_t budget_ = 0;
  std::optional<std::chrono::milliseconds> trickle_;
  int wake_[2] = {-1, -1};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<std::size_t> relayed_{0};
  std::vector<Link> links_;
  std::thread thread_;
};

/// An address on which nothing ever answers a connection attempt, as behind a firewall that
/// drops what comes: a listener at `ip`:`port` whose queue of connections is full (one held
/// and never accepted), so that the system drops every attempt after it unanswered.
class UnansweredAddress {
 public:
  UnansweredAddress(const char* ip, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, ip, &address.sin_addr) != 1) throw std::runtime_error("not an address");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 0) != 0 ||
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("could not hold an address");
    }
  }
  ~UnansweredAddress() {
    ::close(filler_);
    ::close(listener_);
  }
  UnansweredAddress(const UnansweredAddress&) = delete;
  UnansweredAddress& operator=(const UnansweredAddress&) = delete;

 private:
  int listener_ = -1;
  int filler_ = -1;
};

}  // namespace sorvane::testing
