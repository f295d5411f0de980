// Starts the loopback Medium peer (medium_peer.py) for one test and talks to its control
// channel. The peer exits when this object closes its stdin.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/peer_process.h"

namespace sorvane::testing {

/// One request as the peer received it.
struct RecordedRequest {
  std::string listener;  // "http", "https" or "https2"
  std::string raw;       // request line, headers and body, byte for byte
};

class MediumPeer {
 public:
  static constexpr const char* kUserId = "5303d74c64f66366f00cb9b2a94f3251bf5";

  explicit MediumPeer(std::string token) : dir_(make_dir()), process_(start_peer(dir_, token)) {
    auto ready = nlohmann::json::parse(process_->read_line());
    http_port_ = ready["http"];
    https_port_ = ready["https"];
    https2_port_ = ready["https2"];
    ca_ = ready["ca"].get<std::string>();
  }
  ~MediumPeer() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  MediumPeer(const MediumPeer&) = delete;
  MediumPeer& operator=(const MediumPeer&) = delete;

  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  int https2_port() const { return https2_port_; }
  /// The peer's self-signed certificate, to be trusted by the client under test.
  const std::string& ca() const { return ca_; }

  std::string http_base() const { return "http://localhost:" + std::to_string(http_port_) + "/v1"; }
  std::string https_base() const { return "https://localhost:" + std::to_string(https_port_) + "/v1"; }

  /// Queues replies that the next requests get instead of the API's answers.
  void script(const nlohmann::json& replies) { command("script " + replies.dump()); }
  void reset() { command("reset"); }
  std::vector<RecordedRequest> requests() {
    auto list = nlohmann::json::parse(command("requests"));
    std::vector<RecordedRequest> out;
    for (const auto& item : list) out.push_back({item["listener"], decode_base64(item["raw"])});
    return out;
  }

 private:
  std::string command(const std::string& line) { return process_->command(line); }
  static std::filesystem::path make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-peer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }
  static std::unique_ptr<PeerProcess> start_peer(const std::filesystem::path& dir, const std::string& token) {
    std::string script = (std::filesystem::path(__FILE__).parent_path() / "medium_peer.py").string();
    return std::make_unique<PeerProcess>(std::vector<std::string>{"/usr/bin/python3", script, "--dir", dir.string(),
                                                                  "--token", token, "--user-id", kUserId});
  }
  static std::string decode_base64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
      auto pos = alphabet.find(c);
      if (pos == std::string::npos) continue;
      value = (value << 6) | static_cast<unsigned>(pos);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += static_cast<char>((value >> bits) & 0xFF);
      }
    }
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<PeerProcess> process_;
  int http_port_ = 0, https_port_ = 0, https2_port_ = 0;
  std::string ca_;
};

}  // namespace sorvane::testing
