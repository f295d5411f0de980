// A real Secret Service for tests: a private D-Bus session bus with gnome-keyring unlocked on
// it, started once per test process and stopped at its end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sorvane::testing {

/// The keyring a session starts with. Locked: its login keyring exists but is locked. Missing:
/// there is no keyring to keep an entry in. In both, every prompt to unlock or create one is
/// dismissed, as when the writer cancels it (no prompter answers on the private bus).
enum class KeyringState { Unlocked, Locked, Missing };

/// Starts (once per process) a private dbus-daemon and a gnome-keyring-daemon whose keyrings
/// live in a temporary folder, and points DBUS_SESSION_BUS_ADDRESS of this process at that bus.
/// Call before the first use of the Secret Service (libsecret keeps its connection for the life
/// of the process). Everything is stopped and removed when the process exits.
class KeyringSession {
 public:
  /// Starts the session if needed, its keyring in `state` (a later call's state is not looked
  /// at); answers an empty text on success, else what went wrong.
  static std::string ensure(KeyringState state = KeyringState::Unlocked);
  /// The bus address of the running session (empty before `ensure`).
  static std::string bus_address();

  ~KeyringSession();

 private:
  KeyringSession() = default;
  std::string start(KeyringState state);
  std::filesystem::path root_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

/// Runs a program with arguments and extra environment, feeding `input` on its standard input;
/// answers its exit status and what it wrote on standard output.
struct ProgramRun {
  int status = -1;
  std::string output;
};
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input = "",
                       const std::vector<std::string>& extra_env = {});

}  // namespace sorvane::testing
