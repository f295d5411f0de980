// The git commands of the open folder: status, author, init, commit, history, file versions
// and discard. Each runs as one job on the blocking pool (the dispatcher's task+pool mode);
// the job opens the repository anew and releases everything before it answers.
#include <mutex>

#include "git/commit.h"
#include "git/git_records.h"
#include "git/git_texts.h"
#include "git/history.h"
#include "git/repository.h"
#include "git/status.h"
#include "library/workspace.h"
#include "library/workspace_state.h"
#include "main/command_groups.h"
#include "main/commands/git_arguments.h"

namespace sorvane {
namespace {

using library::WorkspaceState;

Reply git_status(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto root = library::workspace_root(*state);
  if (!root) return git::to_json(git::GitStatus{});
  return git::to_json(TRY(git::status_of(*root)));
}

Reply git_init(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto root = TRY(library::workspace_root(*state));
  TRY(git::init(root));
  // The folder open now, which may no longer be the one just initialised.
  auto locked = state->current().lock_ignoring_poison();
  const auto& current = *locked;
  if (!current) return reject_text(std::string(git::kNoFolderOpen));
  return library::to_json(library::describe_workspace(current->root, current->dir.get()));
}

Reply git_author(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto root = library::workspace_root(*state);
  auto author = git::author(root ? std::optional(*root) : std::nullopt);
  return author ? git::to_json(*author) : OrderedJson(nullptr);
}

Reply git_commit(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto message = TRY(call.text("message"));
  auto paths = TRY(call.text_list("paths"));
  auto author = TRY(read_author(call));
  auto root = TRY(library::workspace_root(*state));
  return OrderedJson(TRY(git::commit(root, message, paths, author)));
}

Reply git_log(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto path = TRY(call.optional_text("path"));
  auto limit = TRY(call.optional_whole_number("limit"));
  auto root = TRY(library::workspace_root(*state));
  OrderedJson out = OrderedJson::array();
  for (const auto& commit : TRY(git::log(root, path, limit))) out.push_back(git::to_json(commit));
  return out;
}

Reply git_file_at(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto rev = TRY(call.text("rev"));
  auto path = TRY(call.text("path"));
  auto root = TRY(library::workspace_root(*state));
  auto text = TRY(git::file_at(root, path, rev));
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

Reply git_discard(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto path = TRY(call.text("path"));
  auto root = TRY(library::workspace_root(*state));
  TRY(git::discard(root, path));
  return OrderedJson(nullptr);
}

const CommandSpec kRows[] = {
    {"git_status", CommandMode::TaskPool, &git_status},
    {"git_init", CommandMode::TaskPool, &git_init},
    {"git_author", CommandMode::TaskPool, &git_author},
    {"git_commit", CommandMode::TaskPool, &git_commit},
    {"git_log", CommandMode::TaskPool, &git_log},
    {"git_file_at", CommandMode::TaskPool, &git_file_at},
    {"git_discard", CommandMode::TaskPool, &git_discard},
};

}  // namespace

std::span<const CommandSpec> git_commands() { return kRows; }

}  // namespace sorvane
