// The loopback git servers the git tests start: smart HTTP over TLS (git_https_peer.py, with
// Basic logins and the hosts' token endpoints) and a real sshd on 127.0.0.1 with throwaway
// keys. Both serve bare repositories that the git CLI made and reads back as the oracle.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "git/git_fixture.h"
#include "peers/peer_process.h"
#include "support/keyring_session.h"

namespace sorvane::testing {

inline std::filesystem::path make_peer_dir(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

/// A bare repository named `name` under `repos`, holding the commits of `source` (a work
/// tree the CLI made) on main.
inline std::filesystem::path publish_bare(const std::filesystem::path& repos, const std::string& name,
                                          const std::filesystem::path& source) {
  auto bare = repos / name;
  run_git(repos, {"clone", "-q", "--bare", source.string(), bare.string()});
  run_git(bare, {"config", "http.receivepack", "true"});
  return bare;
}

class GitHttpsPeer {
 public:
  GitHttpsPeer() : dir_(make_peer_dir("sorvane-git-https")) {
    std::string script = (std::filesystem::path(__FILE__).parent_path() / "git_https_peer.py").string();
    process_ = std::make_unique<PeerProcess>(std::vector<std::string>{"/usr/bin/python3", script, "--dir", dir_.string()});
    auto ready = nlohmann::json::parse(process_->read_line());
    port_ = ready["port"];
    ca_ = ready["ca"].get<std::string>();
  }
  ~GitHttpsPeer() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  GitHttpsPeer(const GitHttpsPeer&) = delete;
  GitHttpsPeer& operator=(const GitHttpsPeer&) = delete;

  /// "localhost:{port}", the host as a token is stored for it.
  std::string host() const { return "localhost:" + std::to_string(port_); }
  std::string url(const std::string& repo) const { return "https://" + host() + "/" + repo; }
  int port() const { return port_; }
  const std::string& ca() const { return ca_; }
  std::filesystem::path repos() const { return dir_ / "repos"; }

  /// Changes the peer's settings (see git_https_peer.py).
  void set(const nlohmann::json& settings) { process_->command("set " + settings.dump()); }
  /// The requests seen since the last call.
  nlohmann::json requests() { return nlohmann::json::parse(process_->command("requests")); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<PeerProcess> process_;
  int port_ = 0;
  std::string ca_;
};

/// A port on 127.0.0.1 that nothing listens on at the moment of the call.
inline int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

/// Makes an ed25519 key pair at `path` (and `path`.pub), protected by `passphrase` when one is
/// given.
inline void make_ssh_key(const std::filesystem::path& path, const std::string& passphrase = "") {
  std::filesystem::create_directories(path.parent_path());
  auto made = run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "test", "-f", path.string()});
  if (made.status != 0) throw std::runtime_error("ssh-keygen failed");
}

/// sshd on 127.0.0.1 with its own host key, letting in the user running the tests with the
/// keys of `authorize`. Repositories live under `repos()` and are reached by absolute path.
class GitSshPeer {
 public:
  GitSshPeer() : dir_(make_peer_dir("sorvane-git-ssh")) {
    std::filesystem::create_directories(repos());
    make_ssh_key(dir_ / "host_key");
    write_file(dir_ / "authorized_keys", "");
    // Running as root, sshd wants its privilege-separation folder, which the package's service
    // would otherwise make.
    if (geteuid() == 0) std::filesystem::create_directories("/run/sshd");
    port_ = free_loopback_port();
    std::string config = "Port " + std::to_string(port_) +
                         "\nListenAddress 127.0.0.1\nHostKey " + (dir_ / "host_key").string() +
                         "\nPidFile none\nUsePAM no\nStrictModes no\nAuthorizedKeysFile " +
                         (dir_ / "authorized_keys").string() +
                         "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes"
                         "\nPermitRootLogin prohibit-password\nLogLevel QUIET\n";
    write_file(dir_ / "sshd_config", config);
    process_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", (dir_ / "sshd_config").string()},
        std::chrono::milliseconds(0));
    wait_until_listening();
  }
  ~GitSshPeer() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  GitSshPeer(const GitSshPeer&) = delete;
  GitSshPeer& operator=(const GitSshPeer&) = delete;

  std::filesystem::path repos() const { return dir_ / "repos"; }
  int port() const { return port_; }
  /// The login name sshd lets in: the user running the tests.
  static std::string user() {
    auto who = run_program({"id", "-un"});
    std::string name = who.output;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
  }
  std::string url(const std::string& repo) const {
    return "ssh://" + user() + "@127.0.0.1:" + std::to_string(port_) + (repos() / repo).string();
  }
  /// Lets in the public half of the key at `private_key`.
  void authorize(const std::filesystem::path& private_key) {
    std::string keys = read_file(dir_ / "authorized_keys") + read_file(private_key.string() + ".pub");
    write_file(dir_ / "authorized_keys", keys);
  }
  /// The line of ~/.ssh/known_hosts that vouches for this server.
  std::string known_hosts_line() const {
    return "[127.0.0.1]:" + std::to_string(port_) + " " + read_file(dir_ / "host_key.pub");
  }

 private:
  void wait_until_listening() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port_));
      bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("sshd did not start");
  }

  std::filesystem::path dir_;
  int port_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace sorvane::testing
