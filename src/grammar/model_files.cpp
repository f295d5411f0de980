#include "grammar/model_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/capability_fs.h"
#include "base/utf8.h"

namespace sorvane::grammar {
namespace {

// The model tag is short: a larger version.txt is not one, and is never read whole.
constexpr std::size_t kVersionReadLimit = 4096;

// version.txt as UTF-8 text; none when it cannot be read, is not UTF-8 or is too large to be a tag.
std::optional<std::string> read_version(const std::filesystem::path& folder) {
  // grammar_status answers on the command thread: a FIFO or a device here is refused, never waited on.
  auto text = fs::read_regular_file(folder / kVersionFile, fs::Follow::Yes, kVersionReadLimit);
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace

OrderedJson to_json(const GrammarStatus& status) {
  OrderedJson out = OrderedJson::object();
  out["supported"] = status.supported;
  out["installed"] = status.installed;
  out["downloading"] = status.downloading;
  out["downloadBytes"] = status.download_bytes;
  out["updateAvailable"] = status.update_available;
  out["missingBytes"] = status.missing_bytes;
  out["modelSourceConfigured"] = status.model_source_configured;
  out["modelFilesPresent"] = status.model_files_present;
  return out;
}

AppError grammar_step_error(std::string_view step, std::string_view cause) {
  return AppError::grammar("could not " + std::string(step) + ": " + std::string(cause));
}

bool grammar_model_installed(const std::filesystem::path& folder, const GrammarRelease& release) {
  // Files this build cannot check are never loaded (grammar_engine.cpp), so they make no
  // installation either: the status and the checker say the same.
  if (!release.verifiable()) return false;
  auto version = read_version(folder);
  if (std::string(utf8::trim(version.value_or(""))) != release.model_tag) return false;
  for (const auto& file : release.grammar_files) {
    struct stat info {};
    if (::stat((folder / file.name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  }
  return true;
}

GrammarStatus grammar_model_status(GrammarState& state) {
  const GrammarRelease& release = state.release();
  const std::filesystem::path* folder = state.model_path();
  GrammarStatus status;
  status.supported = !release.grammar_files.empty();
  status.installed = folder && grammar_model_installed(*folder, release);
  status.downloading = state.downloading().load();
  status.download_bytes = release.total_bytes();
  status.model_source_configured = release.verifiable();
  if (folder && !status.installed) {
    if (auto version = read_version(*folder)) status.update_available = utf8::trim(*version) != release.model_tag;
  }
  if (folder) {
    struct stat entry {};
    status.model_files_present = ::lstat((*folder / kVersionFile).c_str(), &entry) == 0;
    for (const auto& file : release.grammar_files) {
      status.model_files_present = status.model_files_present || ::lstat((*folder / file.name).c_str(), &entry) == 0;
    }
  }
  for (const auto& file : release.grammar_files) {
    bool missing = true;
    if (folder) {
      // Links are followed for the size, but a link itself is never taken for a model file.
      struct stat link {}, info {};
      auto path = *folder / file.name;
      if (::lstat(path.c_str(), &link) == 0 && !S_ISLNK(link.st_mode) && ::stat(path.c_str(), &info) == 0) {
        missing = S_ISDIR(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != file.size;
      }
    }
    if (missing) status.missing_bytes += file.size;
  }
  return status;
}

Result<GrammarStatus, AppError> grammar_remove(GrammarState& state) {
  {
    auto locked = state.engine().lock();
    if (locked.poisoned) return fail(grammar_engine_crashed());
    // Releasing the engine closes both sessions and the tokenizer before the files go.
    locked.guard->reset();
  }
  const std::filesystem::path* folder = state.model_path();
  if (!folder) return fail(AppError::grammar(std::get<std::string>(state.model_dir())));
  std::error_code error;
  std::filesystem::remove_all(*folder, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return fail(AppError::grammar("could not remove the grammar model from " + folder->string() + ": " +
                                  error.message() + " (if Sorvane has used it this session, quit and try again)"));
  }
  return grammar_model_status(state);
}

}  // namespace sorvane::grammar
