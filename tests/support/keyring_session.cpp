#include "support/keyring_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace sorvane::testing {
namespace {

std::mutex session_mutex;
std::unique_ptr<KeyringSession> session;  // guarded by session_mutex

std::vector<std::string> current_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra) replaced |= x.substr(0, x.find('=')) == key;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& x : extra) {
    if (x.find('=') != std::string::npos) env.push_back(x);  // "NAME" alone removes NAME
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Spawns a program whose standard input and output are pipes; answers its pid and the two
// pipe ends this process keeps.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int& in_fd, int& out_fd) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  auto env = current_environment(extra_env);
  auto env_ptrs = pointers(env);
  auto arg_ptrs = pointers(argv);
  pid_t pid = -1;
  if (posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  in_fd = in[1];
  out_fd = out[0];
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input,
                       const std::vector<std::string>& extra_env) {
  int in_fd = -1, out_fd = -1;
  ProgramRun run;
  pid_t pid = spawn(argv, extra_env, in_fd, out_fd);
  if (pid < 0) {
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
    return run;
  }
  if (!input.empty()) (void)!write(in_fd, input.data(), input.size());
  close(in_fd);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out_fd, buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
  close(out_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string KeyringSession::ensure(KeyringState state) {
  std::lock_guard lock(session_mutex);
  if (session) return {};
  std::unique_ptr<KeyringSession> fresh(new KeyringSession());
  std::string error = fresh->start(state);
  if (!error.empty()) return error;
  session = std::move(fresh);
  // Stopped at exit, after every test of the process ran.
  std::atexit([] {
    std::lock_guard lock(session_mutex);
    session.reset();
  });
  return {};
}

std::string KeyringSession::bus_address() {
  std::lock_guard lock(session_mutex);
  return session ? session->address_ : std::string();
}

std::string KeyringSession::start(KeyringState state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-keyring-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return "could not make a folder for the keyring";
  root_ = pattern;
  std::filesystem::create_directories(root_ / "home");
  std::filesystem::create_directories(root_ / "data");
  std::filesystem::create_directories(root_ / "run");
  std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);

  address_ = "unix:path=" + (root_ / "bus").string();
  int in_fd = -1, out_fd = -1;
  bus_pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_, "--print-address=1"},
                   {}, in_fd, out_fd);
  if (bus_pid_ < 0) return "could not start dbus-daemon";
  close(in_fd);
  // The daemon prints its address once it listens.
  std::string printed;
  char c;
  while (read(out_fd, &c, 1) == 1 && c != '\n') printed += c;
  close(out_fd);
  if (printed.empty()) return "dbus-daemon did not start";
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

  std::vector<std::string> env = {"HOME=" + (root_ / "home").string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
                                  "XDG_RUNTIME_DIR=" + (root_ / "run").string(), "DBUS_SESSION_BUS_ADDRESS=" + address_};
  std::vector<std::string> command = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  if (state != KeyringState::Unlocked) {
    // Prompts go to a prompter that nobody provides: each is dismissed at once, as a cancelled
    // one is, and none ever opens a window on the test's display.
    env.push_back("GNOME_KEYRING_TEST_PROMPTER=org.sorvane.test.NoPrompter");
  }
  // Without --unlock (and its password) there is no login keyring: the missing state.
  if (state != KeyringState::Missing) command.push_back("--unlock");
  keyring_pid_ = spawn(command, env, in_fd, out_fd);
  if (keyring_pid_ < 0) return "could not start gnome-keyring-daemon";
  if (state != KeyringState::Missing) (void)!write(in_fd, "sorvane-test", 12);
  close(in_fd);
  close(out_fd);

  // Ready once the Secret Service name has an owner on the bus.
  bool ready = false;
  for (int i = 0; i < 200 && !ready; ++i) {
    auto run = run_program({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"});
    ready = run.status == 0 && run.output.find("boolean true") != std::string::npos;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!ready) return "gnome-keyring-daemon did not take the Secret Service name";
  if (state == KeyringState::Locked) {
    // An item first, so that the login keyring surely exists, then the keyring locked.
    auto stored = run_program({"secret-tool", "store", "--label=sorvane-test", "purpose", "keyring-session"}, "x");
    if (stored.status != 0) return "could not store an item in the test keyring";
    auto locked = run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                               "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                               "['/org/freedesktop/secrets/collection/login']"});
    if (locked.status != 0 || locked.output.find("/org/freedesktop/secrets/collection/login") == std::string::npos) {
      return "could not lock the test keyring: " + locked.output;
    }
  }
  return {};
}

KeyringSession::~KeyringSession() {
  stop(keyring_pid_);
  stop(bus_pid_);
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

}  // namespace sorvane::testing
