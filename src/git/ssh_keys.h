// Which private key files SSH logins offer, and the one passphrase for them, kept in the
// credential entry "git_ssh". No answer of this file carries the passphrase.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/credential_access.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane::git {

/// The credential-store entry of the SSH key choice.
inline constexpr std::string_view kSshEntry = "git_ssh";

/// The key file the user chose (none: the default files of ~/.ssh) and the passphrase for
/// whichever key file is tried.
struct SshKey {
  std::optional<std::string> key_path;
  std::optional<std::string> passphrase;
};

/// What the page shows: the candidates and whether a key was chosen or a passphrase stored.
struct SshStatus {
  std::vector<std::string> key_files;
  bool chosen = false;
  bool has_passphrase = false;
};

OrderedJson to_json(const SshStatus& status);
/// The stored record: {"keyPath":…,"passphrase":…}, null for an absent one.
OrderedJson to_json(const SshKey& key);

/// Reads a stored record: {"keyPath":…,"passphrase":…} (unknown keys skipped, a missing one
/// null) or [keyPath, passphrase]; anything else reads as both absent.
SshKey parse_ssh_key(std::string_view text);

/// The stored choice; both absent when there is no entry or it cannot be read.
Result<SshKey> load_ssh_key(const CredentialReader& read);
/// Writes the choice, or deletes the entry when both fields are absent.
Status save_ssh_key(const CredentialStore& store, const SshKey& key);

/// The user's profile folder ($HOME, else the password database), none when unknown.
std::optional<std::filesystem::path> profile_folder();

/// The chosen file alone (whether it exists or not), else those of id_ed25519, id_ecdsa and
/// id_rsa in the profile's .ssh folder that are regular files (links followed).
std::vector<std::filesystem::path> ssh_key_candidates(const SshKey& key);

SshStatus ssh_status(const SshKey& key);

/// Whether a chosen file is the public half: its extension is exactly "pub".
bool is_public_key_name(const std::filesystem::path& path);

}  // namespace sorvane::git
