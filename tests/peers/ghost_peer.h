// Starts the loopback Ghost Admin API peer (ghost_peer.mjs, which checks every token with the
// `jose` package) for one test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/peer_process.h"

namespace sorvane::testing {

/// One request as the peer received it.
struct GhostRequest {
  std::string method;
  std::string path;
  std::string query;  // "?a=b" or empty
  nlohmann::json headers;  // lower-case names
  std::string body;
};

class GhostPeer {
 public:
  /// The Admin API key of the peer's one integration.
  static constexpr const char* kKey =
      "65f1c2b3a4d5e6f708192a3b:8c3e55a7b3a0f1d2c4e6a8b0d2f4e6a8c0e2f4a6b8d0f2e4a6c8e0a2b4d6f8a0";

  /// `title` none starts a site whose `site/` answer has no title.
  explicit GhostPeer(std::optional<std::string> title = "Loopback Ghost")
      : process_(arguments(title)) {
    port_ = nlohmann::json::parse(process_.read_line())["port"];
  }

  int port() const { return port_; }
  std::string site() const { return "http://127.0.0.1:" + std::to_string(port_); }

  /// Queues replies {"status", "headers", "body"} that the next requests get.
  void script(const nlohmann::json& replies) { process_.command("script " + replies.dump()); }
  void reset() { process_.command("reset"); }
  std::vector<GhostRequest> requests() {
    std::vector<GhostRequest> out;
    for (const auto& r : nlohmann::json::parse(process_.command("requests"))) {
      out.push_back({r["method"], r["path"], r["query"], r["headers"], r["body"]});
    }
    return out;
  }

 private:
  static std::vector<std::string> arguments(const std::optional<std::string>& title) {
    auto here = std::filesystem::path(__FILE__).parent_path();
    std::vector<std::string> argv = {"node", (here / "ghost_peer.mjs").string(), "--web",
                                     (here.parent_path().parent_path() / "web").string(), "--key", kKey};
    if (title) {
      argv.push_back("--title");
      argv.push_back(*title);
    } else {
      argv.push_back("--no-title");
    }
    return argv;
  }

  PeerProcess process_;
  int port_ = 0;
};

}  // namespace sorvane::testing
