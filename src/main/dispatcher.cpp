#include "main/dispatcher.h"

#include <cmath>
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

Result<const Json*> CommandCall::required(std::string_view key) const {
  if (request_.args.is_object()) {
    auto it = request_.args.find(key);
    if (it != request_.args.end()) return &*it;
  }
  std::string cause = "command ";
  cause.append(request_.cmd).append(" missing required key ").append(key);
  return fail(bad_arg(key, cause));
}

namespace {
std::string expected(const Json& value, std::string_view what) {
  std::string cause = "invalid type: ";
  cause.append(describe_json_kind(value)).append(", expected ").append(what);
  return cause;
}
const Json* optional_value(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}
}  // namespace

Result<std::string> CommandCall::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.failure();
  if (!(*value)->is_string()) return fail(bad_arg(key, expected(**value, "a string")));
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> CommandCall::optional_text(std::string_view key) const {
  const Json* value = optional_value(request_.args, key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return fail(bad_arg(key, expected(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> CommandCall::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.failure();
  if (!(*value)->is_boolean()) return fail(bad_arg(key, expected(**value, "a boolean")));
  return (*value)->get<bool>();
}

Result<double> CommandCall::number(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.failure();
  if (!(*value)->is_number()) return fail(bad_arg(key, expected(**value, "a number")));
  return (*value)->get<double>();
}

Result<std::uint64_t> CommandCall::whole_number(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.failure();
  const Json& v = **value;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return fail(bad_arg(key, "invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                                 "`, expected a non-negative whole number"));
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The page's numbers are all doubles; 300.0 is as whole as 300.
    if (std::isfinite(d) && d >= 0 && d <= 18446744073709549568.0 && std::floor(d) == d) {
      return static_cast<std::uint64_t>(d);
    }
    return fail(bad_arg(key, "invalid value: floating point `" + v.dump() +
                                 "`, expected a non-negative whole number"));
  }
  return fail(bad_arg(key, expected(v, "a non-negative whole number")));
}

Result<std::vector<std::string>> CommandCall::text_list(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.failure();
  const Json& v = **value;
  if (!v.is_array()) return fail(bad_arg(key, expected(v, "a list of strings")));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return fail(bad_arg(key, expected(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<PublishPlatform> CommandCall::platform(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.failure();
  const Json& v = **value;
  if (!v.is_string()) return fail(bad_arg(key, expected(v, "one of `medium`, `wordpress`, `ghost`")));
  const auto& s = v.get_ref<const std::string&>();
  if (s == "medium") return PublishPlatform::Medium;
  if (s == "wordpress") return PublishPlatform::WordPress;
  if (s == "ghost") return PublishPlatform::Ghost;
  return fail(bad_arg(key, "unknown variant `" + s + "`, expected one of `medium`, `wordpress`, `ghost`"));
}

Result<const Json*> CommandCall::record(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.failure();
  if (!(*value)->is_object()) return fail(bad_arg(key, expected(**value, "an object")));
  return *value;
}

Result<const Json*> CommandCall::optional_record(std::string_view key) const {
  const Json* value = optional_value(request_.args, key);
  if (value && !value->is_object()) return fail(bad_arg(key, expected(*value, "an object")));
  return value;
}

Result<std::optional<std::uint64_t>> CommandCall::optional_whole_number(std::string_view key) const {
  if (!optional_value(request_.args, key)) return std::optional<std::uint64_t>();
  auto value = whole_number(key);
  if (!value) return value.failure();
  return std::optional<std::uint64_t>(*value);
}

const Json* CommandCall::optional_raw(std::string_view key) const { return optional_value(request_.args, key); }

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
Reply run_guarded(const CommandSpec& spec, CommandCall& call) {
  try {
    return spec.handler(call);
  } catch (...) {
    return reject_text(describe_exception(std::current_exception()));
  }
}
}  // namespace

bool Dispatcher::invoke(Request request) {
  const CommandSpec* spec = table_.find(request.cmd);
  if (!spec) return false;
  switch (spec->mode) {
    case CommandMode::Sync:
    case CommandMode::Inline: {
      CommandCall call(request, registry_, app_);
      answer(request, run_guarded(*spec, call));
      break;
    }
    case CommandMode::Task:
      runtime_.spawn([this, spec, request = std::move(request)]() mutable {
        CommandCall call(request, registry_, app_);
        answer(request, run_guarded(*spec, call));
      });
      break;
    case CommandMode::TaskPool:
      runtime_.spawn([this, spec, request = std::move(request)]() mutable {
        auto reply = runtime_.run_blocking([&] {
          CommandCall call(request, registry_, app_);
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
