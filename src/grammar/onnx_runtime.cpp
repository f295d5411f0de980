// The runtime is reached through the table of functions that its one exported entry point hands
// out. The table is a stable interface: a function keeps its slot in every later version, so
// the few functions used here are declared by their slot and signature as the runtime's public
// C interface documents them, and nothing of the runtime's own headers is needed to build.
#include "grammar/onnx_runtime.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

#include "base/capability_fs.h"

namespace sorvane::grammar {

namespace detail {

// The runtime's opaque types, seen here only as pointers.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtAllocator;
struct OrtTensorTypeAndShapeInfo;

struct OrtTable;

/// The entry point's answer: two functions, fixed for every version.
struct OrtBase {
  const OrtTable* (*get_api)(std::uint32_t version);
  const char* (*get_version_string)();
};
using GetApiBase = const OrtBase* (*)();

// The element types and levels passed as the runtime's enumerations (plain ints in its ABI).
constexpr int kElementFloat = 1;
constexpr int kElementInt64 = 7;
constexpr int kLoggingWarning = 2;

/// The slots of the table used here, with their signatures.
enum Slot : std::size_t {
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kCreateSession = 7,
  kRun = 9,
  kCreateSessionOptions = 10,
  kSetSessionGraphOptimizationLevel = 23,
  kSetIntraOpNumThreads = 24,
  kCreateTensorAsOrtValue = 48,
  kGetTensorMutableData = 51,
  kGetTensorElementType = 60,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorShapeElementCount = 64,
  kGetTensorTypeAndShape = 65,
  kGetAllocatorWithDefaultOptions = 78,
  kReleaseStatus = 93,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
  kSessionOptionsSetEpSelectionPolicy = 305,
};

using GetErrorMessageFn = const char* (*)(const OrtStatus*);
using CreateEnvFn = OrtStatus* (*)(int level, const char* log_id, OrtEnv** out);
using CreateSessionFn = OrtStatus* (*)(const OrtEnv*, const char* path, const OrtSessionOptions*, OrtSession** out);
using RunFn = OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                             const OrtValue* const* inputs, std::size_t input_count, const char* const* output_names,
                             std::size_t output_count, OrtValue** outputs);
using CreateSessionOptionsFn = OrtStatus* (*)(OrtSessionOptions** out);
using SetOptimizationLevelFn = OrtStatus* (*)(OrtSessionOptions*, int level);
using SetThreadsFn = OrtStatus* (*)(OrtSessionOptions*, int threads);
using SetEpPolicyFn = OrtStatus* (*)(OrtSessionOptions*, int policy);
using CreateTensorFn = OrtStatus* (*)(OrtAllocator*, const std::int64_t* shape, std::size_t rank, int element_type,
                                      OrtValue** out);
using GetTensorDataFn = OrtStatus* (*)(OrtValue*, void** out);
using GetElementTypeFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int* out);
using GetDimensionsCountFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
using GetDimensionsFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::int64_t* out, std::size_t count);
using GetElementCountFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
using GetTypeAndShapeFn = OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
using GetAllocatorFn = OrtStatus* (*)(OrtAllocator** out);
using ReleaseStatusFn = void (*)(OrtStatus*);
using ReleaseSessionFn = void (*)(OrtSession*);
using ReleaseValueFn = void (*)(OrtValue*);
using ReleaseTypeAndShapeFn = void (*)(OrtTensorTypeAndShapeInfo*);
using ReleaseSessionOptionsFn = void (*)(OrtSessionOptions*);

/// The function in `slot` of the table, as type F.
template <class F>
F fn(const OrtTable* table, Slot slot) {
  auto slots = reinterpret_cast<void* const*>(table);
  return reinterpret_cast<F>(slots[slot]);
}

}  // namespace detail

using namespace detail;

namespace {

OrtStatus* as_status(void* status) { return static_cast<OrtStatus*>(status); }

}  // namespace

// ---- values ----

OnnxValue::OnnxValue(OnnxValue&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr)), value_(std::exchange(other.value_, nullptr)) {}

OnnxValue& OnnxValue::operator=(OnnxValue&& other) noexcept {
  if (this != &other) {
    OnnxValue gone(std::move(*this));
    runtime_ = std::exchange(other.runtime_, nullptr);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

OnnxValue::~OnnxValue() {
  if (value_) fn<ReleaseValueFn>(runtime_->api_, kReleaseValue)(static_cast<OrtValue*>(value_));
}

// ---- sessions ----

OnnxSession::OnnxSession(OnnxSession&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr)), session_(std::exchange(other.session_, nullptr)) {}

OnnxSession& OnnxSession::operator=(OnnxSession&& other) noexcept {
  if (this != &other) {
    OnnxSession gone(std::move(*this));
    runtime_ = std::exchange(other.runtime_, nullptr);
    session_ = std::exchange(other.session_, nullptr);
  }
  return *this;
}

OnnxSession::~OnnxSession() {
  if (session_) fn<ReleaseSessionFn>(runtime_->api_, kReleaseSession)(static_cast<OrtSession*>(session_));
}

Result<std::vector<OnnxValue>> OnnxSession::run(std::span<const char* const> input_names,
                                                std::span<const OnnxValue* const> inputs,
                                                std::span<const char* const> output_names) const {
  std::vector<const OrtValue*> in;
  in.reserve(inputs.size());
  for (const OnnxValue* value : inputs) in.push_back(static_cast<const OrtValue*>(value->handle()));
  std::vector<OrtValue*> out(output_names.size(), nullptr);
  auto status = fn<RunFn>(runtime_->api_, kRun)(static_cast<OrtSession*>(session_), nullptr, input_names.data(),
                                               in.data(), in.size(), output_names.data(), out.size(), out.data());
  std::vector<OnnxValue> values;
  values.reserve(out.size());
  // Whatever the runtime handed out is owned from here, also when it reports a failure.
  for (OrtValue* value : out) values.push_back(OnnxValue(runtime_, value));
  if (auto error = runtime_->take_error(status)) return fail(std::move(*error));
  for (const auto& value : values) {
    if (!value.handle()) return fail("the model gave no value for an output");
  }
  return values;
}

// ---- the runtime ----

Result<std::unique_ptr<OnnxRuntime>> OnnxRuntime::load_onnx_runtime(const std::filesystem::path& library, const char* environment) {
  // Opening a FIFO or a device would wait for a writer forever: the file is opened without
  // blocking and checked first. The loader is given the path itself, not the descriptor's
  // name: it knows loaded libraries by name, and "/proc/self/fd/N" names another file each time.
  auto file = fs::open_regular_file(library, fs::Follow::Yes);
  if (!file) {
    if (file.error().is_not_regular_file()) return fail(library.string() + " is not a regular file");
    return fail(library.string() + ": " + file.error().message());
  }
  // The library is never closed: its threads and the environment live until the process ends.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    return fail(std::string(error ? error : "the library could not be opened"));
  }
  ::dlerror();
  auto entry = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
  if (!entry) {
    const char* error = ::dlerror();
    return fail(std::string(error ? error : "the library has no OrtGetApiBase"));
  }
  const OrtBase* base = entry();
  if (!base || !base->get_api) return fail("OrtGetApiBase gave no interface");
  const OrtTable* api = base->get_api(kApiVersion);
  if (!api) {
    std::string version = base->get_version_string ? base->get_version_string() : "";
    return fail("the library offers no interface table of version " + std::to_string(kApiVersion) +
                (version.empty() ? std::string() : " (it is release " + version + ")"));
  }
  std::unique_ptr<OnnxRuntime> runtime(new OnnxRuntime());
  runtime->library_ = handle;
  runtime->api_ = api;
  runtime->base_ = base;
  OrtEnv* env = nullptr;
  // A process has one environment: a second creation answers the first one, name and all.
  if (auto error = runtime->take_error(fn<CreateEnvFn>(api, kCreateEnv)(kLoggingWarning, environment, &env))) {
    return fail(std::move(*error));
  }
  runtime->env_ = env;
  OrtAllocator* allocator = nullptr;
  if (auto error = runtime->take_error(fn<GetAllocatorFn>(api, kGetAllocatorWithDefaultOptions)(&allocator))) {
    return fail(std::move(*error));
  }
  runtime->allocator_ = allocator;
  return runtime;
}

// The environment and the library stay for the process (see `load`).
OnnxRuntime::~OnnxRuntime() = default;

std::string OnnxRuntime::version() const {
  auto base = static_cast<const OrtBase*>(base_);
  const char* text = base->get_version_string ? base->get_version_string() : nullptr;
  return text ? text : "";
}

std::optional<std::string> OnnxRuntime::take_error(void* status) const {
  if (!status) return std::nullopt;
  const char* message = fn<GetErrorMessageFn>(api_, kGetErrorMessage)(as_status(status));
  std::string text = message && *message ? message : "the runtime reported an error without a message";
  fn<ReleaseStatusFn>(api_, kReleaseStatus)(as_status(status));
  return text;
}

Result<OnnxSession> OnnxRuntime::create_session(const std::filesystem::path& model, const SessionSettings& settings) const {
  OrtSessionOptions* options = nullptr;
  if (auto error = take_error(fn<CreateSessionOptionsFn>(api_, kCreateSessionOptions)(&options))) {
    return fail(std::move(*error));
  }
  std::unique_ptr<OrtSessionOptions, ReleaseSessionOptionsFn> owned(
      options, fn<ReleaseSessionOptionsFn>(api_, kReleaseSessionOptions));
  // A runtime without automatic device selection keeps its own placement.
  (void)take_error(fn<SetEpPolicyFn>(api_, kSessionOptionsSetEpSelectionPolicy)(
      options, static_cast<int>(settings.device_policy)));
  if (auto error = take_error(fn<SetOptimizationLevelFn>(api_, kSetSessionGraphOptimizationLevel)(
          options, settings.optimization_level))) {
    return fail(std::move(*error));
  }
  if (auto error = take_error(fn<SetThreadsFn>(api_, kSetIntraOpNumThreads)(options, settings.intra_op_threads))) {
    return fail(std::move(*error));
  }
  // The runtime opens the model by path and would wait on a FIFO: it reads the regular file
  // checked here, through its descriptor.
  auto file = fs::open_regular_file(model, fs::Follow::Yes);
  if (!file) return fail("File at `" + model.string() + "` cannot be read: " + file.error().message());
  std::string path = fs::descriptor_path(file->get());
  OrtSession* session = nullptr;
  if (auto error = take_error(fn<CreateSessionFn>(api_, kCreateSession)(static_cast<const OrtEnv*>(env_),
                                                                       path.c_str(), options, &session))) {
    return fail(std::move(*error));
  }
  return OnnxSession(this, session);
}

Result<OnnxValue> OnnxRuntime::new_tensor(std::span<const std::int64_t> shape, int element_type,
                                          std::size_t element_size, const void* values, std::size_t count) const {
  std::size_t expected = 1;
  for (std::int64_t dim : shape) {
    if (dim < 0) return fail("a tensor dimension is negative");
    expected *= static_cast<std::size_t>(dim);
  }
  if (expected != count) return fail("the tensor's shape does not match its values");
  OrtValue* value = nullptr;
  if (auto error = take_error(fn<CreateTensorFn>(api_, kCreateTensorAsOrtValue)(
          static_cast<OrtAllocator*>(allocator_), shape.data(), shape.size(), element_type, &value))) {
    return fail(std::move(*error));
  }
  OnnxValue owned(this, value);
  void* data = nullptr;
  if (auto error = take_error(fn<GetTensorDataFn>(api_, kGetTensorMutableData)(value, &data))) {
    return fail(std::move(*error));
  }
  if (count) std::memcpy(data, values, count * element_size);
  return owned;
}

Result<OnnxValue> OnnxRuntime::int64_tensor(std::span<const std::int64_t> shape,
                                            std::span<const std::int64_t> values) const {
  return new_tensor(shape, kElementInt64, sizeof(std::int64_t), values.data(), values.size());
}

Result<OnnxValue> OnnxRuntime::float_tensor(std::span<const std::int64_t> shape, std::span<const float> values) const {
  return new_tensor(shape, kElementFloat, sizeof(float), values.data(), values.size());
}

Result<FloatTensorView> OnnxRuntime::read_float_tensor(const OnnxValue& value) const {
  auto* ort_value = static_cast<OrtValue*>(value.handle());
  if (!ort_value) return fail("there is no value");
  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (auto error = take_error(fn<GetTypeAndShapeFn>(api_, kGetTensorTypeAndShape)(ort_value, &info))) {
    return fail(std::move(*error));
  }
  std::unique_ptr<OrtTensorTypeAndShapeInfo, ReleaseTypeAndShapeFn> owned(
      info, fn<ReleaseTypeAndShapeFn>(api_, kReleaseTensorTypeAndShapeInfo));
  int type = 0;
  if (auto error = take_error(fn<GetElementTypeFn>(api_, kGetTensorElementType)(info, &type))) {
    return fail(std::move(*error));
  }
  if (type != kElementFloat) return fail("the tensor does not hold 32-bit floats (element type " + std::to_string(type) + ")");
  std::size_t rank = 0;
  if (auto error = take_error(fn<GetDimensionsCountFn>(api_, kGetDimensionsCount)(info, &rank))) {
    return fail(std::move(*error));
  }
  FloatTensorView view;
  view.shape.resize(rank);
  if (auto error = take_error(fn<GetDimensionsFn>(api_, kGetDimensions)(info, view.shape.data(), rank))) {
    return fail(std::move(*error));
  }
  std::size_t count = 0;
  if (auto error = take_error(fn<GetElementCountFn>(api_, kGetTensorShapeElementCount)(info, &count))) {
    return fail(std::move(*error));
  }
  void* data = nullptr;
  if (count) {
    if (auto error = take_error(fn<GetTensorDataFn>(api_, kGetTensorMutableData)(ort_value, &data))) {
      return fail(std::move(*error));
    }
  }
  view.values = std::span<const float>(static_cast<const float*>(data), count);
  return view;
}

// ---- once per process ----

Result<const OnnxRuntime*> OnnxRuntimeOnce::get(const std::filesystem::path& library) {
  std::call_once(once_, [&] {
    auto loaded = OnnxRuntime::load_onnx_runtime(library, kGrammarEnvironment);
    if (loaded) {
      runtime_ = std::move(loaded).value();
    } else {
      error_ = "could not load ONNX Runtime from " + library.string() + ": " + loaded.error();
    }
  });
  if (!runtime_) return fail(error_);
  return static_cast<const OnnxRuntime*>(runtime_.get());
}

OnnxRuntimeOnce& process_onnx_runtime() {
  // Never destroyed: sessions may still be released while the process ends.
  static auto* once = new OnnxRuntimeOnce();
  return *once;
}

}  // namespace sorvane::grammar
