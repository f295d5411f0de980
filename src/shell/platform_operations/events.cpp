// Events: the page's own channel, which carries what it emits to its own listeners.
#include <glib.h>

#include "shell/platform_operations/operation.h"

namespace sorvane::shell::platform {
namespace {

// The event names the channel carries: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

constexpr std::string_view kInvalidEventName =
    "Event names may hold only letters, digits, \"-\", \"/\", \":\" and \"_\".";

OrderedJson to_ordered(const Json& value) { return OrderedJson::parse(value.dump()); }

void emit_event(const PlatformContext& context, const JsonRecord& args, Responder reply, bool targeted) {
  std::string event = args.text_if("event").value_or("");
  if (!valid_event_name(event)) {
    reply.reject(OrderedJson(kInvalidEventName));
    return;
  }
  bool delivered = true;
  if (targeted) {
    // A label, or {kind, label}: only this window's page listens here.
    const Json* target = args.find("target");
    JsonRecord named = args.options_at("target");
    std::string label = target && target->is_string() ? target->get<std::string>() : named.text_if("label").value_or("");
    std::string kind = named.text_if("kind").value_or("");
    delivered = kind == "Any" || kind == "App" || label == context.window_label;
  }
  if (delivered) {
    const Json* payload = args.find("payload");
    context.events().emit(event, payload ? to_ordered(*payload) : OrderedJson(nullptr));
  }
  reply.resolve(nullptr);
}

void listen(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  if (!valid_event_name(args.text_if("event").value_or(""))) {
    reply.reject(OrderedJson(kInvalidEventName));
    return;
  }
  // The page's own listeners receive every event of the channel; the id lets it stop.
  reply.resolve(OrderedJson(platform.new_listener()));
}

}  // namespace

std::vector<Entry> event_operations() {
  return {
      does("plugin:event|emit",
           [](PlatformOperations& p, const JsonRecord& a, Responder r) { emit_event(p.context(), a, std::move(r), false); }),
      does("plugin:event|emit_to",
           [](PlatformOperations& p, const JsonRecord& a, Responder r) { emit_event(p.context(), a, std::move(r), true); }),
      does("plugin:event|listen", listen),
      does("plugin:event|unlisten", answer(nullptr)),
  };
}

}  // namespace sorvane::shell::platform
