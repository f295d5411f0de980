// Reading the fields of a tokenizer file's components: absent and null fields take the
// reference library's defaults, and a field of the wrong kind is a clear load error.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace sorvane::grammar::detail {

/// A tokenizer file that cannot be loaded; its message is the cause shown to the user.
class TokenizerLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Counts how deeply Sequence components nest while a file is built, and refuses a nesting
/// deeper than any real file has (it would otherwise exhaust the stack).
class NestingGuard {
 public:
  NestingGuard();
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

/// The "type" of a component, or an error naming `what` ("normalizer", "model", ...).
std::string component_type(const nlohmann::json& spec, const char* what);

/// The component `type` of kind `what` is not one this loader knows.
[[noreturn]] void unknown_component(const char* what, const std::string& type);

std::optional<std::string> optional_string(const nlohmann::json& spec, const char* key);
std::string required_string(const nlohmann::json& spec, const char* key, const char* what);
bool boolean_or(const nlohmann::json& spec, const char* key, bool fallback);
std::uint64_t unsigned_or(const nlohmann::json& spec, const char* key, std::uint64_t fallback);
const nlohmann::json& required_array(const nlohmann::json& spec, const char* key, const char* what);

}  // namespace sorvane::grammar::detail
