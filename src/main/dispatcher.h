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
#include <vector>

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
/// the {code, details} object for the statistics commands).
using Reply = Result<OrderedJson, OrderedJson>;

/// A rejected reply holding one sentence.
inline Failure<OrderedJson> reject_text(std::string text) { return {OrderedJson(std::move(text))}; }


/// What a handler reads of its request. Every reader answers the dispatcher's exact error text
/// on a missing key or a wrong kind; handlers read in the order of the command table.
class CommandCall {
 public:
  CommandCall(Request& request, StateRegistry& registry, AppContext& app)
      : request_(request), registry_(registry), app_(app) {}

  std::string_view name() const { return request_.cmd; }

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  /// An optional boolean: false when absent or null.
  Result<bool> optional_boolean(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::uint64_t> whole_number(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  Result<PublishPlatform> platform(std::string_view key) const;
  /// The raw JSON of a required record argument; its reader turns it into the record and
  /// reports a mismatch through `bad_arg`.
  Result<const Json*> record(std::string_view key) const;
  /// The same for an optional record: none when absent or null.
  Result<const Json*> optional_record(std::string_view key) const;
  /// An optional whole number: none when absent or null.
  Result<std::optional<std::uint64_t>> optional_whole_number(std::string_view key) const;
  /// The raw JSON of an optional argument of any shape (a record that may also come as a
  /// list): none when absent or null. Its reader reports a mismatch through `bad_arg`.
  Result<const Json*> optional_raw(std::string_view key) const;

  /// The managed value of type T, handed over under `key`.
  template <class T>
  Result<T*> state(std::string_view key) const {
    if (T* value = registry_.get<T>()) return value;
    return fail(missing_state(key));
  }
  /// The calling window; fails when the caller is not a window with a web view.
  Result<const WindowRef*> window() const;
  AppContext& app() const { return app_; }

  /// The argument error text: "invalid args `{key}` for command `{cmd}`: {cause}".
  std::string bad_arg(std::string_view key, std::string_view cause) const;

 private:
  Result<const Json*> required(std::string_view key) const;
  Result<const Json*> optional(std::string_view key) const;
  std::string repeated(std::string_view key) const;
  std::string missing_state(std::string_view key) const;

  Request& request_;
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

/// Argument helper: returns the rejected reply when a binder failed, else the value.
#define SORVANE_ARG(expr)                                                        \
  ({                                                                             \
    auto sorvane_arg_ = (expr);                                                  \
    if (!sorvane_arg_) return ::sorvane::reject_text(std::move(sorvane_arg_).error()); \
    std::move(sorvane_arg_).value();                                             \
  })

}  // namespace sorvane
