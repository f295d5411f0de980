// Starts the loopback release server of the grammar model (model_release.py) for one test,
// with files the test writes, and steers how it answers.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/peer_process.h"

namespace sorvane::testing {

class ModelReleasePeer {
 public:
  ModelReleasePeer() : dir_(make_dir()) {
    std::filesystem::create_directory(files_dir());
    std::string script = (std::filesystem::path(__FILE__).parent_path() / "model_release.py").string();
    process_ = std::make_unique<PeerProcess>(std::vector<std::string>{
        "/usr/bin/python3", script, "--dir", dir_.string(), "--files", files_dir().string()});
    auto ready = nlohmann::json::parse(process_->read_line());
    https_port_ = ready["https"];
    http_port_ = ready["http"];
    ca_ = ready["ca"].get<std::string>();
  }
  ~ModelReleasePeer() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ModelReleasePeer(const ModelReleasePeer&) = delete;
  ModelReleasePeer& operator=(const ModelReleasePeer&) = delete;

  /// Publishes `bytes` as the release file `name`.
  void publish(const std::string& name, const std::string& bytes) {
    std::ofstream(files_dir() / name, std::ios::binary) << bytes;
  }
  std::string https_base() const { return "https://localhost:" + std::to_string(https_port_) + "/release"; }
  std::string http_base() const { return "http://localhost:" + std::to_string(http_port_) + "/release"; }
  /// The server's self-signed certificate, for the client under test to trust.
  const std::string& ca() const { return ca_; }

  /// How the server answers for `name` from now on (see model_release.py).
  void behave(const std::string& name, const nlohmann::json& behaviour) {
    process_->command("behave " + name + " " + behaviour.dump());
  }
  void normal(const std::string& name) { process_->command("normal " + name); }
  void release() { process_->command("release"); }
  std::vector<std::string> requests() { return nlohmann::json::parse(process_->command("requests")); }
  void reset() { process_->command("reset"); }

 private:
  std::filesystem::path files_dir() const { return dir_ / "files"; }
  static std::filesystem::path make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-release-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  std::filesystem::path dir_;
  std::unique_ptr<PeerProcess> process_;
  int https_port_ = 0, http_port_ = 0;
  std::string ca_;
};

}  // namespace sorvane::testing
