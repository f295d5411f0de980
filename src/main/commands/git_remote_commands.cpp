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
  auto url = TRY(call.text("url"));
  return git::to_json(TRY(git::describe_repo_link(url)));
}

Reply git_set_remote(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto url = TRY(call.text("url"));
  auto root = TRY(library::workspace_root(*state));
  TRY(git::set_remote(root, url));
  return OrderedJson(nullptr);
}

Reply git_pull(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto author = TRY(read_author(call));
  auto root = TRY(library::workspace_root(*state));
  auto credentials = TRY(git::load_git_credentials(&read_credential, call.app().git_endpoints()));
  return git::to_json(TRY(git::pull(root, credentials, author)));
}

Reply git_finish_merge(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto author = TRY(read_author(call));
  auto root = TRY(library::workspace_root(*state));
  return OrderedJson(TRY(git::finish_merge(root, author)));
}

Reply git_abort_merge(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto root = TRY(library::workspace_root(*state));
  TRY(git::abort_merge(root));
  return OrderedJson(nullptr);
}

Reply git_conflict_versions(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto path = TRY(call.text("path"));
  auto root = TRY(library::workspace_root(*state));
  return git::to_json(TRY(git::conflict_versions(root, path)));
}

// `side` as the page names it: "ours" or "theirs".
Result<git::KeptSide> kept_side(const std::string& side) {
  if (auto kept = git::parse_kept_side(side)) return *kept;
  return fail("expected \"ours\" or \"theirs\"");
}

// Settles a conflict with the page's merged text, or with `side` ("ours" or "theirs") kept
// byte for byte, which is how a file that is not text is decided.
Reply git_resolve(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto path = TRY(call.text("path"));
  auto side = TRY(call.optional_text("side"));
  std::optional<git::KeptSide> kept;
  if (side) kept = TRY(call.argument("side", kept_side(*side)));
  std::string content;
  if (!kept) content = TRY(call.text("content"));
  auto root = TRY(library::workspace_root(*state));
  TRY(kept ? git::resolve_with_side(root, path, *kept) : git::resolve_with_content(root, path, content));
  return OrderedJson(nullptr);
}

Reply git_push(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto root = TRY(library::workspace_root(*state));
  // The credentials are read before the repository is touched, even for a remote that asks
  // for no login.
  auto credentials = TRY(git::load_git_credentials(&read_credential, call.app().git_endpoints()));
  TRY(git::push(root, credentials));
  return OrderedJson(nullptr);
}

Reply git_accounts(CommandCall&) {
  OrderedJson out = OrderedJson::array();
  for (const auto& account : TRY(git::git_accounts(&read_credential))) out.push_back(git::to_json(account));
  return out;
}

Reply git_account_save(CommandCall& call) {
  auto host = TRY(call.text("host"));
  auto token = TRY(call.text("token"));
  return git::to_json(TRY(git::save_git_account(credential_access(), host, token, call.app().git_endpoints())));
}

Reply git_account_remove(CommandCall& call) {
  auto host = TRY(call.text("host"));
  TRY(git::remove_git_account(credential_access(), host));
  return OrderedJson(nullptr);
}

// Loads the key choice, lets `change` alter it, stores it and answers the new status.
template <class Change>
Reply change_ssh_key(Change change) {
  auto key = TRY(git::load_ssh_key(&read_credential));
  change(key);
  TRY(git::save_ssh_key(credential_access(), key));
  return git::to_json(git::ssh_status(key));
}

Reply git_ssh_status(CommandCall&) { return git::to_json(git::ssh_status(TRY(git::load_ssh_key(&read_credential)))); }

Reply git_ssh_choose_key(CommandCall& call) {
  std::optional<std::string> start;
  if (auto profile = git::profile_folder()) {
    std::error_code ignored;
    if (std::filesystem::is_directory(*profile / ".ssh", ignored)) start = (*profile / ".ssh").string();
  }
  auto answer = call.app().dialogs().open_file(git::kChooseSshKeyTitle, start, {});
  if (!answer) return git_ssh_status(call);
  auto path = TRY(resolve_selected_path(*answer));
  if (git::is_public_key_name(path)) return reject_text(std::string(git::kPublicHalf));
  return change_ssh_key([&](git::SshKey& key) { key.key_path = path; });
}

Reply git_ssh_use_default_keys(CommandCall&) {
  return change_ssh_key([](git::SshKey& key) { key.key_path.reset(); });
}

Reply git_ssh_set_passphrase(CommandCall& call) {
  auto passphrase = TRY(call.text("passphrase"));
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
