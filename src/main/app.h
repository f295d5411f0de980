// Start-up: assembling the application on the desktop shell and the one-time setup step.
#pragma once

#include <functional>

#include "base/data_dirs.h"
#include "main/app_context.h"
#include "main/config.h"
#include "main/dispatcher.h"
#include "main/state_registry.h"

namespace sorvane {

/// The two platform plugins the page relies on.
enum class ShellPlugin {
  /// Turns window.alert and window.confirm into native message boxes.
  Dialog,
  /// Hands clicked external links (new-window target, or Ctrl/Shift) to the system.
  Opener,
};

/// The desktop shell the application is assembled on (GTK and WebKit in src/shell; tests use
/// a fake). It owns the window, the event loop and the page's message channel.
class Shell {
 public:
  using InvokeHandler = bool (*)(Request request, AppContext& app, StateRegistry& registry);
  using SetupStep = void (*)(AppContext& app, StateRegistry& registry);

  virtual ~Shell() = default;
  virtual void add_plugin(ShellPlugin plugin) = 0;
  virtual StateRegistry& registry() = 0;
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  virtual void set_setup(SetupStep setup) = 0;
  /// Creates the window and runs the event loop; runs setup once when the loop starts, before
  /// the first command. Returns when the window is gone.
  virtual Status run(const AppConfig& config) = 0;
};

/// The command handler the shell calls for each request (on the command thread).
bool invoke_handler(Request request, AppContext& app, StateRegistry& registry);

/// Registers the services whose state lives in the data folder. Always succeeds: a folder
/// that cannot be resolved is held as an error by each service.
void setup_app_state(AppContext& app, StateRegistry& registry);

/// Assembles the application on `shell` and runs it; does not return while the window lives.
int app_main(Shell& shell);

}  // namespace sorvane
