#include "grammar/model_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/capability_fs.h"
#include "base/hex.h"
#include "base/http_client.h"
#include "base/http_status.h"
#include "base/owned.h"

namespace sorvane::grammar {
namespace {

constexpr std::size_t kHashReadBytes = 8192;
constexpr int kMaxRedirects = 5;

// A running SHA-256 over OpenSSL's digest interface.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  void update(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }
  /// The digest as 64 lower-case hexadecimal characters.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      out += kLowerHexDigits[digest[i] >> 4];
      out += kLowerHexDigits[digest[i] & 0xF];
    }
    return out;
  }

 private:
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> context_;
};

// Clears the download flag on every way out.
class FlagRelease {
 public:
  explicit FlagRelease(std::atomic<bool>& flag) : flag_(flag) {}
  ~FlagRelease() { release(); }
  /// Clears the flag now, once: after this a new download may own it, and nothing here touches it again.
  void release() {
    if (armed_) flag_.store(false);
    armed_ = false;
  }
  FlagRelease(const FlagRelease&) = delete;
  FlagRelease& operator=(const FlagRelease&) = delete;

 private:
  std::atomic<bool>& flag_;
  bool armed_ = true;
};

// The temporary name of a file: its last extension replaced by "part".
std::string part_name(const std::string& name) {
  auto dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".part";
}

AppError http_error(const std::string& name, const std::string& cause) {
  return AppError::http("download " + name + ": " + cause);
}

// One download in progress.
struct Download {
  const GrammarRelease& release;
  int dir;
  http::Client& client;
  const DownloadProgress& progress;
  std::uint64_t total = 0;
  std::uint64_t received = 0;

  void report(std::uint64_t value) const {
    if (progress) progress(value, total);
  }

  // Whether the file already in place has the expected size and digest. A link or anything but
  // a regular file is never reused: the download replaces it.
  Result<bool, AppError> reusable(const GrammarFile& file) const {
    auto info = fs::stat_beneath(dir, file.name, fs::Follow::No);
    if (!info || !S_ISREG(info->st_mode) || static_cast<std::uint64_t>(info->st_size) != file.size) return false;
    auto opened = fs::open_file_beneath(dir, file.name, fs::FileAccess::Read);
    if (!opened) return fail(grammar_step_error("read the model", opened.error().message()));
    Sha256 hash;
    char buffer[kHashReadBytes];
    for (;;) {
      ssize_t n = ::read(opened->get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(grammar_step_error("read the model", std::generic_category().message(errno)));
      if (n == 0) break;
      hash.update(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return hash.hex() == file.sha256;
  }

  Result<void, AppError> install(const GrammarFile& file) {
    auto reuse = TRY(reusable(file));
    if (reuse) {
      received += file.size;
      report(received);
      return {};
    }

    auto request = http::Request::make(http::Method::Get, release.base_url + "/" + file.name);
    if (!request) return fail(http_error(file.name, request.error()));

    // A leftover of an interrupted download, or anything planted under the temporary name, goes
    // first; the new file is then created only where nothing stands.
    const std::string part = part_name(file.name);
    ::unlinkat(dir, part.c_str(), 0);
    std::optional<OwnedFd> temp;
    std::optional<AppError> failure;
    std::uint64_t file_bytes = 0, last_reported = 0;
    Sha256 hash;

    auto on_head = [&](const http::ResponseHead& head) {
      if (head.status >= 400 && head.status <= 599) {
        failure = http_error(file.name, "the server answered " + http::status_with_reason(head.status));
        return false;
      }
      auto created = fs::open_file_beneath(dir, part, fs::FileAccess::CreateNew, 0644);
      if (!created) {
        failure = grammar_step_error("write the download", created.error().message());
        return false;
      }
      temp = std::move(*created);
      return true;
    };
    auto on_chunk = [&](std::string_view chunk) {
      file_bytes += chunk.size();
      if (file_bytes > file.size) {
        failure = AppError::grammar(file.name + " is larger than expected");
        return false;
      }
      hash.update(chunk);
      if (auto written = fs::write_all(temp->get(), chunk); !written) {
        failure = grammar_step_error("write the download", written.error().message());
        return false;
      }
      if (file_bytes - last_reported >= kProgressStep) {
        last_reported = file_bytes;
        report(received + file_bytes);
      }
      return true;
    };
    auto streamed = client.stream(*request, on_head, on_chunk);
    if (!failure && !streamed) failure = http_error(file.name, streamed.error());
    if (!failure && !temp) failure = http_error(file.name, "the server sent no file");
    if (!failure) {
      if (auto flushed = fs::sync(temp->get()); !flushed) {
        failure = grammar_step_error("write the download", flushed.error().message());
      }
    }
    if (!failure) {
      std::string digest = hash.hex();
      if (file_bytes != file.size || digest != file.sha256) {
        failure = AppError::grammar(file.name + " failed verification (got " + std::to_string(file_bytes) +
                                    " bytes, sha256 " + digest + "); nothing was installed -- try again");
      }
    }
    temp.reset();
    if (failure) {
      ::unlinkat(dir, part.c_str(), 0);
      return fail(std::move(*failure));
    }

    report(received + file_bytes);
    if (auto renamed = fs::rename_entry(dir, part, dir, file.name, fs::RenameMode::Replace); !renamed) {
      return fail(grammar_step_error("install the download", renamed.error().message()));
    }
    if (auto flushed = fs::sync(dir); !flushed) {
      return fail(grammar_step_error("install the download", flushed.error().message()));
    }
    received += file.size;
    return {};
  }
};

// Deletes what is neither a file of the release nor version.txt: leftover temporary files and
// files of older releases. Folders and links stay. Every failure here is ignored.
void tidy_folder(int dir, const GrammarRelease& release) {
  auto listing = fs::list_directory(dir, fs::ListDetail::Kind);
  if (!listing) return;
  for (const auto& entry : *listing) {
    if (entry.kind == fs::EntryKind::Directory || entry.kind == fs::EntryKind::Symlink) continue;
    if (entry.name == kVersionFile) continue;
    bool ours = false;
    for (const auto& file : release.grammar_files) ours = ours || entry.name == file.name;
    if (!ours) ::unlinkat(dir, entry.name.c_str(), 0);
  }
}

std::string folder_cause(const std::filesystem::path& folder, const fs::SysError& error) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return "the model folder is a symbolic link";
  return error.message();
}

}  // namespace

Result<GrammarStatus, AppError> grammar_download(GrammarState& state, const DownloadProgress& progress) {
  const GrammarRelease& release = state.release();
  if (release.grammar_files.empty()) {
    return fail(AppError::grammar("the grammar checker isn't available on this computer (ONNX Runtime has no build for it)"));
  }
  const std::filesystem::path* folder = state.model_path();
  if (!folder) return fail(AppError::grammar(std::get<std::string>(state.model_dir())));
  // Installing files that cannot be checked would run whatever the server sent.
  if (!release.verifiable()) {
    return fail(AppError::grammar("this build of Sorvane has no checksums for the grammar model, so it is not downloaded"));
  }
  if (state.downloading().exchange(true)) return fail(AppError::grammar("a download is already running"));
  FlagRelease clear_flag(state.downloading());

  std::error_code made;
  std::filesystem::create_directories(*folder, made);
  if (made) return fail(grammar_step_error("create the model folder", made.message()));
  auto dir = fs::open_directory(*folder);
  if (!dir) return fail(grammar_step_error("create the model folder", folder_cause(*folder, dir.error())));

  ::unlinkat(dir->get(), std::string(kVersionFile).c_str(), 0);

  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(30);
  options.idle_timeout = release.idle_limit;
  options.redirects = http::RedirectPolicy::Follow;
  options.max_redirects = kMaxRedirects;
  options.security = http::TransportSecurity::HttpsOnly;
  options.ca_bundle = release.ca_bundle;
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(AppError::http(client.error()));

  Download download{release, dir->get(), *client, progress, release.total_bytes()};
  for (const auto& file : release.grammar_files) {
    TRY(download.install(file));
  }

  if (auto written = fs::replace_file_atomically(dir->get(), kVersionFile, release.model_tag, 0644); !written) {
    return fail(grammar_step_error("record the model version", written.error().error.message()));
  }
  tidy_folder(dir->get(), release);
  clear_flag.release();
  return grammar_model_status(state);
}

}  // namespace sorvane::grammar
