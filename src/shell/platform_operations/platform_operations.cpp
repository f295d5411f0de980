// The table that joins the sections, and its offer to the bridge.
#include "shell/platform_operations/platform_operations.h"

#include "shell/platform_operations/operation.h"
#include "shell/platform_operations/resources.h"

namespace sorvane::shell {

namespace platform {

std::vector<Entry> table() {
  std::vector<Entry> list;
  for (auto section : {window_operations, dialog_operations, event_operations, app_operations, web_view_operations,
                       path_operations, image_operations, menu_operations, resource_operations}) {
    for (Entry& entry : section()) list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace platform

PlatformOperations::PlatformOperations(PlatformContext context)
    : context_(std::move(context)), resources_(std::make_unique<platform::Resources>()) {}

PlatformOperations::~PlatformOperations() = default;

std::shared_ptr<PlatformOperations> PlatformOperations::create(PlatformContext context) {
  return std::shared_ptr<PlatformOperations>(new PlatformOperations(std::move(context)));
}

void PlatformOperations::offer(PageBridge& bridge) {
  for (platform::Entry& entry : platform::table()) {
    if (entry.run) {
      bridge.offer(std::string(entry.name), [self = shared_from_this(), run = std::move(entry.run)](const Json& args,
                                                                                                    Responder reply) {
        run(*self, JsonRecord::options(args), std::move(reply));
      });
    } else {
      bridge.offer(std::string(entry.name), [text = unavailable_operation(entry.name, entry.refusal)](const Json&, Responder reply) {
        reply.reject(OrderedJson(text));
      });
    }
  }
}

std::string unavailable_operation(std::string_view operation, std::string_view reason) {
  std::string text(operation);
  text.append(" is not available on this desktop: ").append(reason).append(".");
  return text;
}

std::vector<std::string_view> platform_operation_names() {
  std::vector<std::string_view> names;
  for (const platform::Entry& entry : platform::table()) names.push_back(entry.name);
  return names;
}

}  // namespace sorvane::shell
