#include "main/dispatcher.h"

#include <cstring>

namespace sorvane {

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::settle(bool ok, const OrderedJson& value) const {
  if (state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(ok, value);
}

void answer(const Request& request, Reply reply) {
  if (reply) {
    request.responder.resolve(*reply);
  } else {
    request.responder.reject(reply.error());
  }
}

// ---- arguments -------------------------------------------------------------------------

std::string CommandCall::bad_arg(std::string_view key, std::string_view cause) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(request_.cmd).append("`: ").append(cause);
  return text;
}

std::string CommandCall::missing_state(std::string_view key) const {
  std::string text = "state `";
  text.append(key).append("` is not available for command `").append(request_.cmd).append("`");
  return text;
}

Result<PublishPlatform> CommandCall::platform(std::string_view key) const {
  static constexpr std::string_view kNames[] = {"medium", "wordpress", "ghost"};
  static constexpr PublishPlatform kPlatforms[] = {PublishPlatform::Medium, PublishPlatform::WordPress,
                                                   PublishPlatform::Ghost};
  return kPlatforms[TRY(argument(key, args_.choice(key, kNames)))];
}

Result<const WindowRef*> CommandCall::window() const {
  if (request_.window) return &*request_.window;
  return fail("command " + request_.cmd + " was not called from a window with a web view");
}

// ---- the table -------------------------------------------------------------------------

CommandTable::CommandTable(std::span<const std::span<const CommandSpec>> groups) {
  for (auto group : groups) {
    for (const CommandSpec& spec : group) {
      if (spec.name.size() > kMaxName) continue;
      buckets_[spec.name.size()].push_back(&spec);
      ++count_;
    }
  }
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  if (name.size() > kMaxName) return nullptr;
  for (const CommandSpec* spec : buckets_[name.size()]) {
    if (std::memcmp(spec->name.data(), name.data(), name.size()) == 0) return spec;
  }
  return nullptr;
}

// ---- running ---------------------------------------------------------------------------

namespace {
Reply run_guarded(CommandHandler handler, CommandCall& call) {
  try {
    return handler(call);
  } catch (...) {
    return reject_text(describe_exception(std::current_exception()));
  }
}
}  // namespace

bool Dispatcher::invoke(Request request) {
  const CommandSpec* spec = table_.find(request.cmd);
  if (!spec) return false;
  // A task outlives this call and may outlive the dispatcher too (the shell builds one per
  // request): it takes what it needs by value, never `this`. The registry, the application
  // context and the runtime live for the whole program.
  StateRegistry& registry = registry_;
  AppContext& app = app_;
  TaskRuntime& runtime = runtime_;
  if (spec->on_arrival != nullptr && spec->mode != CommandMode::Sync && spec->mode != CommandMode::Inline) {
    CommandCall call(request, registry, app);
    Reply arrived = run_guarded(spec->on_arrival, call);
    if (!arrived) {
      answer(request, std::move(arrived));
      return true;
    }
  }
  switch (spec->mode) {
    case CommandMode::Sync:
    case CommandMode::Inline: {
      CommandCall call(request, registry, app);
      answer(request, run_guarded(spec->handler, call));
      break;
    }
    case CommandMode::Task:
      runtime.spawn([&registry, &app, spec, request = std::move(request)]() mutable {
        CommandCall call(request, registry, app);
        answer(request, run_guarded(spec->handler, call));
      });
      break;
    case CommandMode::TaskPool:
      runtime.spawn([&registry, &app, &runtime, spec, request = std::move(request)]() mutable {
        auto reply = runtime.run_blocking([&] {
          CommandCall call(request, registry, app);
          return spec->handler(call);
        });
        // An exception escaping the job arrives as its text.
        answer(request, reply ? std::move(reply).value() : reject_text(reply.error()));
      });
      break;
  }
  return true;
}

}  // namespace sorvane
