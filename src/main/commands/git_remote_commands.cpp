// The commands of repository links, the origin remote, pull and merge, push, host tokens and SSH keys. Tokens and
// the passphrase go from the page into the credential store and never come back: the answers
// name hosts, logins and whether a passphrase is stored.
#include "base/selected_path.h"
#include "git/conflicts.h"
#include "git/git_texts.h"
#include "git/host_tokens.h"
#include "git/origin_remote.h"
#include "git/pull.h"
#include "git/push.h"
#include "git/remote_credentials.h"
#include "git/ssh_keys.h"
#include "library/workspace.h"
#include "library/workspace_state.h"
#include "main/command_groups.h"
#include "main/commands/git_arguments.h"
#include "main/credential_store.h"

namespace sorvane {
namespace {

using library::WorkspaceState;

Reply git_check_url(CommandCall& call) {
  auto url = SORVANE_ARG(call.text("url"));
  auto link = git::describe_repo_link(url);
  if (!link) return reject_text(link.error());
  return git::to_json(*link);
}

Reply git_set_remote(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto url = SORVANE_ARG(call.text("url"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  if (auto set = git::set_remote(root, url); !set) return reject_text(set.error());
  return OrderedJson(nullptr);
}

Reply git_pull(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto author = SORVANE_ARG(read_author(call));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  auto credentials = git::load_git_credentials(&read_credential, call.app().git_endpoints());
  if (!credentials) return reject_text(credentials.error());
  auto pulled = git::pull(root, *credentials, author);
  if (!pulled) return reject_text(pulled.error());
  return git::to_json(*pulled);
}

Reply git_finish_merge(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto author = SORVANE_ARG(read_author(call));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  auto id = git::finish_merge(root, author);
  if (!id) return reject_text(id.error());
  return OrderedJson(*id);
}

Reply git_abort_merge(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  if (auto aborted = git::abort_merge(root); !aborted) return reject_text(aborted.error());
  return OrderedJson(nullptr);
}

Reply git_conflict_versions(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto path = SORVANE_ARG(call.text("path"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  auto versions = git::conflict_versions(root, path);
  if (!versions) return reject_text(versions.error());
  return git::to_json(*versions);
}

// Settles a conflict with the page's merged text, or with `side` ("ours" or "theirs") kept
// byte for byte, which is how a file that is not text is decided.
Reply git_resolve(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto path = SORVANE_ARG(call.text("path"));
  auto side = SORVANE_ARG(call.optional_text("side"));
  std::optional<git::KeptSide> kept;
  if (side) {
    kept = git::parse_kept_side(*side);
    if (!kept) return reject_text(call.bad_arg("side", "expected \"ours\" or \"theirs\""));
  }
  std::string content;
  if (!kept) content = SORVANE_ARG(call.text("content"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  auto resolved = kept ? git::resolve_with_side(root, path, *kept) : git::resolve_with_content(root, path, content);
  if (!resolved) return reject_text(resolved.error());
  return OrderedJson(nullptr);
}

Reply git_push(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  // The credentials are read before the repository is touched, even for a remote that asks
  // for no login.
  auto credentials = git::load_git_credentials(&read_credential, call.app().git_endpoints());
  if (!credentials) return reject_text(credentials.error());
  if (auto pushed = git::push(root, *credentials); !pushed) return reject_text(pushed.error());
  return OrderedJson(nullptr);
}

Reply git_accounts(CommandCall&) {
  auto accounts = git::git_accounts(&read_credential);
  if (!accounts) return reject_text(accounts.error());
  OrderedJson out = OrderedJson::array();
  for (const auto& account : *accounts) out.push_back(git::to_json(account));
  return out;
}

Reply git_account_save(CommandCall& call) {
  auto host = SORVANE_ARG(call.text("host"));
  auto token = SORVANE_ARG(call.text("token"));
  auto saved = git::save_git_account(credential_access(), host, token, call.app().git_endpoints());
  if (!saved) return reject_text(saved.error());
  return git::to_json(*saved);
}

Reply git_account_remove(CommandCall& call) {
  auto host = SORVANE_ARG(call.text("host"));
  if (auto removed = git::remove_git_account(credential_access(), host); !removed) {
    return reject_text(removed.error());
  }
  return OrderedJson(nullptr);
}

Reply ssh_status_reply(const Result<git::SshKey>& key) {
  if (!key) return reject_text(key.error());
  return git::to_json(git::ssh_status(*key));
}

// Loads the key choice, lets `change` alter it, stores it and answers the new status.
template <class Change>
Reply change_ssh_key(Change change) {
  auto key = git::load_ssh_key(&read_credential);
  if (!key) return reject_text(key.error());
  change(*key);
  if (auto saved = git::save_ssh_key(credential_access(), *key); !saved) return reject_text(saved.error());
  return git::to_json(git::ssh_status(*key));
}

Reply git_ssh_status(CommandCall&) { return ssh_status_reply(git::load_ssh_key(&read_credential)); }

Reply git_ssh_choose_key(CommandCall& call) {
  std::optional<std::string> start;
  if (auto profile = git::profile_folder()) {
    std::error_code ignored;
    if (std::filesystem::is_directory(*profile / ".ssh", ignored)) start = (*profile / ".ssh").string();
  }
  auto answer = call.app().dialogs().open_file(git::kChooseSshKeyTitle, start, {});
  if (!answer) return ssh_status_reply(git::load_ssh_key(&read_credential));
  auto path = resolve_selected_path(*answer);
  if (!path) return reject_text(path.error());
  if (git::is_public_key_name(*path)) return reject_text(std::string(git::kPublicHalf));
  return change_ssh_key([&](git::SshKey& key) { key.key_path = *path; });
}

Reply git_ssh_use_default_keys(CommandCall&) {
  return change_ssh_key([](git::SshKey& key) { key.key_path.reset(); });
}

Reply git_ssh_set_passphrase(CommandCall& call) {
  auto passphrase = SORVANE_ARG(call.text("passphrase"));
  return change_ssh_key([&](git::SshKey& key) {
    if (passphrase.empty()) key.passphrase.reset();
    else key.passphrase = passphrase;
  });
}

const CommandSpec kRows[] = {
    {"git_check_url", CommandMode::Sync, &git_check_url},
    {"git_set_remote", CommandMode::TaskPool, &git_set_remote},
    {"git_pull", CommandMode::TaskPool, &git_pull},
    {"git_finish_merge", CommandMode::TaskPool, &git_finish_merge},
    {"git_abort_merge", CommandMode::TaskPool, &git_abort_merge},
    {"git_conflict_versions", CommandMode::TaskPool, &git_conflict_versions},
    {"git_resolve", CommandMode::TaskPool, &git_resolve},
    {"git_push", CommandMode::TaskPool, &git_push},
    {"git_accounts", CommandMode::TaskPool, &git_accounts},
    {"git_account_save", CommandMode::TaskPool, &git_account_save},
    {"git_account_remove", CommandMode::TaskPool, &git_account_remove},
    {"git_ssh_status", CommandMode::TaskPool, &git_ssh_status},
    {"git_ssh_choose_key", CommandMode::TaskPool, &git_ssh_choose_key},
    {"git_ssh_use_default_keys", CommandMode::TaskPool, &git_ssh_use_default_keys},
    {"git_ssh_set_passphrase", CommandMode::TaskPool, &git_ssh_set_passphrase},
};

}  // namespace

std::span<const CommandSpec> git_remote_commands() { return kRows; }

}  // namespace sorvane
