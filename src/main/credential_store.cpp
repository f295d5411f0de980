#include "main/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "base/capability_fs.h"
#include "base/data_dirs.h"
#include "base/poisonable_mutex.h"
#include "base/utf8.h"

namespace sorvane {
namespace {

PoisonableMutex<std::shared_ptr<SecretStore>> installed_store;

// A legacy file is only ever a token or a password; anything larger is not one, and is not read
// whole into memory (the store could not hold it anyway).
constexpr std::uint64_t kMaxLegacyCredentialBytes = 64 * 1024;

constexpr const char* kNotRegular = "legacy credential path is not a regular file; remove it manually and rotate the credential";

// An entry of the store, opened afresh for each operation.
struct CredentialEntry {
  std::shared_ptr<SecretStore> store;
  std::string account;
};

Result<CredentialEntry> credential_entry(std::string_view entry) {
  auto s = installed_secret_store();
  if (!s) return fail("create entry: Couldn't access platform secure storage: no credential store is available");
  return CredentialEntry{std::move(s), std::string(entry)};
}

// `closed` is what a keyring that is locked or missing answers: the one failure a writer can
// mend at once, told in words for what they were doing.
Status store_verified_credential(const CredentialEntry& entry, std::string_view text, std::string_view closed) {
  if (auto set = entry.store->set(entry.account, text); !set) {
    if (set.error() == kKeyringLockedOrMissing) return fail(std::string(closed));
    return fail("write credential to OS keyring: " + set.error());
  }
  auto back = entry.store->get(entry.account);
  if (!back) return fail("verify credential in OS keyring: " + back.error());
  if (!*back || **back != text) return fail("OS keyring verification returned a different credential");
  return {};
}

// A legacy plain file found in the legacy folder, with that folder's handle so that it is
// removed beneath the same folder it was read from.
struct LegacyCredential {
  std::string path;
  std::string text;
  OwnedFd folder;
  std::string name;
};

Result<std::optional<LegacyCredential>> load_legacy_credential(std::string_view entry) {
  // Only ever the absolute XDG folder: never a folder relative to where the program started.
  auto dir = PathResolver().config_dir();
  if (!dir) return fail("create legacy credential directory: " + dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail("create legacy credential directory: " + fs::SysError{ec.value()}.message());
  struct stat st;
  if (::lstat(dir->c_str(), &st) != 0) return fail("inspect legacy credential directory: " + fs::SysError{errno}.message());
  if (!S_ISDIR(st.st_mode)) return fail("legacy credential directory is an unsafe link or non-directory");
  auto folder = fs::open_directory(*dir);
  if (!folder) {
    if (folder.error().is(ELOOP) || folder.error().is(ENOTDIR)) {
      return fail("legacy credential directory is an unsafe link or non-directory");
    }
    return fail("inspect legacy credential directory: " + folder.error().message());
  }

  std::string name = std::string(entry) + ".secret";
  std::string path = (*dir / name).string();
  auto found = fs::stat_beneath(folder->get(), name, fs::Follow::No);
  if (!found) {
    if (found.error().is(ENOENT)) return std::optional<LegacyCredential>();
    return fail("inspect legacy credential: " + found.error().message());
  }
  if (!S_ISREG(found->st_mode)) return fail(kNotRegular);

  auto file = fs::open_beneath(folder->get(), name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file) return fail("open legacy credential for keyring migration: " + file.error().message());
  auto opened = fs::stat_fd(file->get());
  if (!opened) return fail("inspect open legacy credential: " + opened.error().message());
  if (!S_ISREG(opened->st_mode)) return fail("legacy credential changed while it was being opened");
  auto text = fs::read_all(file->get(), kMaxLegacyCredentialBytes);
  if (!text) {
    if (text.error().is(EFBIG)) {
      return fail("read legacy credential for keyring migration: the file is larger than 64 KiB, so it holds no "
                  "credential; remove it manually and rotate the credential");
    }
    return fail("read legacy credential for keyring migration: " + text.error().message());
  }
  if (!utf8::is_valid(*text)) return fail("read legacy credential for keyring migration: stream did not contain valid UTF-8");
  return std::optional<LegacyCredential>(LegacyCredential{std::move(path), std::move(*text), std::move(*folder), std::move(name)});
}

Status unlink_legacy(const LegacyCredential& legacy, const char* prefix, const char* suffix) {
  if (::unlinkat(legacy.folder.get(), legacy.name.c_str(), 0) != 0 && errno != ENOENT) {
    return fail(std::string(prefix) + fs::SysError{errno}.message() + suffix);
  }
  return {};
}

Status remove_legacy_credential_file(const LegacyCredential& legacy) {
  return unlink_legacy(legacy, "remove migrated plaintext credential: ",
                       "; rotate this credential after resolving the file error");
}

Status remove_legacy_credential(std::string_view entry) {
  auto legacy = TRY(load_legacy_credential(entry));
  if (!legacy) return {};
  return remove_legacy_credential_file(*legacy);
}

}  // namespace

void install_secret_store(std::shared_ptr<SecretStore> s) {
  *installed_store.lock_ignoring_poison() = std::move(s);
}

std::shared_ptr<SecretStore> installed_secret_store() {
  return *installed_store.lock_ignoring_poison();
}

bool secret_fits_store(std::string_view secret) {
  // UTF-16 takes two bytes per code point below U+10000 and four above; in UTF-8 those are
  // the code points of one to three bytes and of four bytes.
  std::size_t bytes = 0;
  for (unsigned char c : secret) {
    if ((c & 0xC0) == 0x80) continue;
    bytes += c >= 0xF0 ? 4 : 2;
  }
  return bytes <= kMaxSecretUtf16Bytes;
}

Result<std::optional<std::string>> read_credential(std::string_view entry) {
  auto opened = TRY(credential_entry(entry));
  auto stored = opened.store->get(opened.account);
  if (!stored) return fail("read credential from OS keyring: " + stored.error());
  if (*stored && !(*stored)->empty()) {
    TRY(remove_legacy_credential(entry));
    return std::move(*stored);
  }

  auto legacy = TRY(load_legacy_credential(entry));
  if (!legacy) return std::optional<std::string>();
  if (legacy->text.empty()) {
    TRY(unlink_legacy(*legacy, "remove empty legacy credential: ", ""));
    return std::optional<std::string>();
  }
  TRY(store_verified_credential(opened, legacy->text, kNotMovedKeyringClosed));
  TRY(remove_legacy_credential_file(*legacy));
  return std::optional<std::string>(std::move(legacy->text));
}

Status write_credential(std::string_view entry, std::string_view text) {
  auto opened = TRY(credential_entry(entry));
  TRY(store_verified_credential(opened, text, kNothingSavedKeyringClosed));
  return remove_legacy_credential(entry);
}

Status delete_credential(std::string_view entry) {
  auto opened = TRY(credential_entry(entry));
  std::optional<std::string> first;
  if (auto removed = opened.store->remove(opened.account); !removed) {
    first = "delete credential from OS keyring: " + removed.error();
  }
  auto second = remove_legacy_credential(entry);
  if (first && !second) return fail(*first + "; " + second.error());
  if (first) return fail(*first);
  return second;
}

void remove_retired_credentials() {
  auto status = delete_credential(kRetiredImageHostEntry);
  if (!status) std::fprintf(stderr, "remove retired image-host credentials: %s\n", status.error().c_str());
}

}  // namespace sorvane

namespace sorvane {

CredentialStore credential_access() { return {&read_credential, &write_credential, &delete_credential}; }

}  // namespace sorvane
