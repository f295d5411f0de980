// The road every request travels: queued onto the command thread, dispatched by name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/task_runtime.h"
#include "main/dispatcher.h"

namespace sorvane {

/// The refusal of a name that is no command: "Command {} not found", the name cut to a short
/// excerpt.
std::string command_not_found(std::string_view name);

/// Runs the dispatcher on one serial command thread, so quick commands are answered one at a
/// time in arrival order without ever stalling the window's event loop.
class CommandBridge {
 public:
  explicit CommandBridge(Dispatcher& dispatcher)
      : invoke_([&dispatcher](Request request) { return dispatcher.invoke(std::move(request)); }) {}
  /// The same over any handler that answers whether the name was a command (the shell passes
  /// the handler the application was assembled with).
  explicit CommandBridge(std::function<bool(Request)> invoke) : invoke_(std::move(invoke)) {}

  /// Queues the request. An unknown name is rejected with "Command {} not found".
  void submit(Request request);

 private:
  std::function<bool(Request)> invoke_;
  SerialQueue queue_;
};

}  // namespace sorvane
