// Repositories built by the real git CLI in temporary folders, with a configuration of their
// own: neither the CLI nor libgit2 reads the user's or the system's git configuration.
#pragma once

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace sorvane::testing {

/// Runs `git` with `args` in `cwd` and answers its standard output; throws when it fails.
/// `env` adds variables for this one run (GIT_AUTHOR_DATE and the like).
inline std::string run_git(const std::filesystem::path& cwd, std::vector<std::string> args,
                           const std::map<std::string, std::string>& env = {}, const std::string& input = {}) {
  int out_pipe[2];
  int in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to an unlinked file and into the exception when git fails.
  char err_name[] = "/tmp/sorvane-git-stderr-XXXXXX";
  int err_fd = mkstemp(err_name);
  if (err_fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(err_name);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_fd, 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("git")};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp("git", argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  // The input is written by a child of its own: a git that fills its output pipe before it has
  // read all its input (a long fast-import stream) must not dead-lock the test.
  pid_t writer = fork();
  if (writer == 0) {
    close(out_pipe[0]);
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(in_pipe[1]);
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  waitpid(writer, nullptr, 0);
  waitpid(pid, &status, 0);
  std::string errors;
  lseek(err_fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(err_fd, buffer, sizeof buffer)) > 0;) errors.append(buffer, static_cast<std::size_t>(n));
  close(err_fd);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line = "git";
    for (const auto& arg : args) line += " " + arg;
    throw std::runtime_error(line + " failed in " + cwd.string() + ": " + errors);
  }
  return output;
}

/// Checks every object of the repository as git does: empty when all are sound, else what git
/// found wrong.
inline std::string fsck_errors(const std::filesystem::path& root) {
  try {
    run_git(root, {"fsck", "--full", "--strict", "--no-dangling"});
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

inline void write_file(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Runs `work` on a thread of its own and answers what it answers. When it has not finished
/// within ten seconds, it is taken to wait on opening the FIFO at `fifo`: `waited` is set, and
/// both ends are opened (the writer's closed again at once) until the work ends, so that a
/// waiting reader reads the end of the file and a waiting writer finds a reader.
template <class Work>
auto never_waiting_on(const std::filesystem::path& fifo, bool& waited, Work work) {
  auto done = std::async(std::launch::async, std::move(work));
  waited = done.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  if (!waited) return done.get();
  std::vector<int> readers;
  do {
    readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  } while (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready);
  auto answer = done.get();
  for (int reader : readers) {
    if (reader >= 0) ::close(reader);
  }
  return answer;
}

/// One commit of a fast-import stream: `files` are written (content) or deleted (nullopt);
/// `author` ("Name <email>") is the committer's unless given.
struct ImportCommit {
  std::string message;
  std::vector<std::pair<std::string, std::optional<std::string>>> files;
  std::string author = {};
};

inline std::string data_block(const std::string& bytes) { return "data " + std::to_string(bytes.size()) + "\n" + bytes + "\n"; }

/// Writes the commits onto `main` one second apart, much faster than one CLI run each.
inline void import_commits(const std::filesystem::path& root, const std::vector<ImportCommit>& commits) {
  std::string stream;
  long time = 1700000000;
  for (const auto& c : commits) {
    std::string when = " " + std::to_string(time++) + " +0000\n";
    stream += "commit refs/heads/main\n";
    if (!c.author.empty()) stream += "author " + c.author + when;
    stream += "committer Ada Writer <ada@example.org>" + when;
    stream += data_block(c.message);
    for (const auto& [path, content] : c.files) {
      stream += content ? "M 100644 inline " + path + "\n" + data_block(*content) : "D " + path + "\n";
    }
  }
  run_git(root, {"fast-import", "--quiet"}, {}, stream);
}

/// A private HOME with its own global git configuration (an identity by default), and a
/// folder `work` beneath it for repositories.
class GitSandbox {
 public:
  explicit GitSandbox(bool with_identity = true) {
    std::filesystem::create_directories(home_.path() / "empty");
    std::filesystem::create_directories(work());
    setenv("GIT_CONFIG_GLOBAL", global_config().c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                             "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL"}) {
      unsetenv(name);
    }
    // libgit2 reads no GIT_CONFIG_* variables and remembers where it found HOME: point each of
    // its configuration levels at this sandbox.
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home_.path().c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, (home_.path() / "empty").c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, (home_.path() / "empty").c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_PROGRAMDATA, (home_.path() / "empty").c_str());
    write_file(global_config(), "");
    if (with_identity) {
      git({"config", "--global", "user.name", "Ada Writer"});
      git({"config", "--global", "user.email", "ada@example.org"});
    }
    git({"config", "--global", "init.defaultBranch", "main"});
  }
  ~GitSandbox() {
    unsetenv("GIT_CONFIG_GLOBAL");
    unsetenv("GIT_CONFIG_NOSYSTEM");
    git_libgit2_shutdown();
  }

  std::filesystem::path global_config() const { return home_.path() / ".gitconfig"; }
  std::filesystem::path work() const { return home_.path() / "work"; }

  /// Runs git in the work folder.
  std::string git(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) const {
    return run_git(work(), std::move(args), env);
  }
  /// A new repository in work/`name` with one commit holding `files` (none: no commit).
  std::filesystem::path repo(const std::string& name, const std::map<std::string, std::string>& files = {}) const {
    auto dir = work() / name;
    std::filesystem::create_directories(dir);
    run_git(dir, {"init", "-q"});
    if (!files.empty()) {
      for (const auto& [path, content] : files) write_file(dir / path, content);
      run_git(dir, {"add", "-A"});
      run_git(dir, {"commit", "-q", "-m", "first"});
    }
    return dir;
  }

 private:
  TempHome home_;
};

}  // namespace sorvane::testing
