// The one dispatcher of the page's commands: name lookup, argument binding, modes and replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/app_error.h"
#include "base/json_record.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "base/task_runtime.h"
#include "main/app_context.h"
#include "main/state_registry.h"
#include "publish_transport/publish_platform.h"

namespace sorvane {

/// The window a request came from. Absent when the caller is not a window with a web view.
struct WindowRef {
  std::string label;
};

/// Settles the page's promise exactly once; later calls are ignored. Copies share the promise.
class Responder {
 public:
  /// `sink(ok, value)` delivers the settled value; it may be called from any thread.
  using Sink = std::function<void(bool ok, const OrderedJson& value)>;
  explicit Responder(Sink sink);
  void resolve(const OrderedJson& value) const { settle(true, value); }
  void reject(const OrderedJson& value) const { settle(false, value); }
  bool settled() const { return state_->done.load(); }

 private:
  struct State {
    Sink sink;
    std::atomic<bool> done{false};
  };
  void settle(bool ok, const OrderedJson& value) const;
  std::shared_ptr<State> state_;
};

/// One request as the shell delivers it.
struct Request {
  std::string cmd;
  Json args = Json::object();
  std::optional<WindowRef> window;
  Responder responder;
};

/// A command's answer: the resolved value, or the rejected value (a text for most commands,
/// the {code, details} object for the statistics commands). A text error, and an AppError,
/// become the rejected text, so that a handler hands any of them on with TRY.
class [[nodiscard]] Reply : public Result<OrderedJson, OrderedJson> {
 public:
  using Result::Result;
  /// The page sees an AppError only as its text.
  Reply(Failure<AppError> failure) : Result(Failure<OrderedJson>{OrderedJson(to_string(failure.error))}) {}
};

/// A rejected reply holding one sentence.
inline Failure<OrderedJson> reject_text(std::string text) { return {OrderedJson(std::move(text))}; }

/// What a handler reads of its request: its arguments through the shared record reader, whose
/// words name each fault, in the dispatcher's sentence "invalid args `{key}` for command
/// `{cmd}`: {cause}"; the managed state; the calling window. Handlers read in the order of the
/// command table and hand a fault on with TRY.
class CommandCall {
 public:
  CommandCall(Request& request, StateRegistry& registry, AppContext& app)
      : request_(request), args_(JsonRecord::arguments(request.args, request.cmd)), registry_(registry), app_(app) {}

  std::string_view name() const { return request_.cmd; }

  Result<std::string> text(std::string_view key) const { return argument(key, args_.text(key)); }
  /// None when absent or null.
  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    return argument(key, args_.optional_text(key));
  }
  Result<bool> boolean(std::string_view key) const { return argument(key, args_.flag(key)); }
  /// False when absent or null.
  Result<bool> optional_boolean(std::string_view key) const {
    auto flag = TRY(argument(key, args_.optional_flag(key)));
    return flag.value_or(false);
  }
  Result<double> number(std::string_view key) const { return argument(key, args_.number(key)); }
  /// None when absent or null. The page's numbers are all doubles: 300.0 is as whole as 300.
  Result<std::optional<std::uint64_t>> optional_whole_number(std::string_view key) const {
    return argument(key, args_.optional_whole_number(key, WholeValuedFractions::Accept));
  }
  Result<std::vector<std::string>> text_list(std::string_view key) const {
    return argument(key, args_.texts(key, "a list of strings"));
  }
  Result<PublishPlatform> platform(std::string_view key) const;

  /// A record argument: an object, read by `read` (a `Result<T>(const Json&)`).
  template <class Read>
  auto record(std::string_view key, Read read) const -> std::invoke_result_t<Read, const Json&> {
    const Json* value = TRY(argument(key, args_.object(key)));
    return argument(key, read(*value));
  }
  /// A record argument that may also come as the list of its values: whatever its shape, `read`
  /// reads it; absent or null, it is missing or of the wrong kind as a record is.
  template <class Read>
  auto record_or_list(std::string_view key, Read read) const -> std::invoke_result_t<Read, const Json&> {
    const Json* value = TRY(argument(key, args_.optional_value(key)));
    if (!value) value = TRY(argument(key, args_.object(key)));
    return argument(key, read(*value));
  }
  /// The same for an optional one: none when absent or null.
  template <class Read>
  auto optional_record_or_list(std::string_view key, Read read) const
      -> Result<std::optional<typename std::invoke_result_t<Read, const Json&>::value_type>> {
    using T = typename std::invoke_result_t<Read, const Json&>::value_type;
    const Json* value = TRY(argument(key, args_.optional_value(key)));
    if (!value) return std::optional<T>();
    return std::optional<T>(TRY(argument(key, read(*value))));
  }
  /// What the handler's own reader made of the argument under `key`, its fault worded as the
  /// dispatcher's.
  template <class T>
  Result<T> argument(std::string_view key, Result<T> read) const {
    if (!read) return fail(bad_arg(key, read.error()));
    return read;
  }

  /// The managed value of type T, handed over under `key`.
  template <class T>
  Result<T*> state(std::string_view key) const {
    if (T* value = registry_.get<T>()) return value;
    return fail(missing_state(key));
  }
  /// The calling window; fails when the caller is not a window with a web view.
  Result<const WindowRef*> window() const;
  AppContext& app() const { return app_; }

 private:
  std::string bad_arg(std::string_view key, std::string_view cause) const;
  std::string missing_state(std::string_view key) const;

  Request& request_;
  JsonRecord args_;
  StateRegistry& registry_;
  AppContext& app_;
};

/// How a command runs: on the command thread before the dispatcher returns (sync, and inline
/// for bodies written in the dispatcher), as a task on the asynchronous pool, or as a task
/// whose work is one job on the blocking pool.
enum class CommandMode { Sync, Inline, Task, TaskPool };

using CommandHandler = Reply (*)(CommandCall&);

/// One row of the command table.
struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandHandler handler;
  /// For a task: a quick step that runs on the command thread as the request arrives, before
  /// the task is queued, so that it comes before every quick command sent after the request
  /// (a clone clears its cancel flag here, and a cancel sent next is never lost). A rejected
  /// reply answers the request, and the task does not run.
  CommandHandler on_arrival = nullptr;
};

/// Finds commands by name without allocating: rows are bucketed by name length at
/// construction, and a lookup compares only names of the same length.
class CommandTable {
 public:
  explicit CommandTable(std::span<const std::span<const CommandSpec>> groups);
  const CommandSpec* find(std::string_view name) const;
  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kMaxName = 40;
  std::vector<const CommandSpec*> buckets_[kMaxName + 1];
  std::size_t count_ = 0;
};

/// The program's command table: every command whose handler exists.
const CommandTable& command_table();

/// Runs requests against a table with the managed state and the application context.
class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, StateRegistry& registry, AppContext& app,
             TaskRuntime& runtime = TaskRuntime::shared())
      : table_(table), registry_(registry), app_(app), runtime_(runtime) {}

  /// Handles one request: answers true when the name is a command (the responder is then
  /// settled now or when its task ends), false otherwise without looking at the arguments.
  bool invoke(Request request);

 private:
  const CommandTable& table_;
  StateRegistry& registry_;
  AppContext& app_;
  TaskRuntime& runtime_;
};

/// Delivers the reply of a handler through the request's responder.
void answer(const Request& request, Reply reply);

}  // namespace sorvane
