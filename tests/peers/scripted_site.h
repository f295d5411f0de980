// A site on loopback that answers each request with the next queued reply, for the error paths
// a real site cannot be made to take. Requests are recorded with their bodies.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/scripted_http_server.h"

namespace sorvane::testing {

class ScriptedSite {
 public:
  ScriptedSite()
      : server_([this](const std::string&, const auto& send) {
          std::string next;
          {
            std::lock_guard lock(mutex_);
            if (replies_.empty()) {
              next = reply(404, R"({"code":"rest_no_route","message":"No route was found.","data":{"status":404}})");
            } else {
              next = replies_.front();
              replies_.pop_front();
            }
          }
          send(next);
        }) {}

  /// A JSON reply with `status` and `body`.
  static std::string reply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json; charset=UTF-8\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  /// Queues the reply of the next request that has none (404 with WordPress's no-route error).
  void queue(int status, const std::string& body) { queue_raw(reply(status, body)); }
  void queue_raw(std::string bytes) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(bytes));
  }
  /// "http://127.0.0.1:{port}".
  std::string site() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  /// Every request as received: request line, headers and body.
  std::vector<std::string> requests() { return server_.requests(); }
  /// The request lines only ("GET /?rest_route=... HTTP/1.1").
  std::vector<std::string> request_lines() {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.substr(0, r.find("\r\n")));
    return out;
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> replies_;
  ScriptedHttpServer server_;
};

}  // namespace sorvane::testing
