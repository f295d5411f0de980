#include "git/ssh_keys.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/json_record.h"
#include "base/utf8.h"
#include "git/git_texts.h"

namespace sorvane::git {

namespace {

constexpr auto kSshKeyFields = std::to_array<RecordField<SshKey>>({
    {"keyPath", &SshKey::key_path, Presence::Optional},
    {"passphrase", &SshKey::passphrase, Presence::Optional},
});

}  // namespace

OrderedJson to_json(const SshStatus& status) {
  OrderedJson out = OrderedJson::object();
  out["agent"] = nullptr;
  OrderedJson files = OrderedJson::array();
  for (const auto& file : status.key_files) files.push_back(file);
  out["keyFiles"] = std::move(files);
  out["chosen"] = status.chosen;
  out["hasPassphrase"] = status.has_passphrase;
  return out;
}

OrderedJson to_json(const SshKey& key) { return write_record(key, kSshKeyFields); }

SshKey parse_ssh_key(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return {};
  if (parsed->is_array()) {
    if (parsed->size() != kSshKeyFields.size()) return {};
    return read_record(list_as_record(*parsed, kSshKeyFields), kSshKeyFields).value_or(SshKey{});
  }
  return read_record(*parsed, kSshKeyFields).value_or(SshKey{});
}

Result<SshKey> load_ssh_key(const CredentialReader& read) {
  auto text = TRY(read(kSshEntry));
  if (!text) return SshKey{};
  return parse_ssh_key(*text);
}

Status save_ssh_key(const CredentialStore& store, const SshKey& key) {
  if (!key.key_path && !key.passphrase) return store.remove(kSshEntry);
  if (key.key_path && !utf8::is_valid(*key.key_path)) return fail(std::string(kPathNotUtf8));
  return store.write(kSshEntry, dump_json(to_json(key)));
}

std::optional<std::filesystem::path> profile_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::filesystem::path(home);
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    return std::filesystem::path(user->pw_dir);
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> ssh_key_candidates(const SshKey& key) {
  if (key.key_path) return {std::filesystem::path(*key.key_path)};
  std::vector<std::filesystem::path> out;
  auto profile = profile_folder();
  if (!profile) return out;
  for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
    auto path = *profile / ".ssh" / name;
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) out.push_back(std::move(path));
  }
  return out;
}

SshStatus ssh_status(const SshKey& key) {
  SshStatus status;
  for (const auto& path : ssh_key_candidates(key)) status.key_files.push_back(utf8::lossy(path.native()));
  status.chosen = key.key_path.has_value();
  status.has_passphrase = key.passphrase.has_value();
  return status;
}

bool is_public_key_name(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "pub";
}

}  // namespace sorvane::git
