#include "main/command_bridge.h"

#include "base/quoted_input.h"

namespace sorvane {

std::string command_not_found(std::string_view name) { return "Command " + input_excerpt(name) + " not found"; }

void CommandBridge::submit(Request request) {
  queue_.post([this, request = std::move(request)]() mutable {
    Responder responder = request.responder;
    std::string name = request.cmd;
    if (!invoke_(std::move(request))) {
      responder.reject(OrderedJson(command_not_found(name)));
    }
  });
}

}  // namespace sorvane
