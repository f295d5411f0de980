// A web proxy on 127.0.0.1 for tests, as the ones of offices and schools are: a client asks it
// with CONNECT host:port, it answers "200 Connection established" and then carries the bytes of
// the tunnel both ways, unread (the TLS inside stays between the client and the server).
#pragma once

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::testing {

class ConnectProxy {
 public:
  ConnectProxy() {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ConnectProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (auto& tunnel : tunnels_running_) tunnel.join();
    ::close(listener_);
  }

  /// "http://127.0.0.1:{port}", as the proxy variables of the environment name it.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  /// The CONNECT targets asked for, in order ("localhost:4430").
  std::vector<std::string> tunnels() {
    std::lock_guard lock(mutex_);
    return tunnels_;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      // A client keeps its tunnel open for its next request, so each one runs on its own.
      tunnels_running_.emplace_back([this, conn] {
        tunnel(conn);
        ::close(conn);
      });
    }
  }

  void tunnel(int conn) {
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{conn, POLLIN, 0};
      if (stopping_) return;
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    if (!head.starts_with("CONNECT ")) return;
    std::string target = head.substr(8, head.find(' ', 8) - 8);
    {
      std::lock_guard lock(mutex_);
      tunnels_.push_back(target);
    }
    auto colon = target.rfind(':');
    int server = connect_to(target.substr(0, colon), target.substr(colon + 1));
    if (server < 0) {
      send_all(conn, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    send_all(conn, "HTTP/1.1 200 Connection established\r\nProxy-Agent: test-proxy\r\n\r\n");
    pollfd ends[2] = {{conn, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stopping_) {
      if (::poll(ends, 2, 100) < 0) break;
      bool closed = false;
      for (int i = 0; i < 2; ++i) {
        if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(ends[i].fd, buf, sizeof buf, 0);
        if (n <= 0 || !send_all(ends[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) closed = true;
      }
      if (closed) break;
    }
    ::close(server);
  }

  static int connect_to(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
      fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    ::freeaddrinfo(found);
    return fd;
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> tunnels_;
  std::vector<std::thread> tunnels_running_;
  std::thread thread_;
};

}  // namespace sorvane::testing
