// A peer program that a test starts: its stdin carries one command per line and its stdout
// answers each with one line. The peer ends when its stdin closes; the destructor waits a
// moment for that and then kills it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::testing {

class PeerProcess {
 public:
  /// Starts `argv[0]` (searched on PATH) with the arguments. `grace` is how long the peer may
  /// take to clean up after its stdin closed before it is killed.
  explicit PeerProcess(std::vector<std::string> argv, std::chrono::milliseconds grace = std::chrono::seconds(2))
      : grace_(grace) {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
  }
  ~PeerProcess() {
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    const auto deadline = std::chrono::steady_clock::now() + grace_;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  /// Sends one command line and answers the peer's reply line.
  std::string command(const std::string& line) {
    std::fputs((line + "\n").c_str(), in_);
    std::fflush(in_);
    return read_line();
  }
  /// The next line the peer prints; throws when it ended without one.
  std::string read_line() {
    std::string line;
    for (int c; (c = std::fgetc(out_)) != EOF && c != '\n';) line += static_cast<char>(c);
    if (line.empty()) throw std::runtime_error("the peer did not answer");
    return line;
  }

 private:
  std::chrono::milliseconds grace_;
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

}  // namespace sorvane::testing
