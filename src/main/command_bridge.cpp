#include "main/command_bridge.h"

namespace sorvane {

void CommandBridge::submit(Request request) {
  queue_.post([this, request = std::move(request)]() mutable {
    Responder responder = request.responder;
    std::string name = request.cmd;
    if (!invoke_(std::move(request))) {
      responder.reject(OrderedJson("Command " + name + " not found"));
    }
  });
}

}  // namespace sorvane
