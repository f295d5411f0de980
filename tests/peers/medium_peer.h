// Starts the loopback Medium peer (medium_peer.py) for one test and talks to its control
// channel. The peer exits when this object closes its stdin.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvane::testing {

/// One request as the peer received it.
struct RecordedRequest {
  std::string listener;  // "http", "https" or "https2"
  std::string raw;       // request line, headers and body, byte for byte
};

class MediumPeer {
 public:
  static constexpr const char* kUserId = "5303d74c64f66366f00cb9b2a94f3251bf5";

  explicit MediumPeer(std::string token) {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-peer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string script = (std::filesystem::path(__FILE__).parent_path() / "medium_peer.py").string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      execl("/usr/bin/python3", "python3", script.c_str(), "--dir", dir_.c_str(), "--token", token.c_str(),
            "--user-id", kUserId, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
    auto ready = nlohmann::json::parse(read_line());
    http_port_ = ready["http"];
    https_port_ = ready["https"];
    https2_port_ = ready["https2"];
    ca_ = ready["ca"].get<std::string>();
  }
  ~MediumPeer() {
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    // Closing stdin ends the peer; give it a moment, then make sure.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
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
  std::string command(const std::string& line) {
    std::fputs((line + "\n").c_str(), in_);
    std::fflush(in_);
    return read_line();
  }
  std::string read_line() {
    std::string line;
    for (int c; (c = std::fgetc(out_)) != EOF && c != '\n';) line += static_cast<char>(c);
    if (line.empty()) throw std::runtime_error("the Medium peer did not answer");
    return line;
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
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int http_port_ = 0, https_port_ = 0, https2_port_ = 0;
  std::string ca_;
};

}  // namespace sorvane::testing
