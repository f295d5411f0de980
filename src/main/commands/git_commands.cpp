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
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto root = library::workspace_root(*state);
  if (!root) return git::to_json(git::GitStatus{});
  auto status = git::status_of(*root);
  if (!status) return reject_text(std::move(status).error());
  return git::to_json(*status);
}

Reply git_init(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  if (auto made = git::init(root); !made) return reject_text(made.error());
  // The folder open now, which may no longer be the one just initialised.
  auto locked = state->current().lock_ignoring_poison();
  const auto& current = *locked;
  if (!current) return reject_text(std::string(git::kNoFolderOpen));
  return library::to_json(library::describe_workspace(current->root, current->dir.get()));
}

Reply git_author(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto root = library::workspace_root(*state);
  auto author = git::author(root ? std::optional(*root) : std::nullopt);
  return author ? git::to_json(*author) : OrderedJson(nullptr);
}

Reply git_commit(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto message = SORVANE_ARG(call.text("message"));
  auto paths = SORVANE_ARG(call.text_list("paths"));
  auto author = SORVANE_ARG(read_author(call));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  auto id = git::commit(root, message, paths, author);
  if (!id) return reject_text(std::move(id).error());
  return OrderedJson(*id);
}

Reply git_log(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto path = SORVANE_ARG(call.optional_text("path"));
  auto limit = SORVANE_ARG(call.optional_whole_number("limit"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  auto commits = git::log(root, path, limit);
  if (!commits) return reject_text(std::move(commits).error());
  OrderedJson out = OrderedJson::array();
  for (const auto& commit : *commits) out.push_back(git::to_json(commit));
  return out;
}

Reply git_file_at(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto rev = SORVANE_ARG(call.text("rev"));
  auto path = SORVANE_ARG(call.text("path"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  auto text = git::file_at(root, path, rev);
  if (!text) return reject_text(std::move(text).error());
  return *text ? OrderedJson(**text) : OrderedJson(nullptr);
}

Reply git_discard(CommandCall& call) {
  auto* state = SORVANE_ARG(call.state<WorkspaceState>("state"));
  auto path = SORVANE_ARG(call.text("path"));
  auto root = SORVANE_ARG(library::workspace_root(*state));
  if (auto done = git::discard(root, path); !done) return reject_text(done.error());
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
