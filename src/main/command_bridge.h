// The road every request travels: queued onto the command thread, dispatched by name.
#pragma once

#include "base/task_runtime.h"
#include "main/dispatcher.h"

namespace sorvane {

/// Runs the dispatcher on one serial command thread, so quick commands are answered one at a
/// time in arrival order without ever stalling the window's event loop.
class CommandBridge {
 public:
  explicit CommandBridge(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

  /// Queues the request. An unknown name is rejected with "Command {} not found".
  void submit(Request request);

 private:
  Dispatcher& dispatcher_;
  SerialQueue queue_;
};

}  // namespace sorvane
