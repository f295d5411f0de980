#include "main/dispatcher.h"

#include <cstring>

#include "base/quoted_input.h"
#include "base/json_record.h"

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

// ---- argument readers ------------------------------------------------------------------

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

std::string CommandCall::repeated(std::string_view key) const {
  return bad_arg(key, "duplicate field `" + std::string(key) + "`");
}

Result<const Json*> CommandCall::required(std::string_view key) const {
  if (request_.args.is_object()) {
    auto it = request_.args.find(key);
    if (it != request_.args.end()) {
      if (is_repeated_key_marker(*it)) return fail(repeated(key));
      return &*it;
    }
  }
  std::string cause = "command ";
  cause.append(request_.cmd).append(" missing required key ").append(key);
  return fail(bad_arg(key, cause));
}

Result<const Json*> CommandCall::optional(std::string_view key) const {
  if (!request_.args.is_object()) return nullptr;
  auto it = request_.args.find(key);
  if (it == request_.args.end() || it->is_null()) return nullptr;
  if (is_repeated_key_marker(*it)) return fail(repeated(key));
  return &*it;
}

Result<std::string> CommandCall::text(std::string_view key) const {
  auto value = TRY(required(key));
  if (!value->is_string()) return fail(bad_arg(key, json_kind_mismatch(*value, "a string")));
  return value->get<std::string>();
}

Result<std::optional<std::string>> CommandCall::optional_text(std::string_view key) const {
  auto value = TRY(optional(key));
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return fail(bad_arg(key, json_kind_mismatch(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> CommandCall::boolean(std::string_view key) const {
  auto value = TRY(required(key));
  if (!value->is_boolean()) return fail(bad_arg(key, json_kind_mismatch(*value, "a boolean")));
  return value->get<bool>();
}

Result<double> CommandCall::number(std::string_view key) const {
  auto value = TRY(required(key));
  if (!value->is_number()) return fail(bad_arg(key, json_kind_mismatch(*value, "a number")));
  return value->get<double>();
}

Result<std::uint64_t> CommandCall::whole_number(std::string_view key) const {
  auto value = TRY(required(key));
  // The page's numbers are all doubles; 300.0 is as whole as 300.
  auto whole = read_whole_number(*value, WholeValuedFractions::Accept);
  if (!whole) return fail(bad_arg(key, whole.error()));
  return *whole;
}

Result<std::vector<std::string>> CommandCall::text_list(std::string_view key) const {
  auto value = TRY(required(key));
  const Json& v = *value;
  if (!v.is_array()) return fail(bad_arg(key, json_kind_mismatch(v, "a list of strings")));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return fail(bad_arg(key, json_kind_mismatch(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<PublishPlatform> CommandCall::platform(std::string_view key) const {
  auto value = TRY(required(key));
  const Json& v = *value;
  if (!v.is_string()) return fail(bad_arg(key, json_kind_mismatch(v, "one of `medium`, `wordpress`, `ghost`")));
  const auto& s = v.get_ref<const std::string&>();
  if (s == "medium") return PublishPlatform::Medium;
  if (s == "wordpress") return PublishPlatform::WordPress;
  if (s == "ghost") return PublishPlatform::Ghost;
  return fail(bad_arg(key, "unknown variant " + quoted_input(s, '`') + ", expected one of `medium`, `wordpress`, `ghost`"));
}

Result<const Json*> CommandCall::record(std::string_view key) const {
  auto value = TRY(required(key));
  if (!value->is_object()) return fail(bad_arg(key, json_kind_mismatch(*value, "an object")));
  return value;
}

Result<const Json*> CommandCall::optional_record(std::string_view key) const {
  auto value = TRY(optional(key));
  if (value && !value->is_object()) return fail(bad_arg(key, json_kind_mismatch(*value, "an object")));
  return value;
}

Result<std::optional<std::uint64_t>> CommandCall::optional_whole_number(std::string_view key) const {
  auto value = TRY(optional(key));
  if (!value) return std::optional<std::uint64_t>();
  auto whole = TRY(whole_number(key));
  return std::optional<std::uint64_t>(whole);
}

Result<bool> CommandCall::optional_boolean(std::string_view key) const {
  auto value = TRY(optional(key));
  if (!value) return false;
  return boolean(key);
}

Result<const Json*> CommandCall::optional_raw(std::string_view key) const { return optional(key); }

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
