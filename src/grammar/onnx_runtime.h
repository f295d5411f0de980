// ONNX Runtime, opened from its shared library at run time through its published C interface:
// the library, its one environment, sessions and tensors, each owned by a small RAII type.
// Nothing above this file sees a raw runtime handle or status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sorvane::grammar {

namespace detail {
struct OrtTable;
}

class OnnxRuntime;

/// One tensor value handed out by the runtime (an input we built or an output of a run).
class OnnxValue {
 public:
  OnnxValue() = default;
  OnnxValue(OnnxValue&& other) noexcept;
  OnnxValue& operator=(OnnxValue&& other) noexcept;
  ~OnnxValue();

  /// The runtime's handle, for a session run; null when empty.
  void* handle() const { return value_; }

 private:
  friend class OnnxRuntime;
  friend class OnnxSession;
  OnnxValue(const OnnxRuntime* runtime, void* value) : runtime_(runtime), value_(value) {}
  const OnnxRuntime* runtime_ = nullptr;
  void* value_ = nullptr;
};

/// A float tensor's shape and values, read in place: valid while its value lives.
struct FloatTensorView {
  std::vector<std::int64_t> shape;
  std::span<const float> values;
};

/// Session settings that the caller chooses.
struct SessionSettings {
  /// The runtime's device-selection policy, set right after the options are created; a runtime
  /// that refuses it keeps its own choice.
  std::uint32_t device_policy = 5;
  /// The graph optimisation level (3: basic, extended and layout optimisations).
  int optimization_level = 3;
  int intra_op_threads = 1;
};

/// One inference session of a model file. Runs may come from one thread at a time.
class OnnxSession {
 public:
  OnnxSession(OnnxSession&& other) noexcept;
  OnnxSession& operator=(OnnxSession&& other) noexcept;
  ~OnnxSession();

  /// Runs the model with named inputs and answers the named outputs in order. The error is
  /// the runtime's message.
  Result<std::vector<OnnxValue>> run(std::span<const char* const> input_names, std::span<const OnnxValue* const> inputs,
                                     std::span<const char* const> output_names) const;

 private:
  friend class OnnxRuntime;
  OnnxSession(const OnnxRuntime* runtime, void* session) : runtime_(runtime), session_(session) {}
  const OnnxRuntime* runtime_ = nullptr;
  void* session_ = nullptr;
};

/// The loaded runtime library with its environment. Once loaded it is never unloaded: sessions
/// and values of it may be released at any later time, and the process ends through _exit.
class OnnxRuntime {
 public:
  /// The version of the interface table that is asked for.
  static constexpr std::uint32_t kApiVersion = 24;

  /// Opens the library at `library`, takes its interface table and creates (or joins) the
  /// process's environment named `environment`. The error is the cause alone: the loader's
  /// message, a missing entry point, a missing table version or the runtime's message.
  static Result<std::unique_ptr<OnnxRuntime>> load_onnx_runtime(const std::filesystem::path& library, const char* environment);

  /// The library's own version text, such as "1.31.1".
  std::string version() const;

  /// Creates a session of the model at `model` with `settings`. The error is the runtime's
  /// message.
  Result<OnnxSession> create_session(const std::filesystem::path& model, const SessionSettings& settings) const;

  /// A new int64 tensor of `shape` holding `values` (as many as the shape counts).
  Result<OnnxValue> int64_tensor(std::span<const std::int64_t> shape, std::span<const std::int64_t> values) const;
  /// A new float tensor of `shape` holding a copy of `values`.
  Result<OnnxValue> float_tensor(std::span<const std::int64_t> shape, std::span<const float> values) const;
  /// The shape and values of a float tensor; an error when `value` is no float tensor.
  Result<FloatTensorView> read_float_tensor(const OnnxValue& value) const;

  OnnxRuntime(const OnnxRuntime&) = delete;
  OnnxRuntime& operator=(const OnnxRuntime&) = delete;
  ~OnnxRuntime();

 private:
  friend class OnnxValue;
  friend class OnnxSession;
  OnnxRuntime() = default;
  Result<OnnxValue> new_tensor(std::span<const std::int64_t> shape, int element_type, std::size_t element_size,
                               const void* values, std::size_t count) const;
  /// Turns a runtime status into our error text and releases it; none for success.
  std::optional<std::string> take_error(void* status) const;

  void* library_ = nullptr;
  const detail::OrtTable* api_ = nullptr;
  const void* base_ = nullptr;
  void* env_ = nullptr;
  void* allocator_ = nullptr;
};

/// The runtime of a process: loaded by the first caller, whose result (the runtime, or the text
/// of its failure) every later caller gets, whatever library path it names.
class OnnxRuntimeOnce {
 public:
  /// Loads the library at `library` on the first call and answers the stored result. The
  /// failure text is "could not load ONNX Runtime from {path}: {cause}".
  Result<const OnnxRuntime*> get(const std::filesystem::path& library);

 private:
  std::once_flag once_;
  std::unique_ptr<OnnxRuntime> runtime_;
  std::string error_;
};

/// The runtime of this process. It stays loaded, or stays failed, until the program ends.
OnnxRuntimeOnce& process_onnx_runtime();

/// The name of the environment that every grammar session is created in.
inline constexpr const char* kGrammarEnvironment = "sorvane-grammar";

}  // namespace sorvane::grammar
