#include "grammar/model_release.h"

#include "base/capability_fs.h"
#include "base/strict_json.h"
#include "grammar/release_config.h"

namespace sorvane::grammar {
namespace {

// A release description is a few hundred bytes of JSON.
constexpr std::uint64_t kReleaseDescriptionLimit = 1024 * 1024;

bool is_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

GrammarRelease make_builtin_release() {
  GrammarRelease release;
  release.base_url = SORVANE_GRAMMAR_RELEASE_BASE;
  release.model_tag = SORVANE_GRAMMAR_MODEL_TAG;
#if defined(__linux__) && defined(__x86_64__)
  release.grammar_files = {
      {std::string(kEncoderFile), SORVANE_GRAMMAR_ENCODER_SHA256, SORVANE_GRAMMAR_ENCODER_BYTES},
      {std::string(kDecoderFile), SORVANE_GRAMMAR_DECODER_SHA256, SORVANE_GRAMMAR_DECODER_BYTES},
      {std::string(kTokenizerFile), SORVANE_GRAMMAR_TOKENIZER_SHA256, SORVANE_GRAMMAR_TOKENIZER_BYTES},
      {SORVANE_GRAMMAR_RUNTIME_FILE, SORVANE_GRAMMAR_RUNTIME_SHA256, SORVANE_GRAMMAR_RUNTIME_BYTES},
  };
#endif
  return release;
}

// A file name of the release: one plain component, so it always lands inside the model folder.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::uint64_t GrammarRelease::total_bytes() const {
  std::uint64_t total = 0;
  for (const auto& file : grammar_files) total += file.size;
  return total;
}

bool GrammarRelease::verifiable() const {
  if (grammar_files.empty()) return false;
  for (const auto& file : grammar_files) {
    if (!is_digest(file.sha256) || file.size == 0) return false;
  }
  return true;
}

const GrammarFile* GrammarRelease::runtime_file() const { return grammar_files.empty() ? nullptr : &grammar_files.back(); }

const GrammarRelease& builtin_grammar_release() {
  static const GrammarRelease release = make_builtin_release();
  return release;
}

Result<GrammarRelease> read_grammar_release(const std::filesystem::path& file) {
  auto text = fs::read_regular_file(file, fs::Follow::Yes, kReleaseDescriptionLimit);
  if (!text) return fail("could not read the release description " + file.string() + ": " + text.error().message());
  auto parsed = parse_strict_json(*text);
  if (!parsed) return fail("the release description is not JSON: " + parsed.error());
  try {
    const Json& json = *parsed;
    GrammarRelease release;
    release.base_url = json.at("baseUrl").get<std::string>();
    release.model_tag = json.at("modelTag").get<std::string>();
    for (const auto& entry : json.at("files")) {
      GrammarFile f{entry.at("name").get<std::string>(), entry.at("sha256").get<std::string>(),
                    entry.at("size").get<std::uint64_t>()};
      if (!is_plain_name(f.name)) return fail("the release description names a file outside the model folder");
      release.grammar_files.push_back(std::move(f));
    }
    if (json.contains("caBundle")) release.ca_bundle = json.at("caBundle").get<std::string>();
    if (json.contains("idleLimitMs")) {
      release.idle_limit = std::chrono::milliseconds(json.at("idleLimitMs").get<std::int64_t>());
    }
    return release;
  } catch (const std::exception& error) {
    return fail(std::string("the release description is not usable: ") + error.what());
  }
}

}  // namespace sorvane::grammar
