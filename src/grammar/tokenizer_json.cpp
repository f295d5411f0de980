#include "grammar/tokenizer_json.h"

namespace sorvane::grammar::detail {

namespace {
constexpr int kMaxNesting = 32;
thread_local int nesting = 0;
}  // namespace

NestingGuard::NestingGuard() {
  if (++nesting > kMaxNesting) {
    --nesting;
    throw TokenizerLoadError("the components nest more than " + std::to_string(kMaxNesting) + " levels deep");
  }
}

NestingGuard::~NestingGuard() { --nesting; }

std::string component_type(const nlohmann::json& spec, const char* what) {
  if (!spec.is_object()) throw TokenizerLoadError(std::string("the ") + what + " is not an object");
  auto it = spec.find("type");
  if (it == spec.end() || !it->is_string()) throw TokenizerLoadError(std::string("the ") + what + " has no type");
  return it->get<std::string>();
}

void unknown_component(const char* what, const std::string& type) {
  throw TokenizerLoadError(std::string("unknown ") + what + " type \"" + type + "\"");
}

std::optional<std::string> optional_string(const nlohmann::json& spec, const char* key) {
  auto it = spec.find(key);
  if (it == spec.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw TokenizerLoadError(std::string("\"") + key + "\" is not a string");
  return it->get<std::string>();
}

std::string required_string(const nlohmann::json& spec, const char* key, const char* what) {
  auto value = optional_string(spec, key);
  if (!value) throw TokenizerLoadError(std::string("the ") + what + " has no \"" + key + "\"");
  return *value;
}

bool boolean_or(const nlohmann::json& spec, const char* key, bool fallback) {
  auto it = spec.find(key);
  if (it == spec.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw TokenizerLoadError(std::string("\"") + key + "\" is not true or false");
  return it->get<bool>();
}

std::uint64_t unsigned_or(const nlohmann::json& spec, const char* key, std::uint64_t fallback) {
  auto it = spec.find(key);
  if (it == spec.end() || it->is_null()) return fallback;
  if (!it->is_number_unsigned()) throw TokenizerLoadError(std::string("\"") + key + "\" is not a whole number");
  return it->get<std::uint64_t>();
}

const nlohmann::json& required_array(const nlohmann::json& spec, const char* key, const char* what) {
  auto it = spec.find(key);
  if (it == spec.end() || !it->is_array()) {
    throw TokenizerLoadError(std::string("the ") + what + " has no list \"" + key + "\"");
  }
  return *it;
}

}  // namespace sorvane::grammar::detail
