// The clone commands: the default and the picked parent folders, the clone itself with its
// progress events, and its cancel. The cancel flag and the picked parents live in GitState.
#include <mutex>

#include "base/selected_path.h"
#include "git/clone.h"
#include "git/git_state.h"
#include "git/remote_credentials.h"
#include "library/library.h"
#include "library/workspace.h"
#include "library/workspace_state.h"
#include "main/command_groups.h"
#include "main/credential_store.h"

namespace sorvane {
namespace {

using library::WorkspaceState;

// Only a folder the user picked in the "Clone into" dialog during this run is accepted as a
// parent: the page cannot make the core write a clone anywhere else but the library.
Result<std::filesystem::path> picked_parent(git::GitState& git, const std::string& parent) {
  std::string key = selected_path_key(parent);
  auto parents = git.clone_parents.lock_ignoring_poison();
  for (const auto& picked : *parents) {
    if (selected_path_key(picked.string()) == key) return std::filesystem::path(parent);
  }
  return fail(std::string(git::kChooseCloneParent));
}

// As the clone's request arrives, before its job is queued: from here on a cancel is this
// clone's, even one that comes before the job starts.
Reply git_clone_arrival(CommandCall& call) {
  auto* git = TRY(call.state<git::GitState>("git"));
  git->clone_cancel.store(false, std::memory_order_relaxed);
  return OrderedJson(nullptr);
}

Reply git_clone(CommandCall& call) {
  auto url = TRY(call.text("url"));
  auto parent_arg = TRY(call.optional_text("parent"));
  auto name = TRY(call.text("name"));
  // The page asks for this when the user wants the clone only in the recent list: the open
  // folder then never changes, so page and core never disagree about it.
  bool keep_open_folder = TRY(call.optional_boolean("keepOpenFolder"));
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto* git = TRY(call.state<git::GitState>("git"));

  std::filesystem::path parent;
  if (parent_arg) {
    parent = TRY(picked_parent(*git, *parent_arg));
  } else {
    parent = TRY(library::library_dir_path(call.app().paths()));
  }
  auto target = TRY(git::clone_target(parent, name));
  auto credentials = TRY(git::load_git_credentials(&read_credential, call.app().git_endpoints()));
  EventSink& events = call.app().events();
  TRY(git::clone_repository(credentials, url, target, git->clone_cancel, [&events](const git::CloneProgress& progress) {
    // A page that cannot hear it loses nothing.
    (void)events.emit(git::kCloneProgressEvent, git::to_json(progress));
  }));
  auto opened = TRY(keep_open_folder ? library::add_recent_workspace(*state, target.string())
                                     : library::open_workspace(*state, target.string()));
  return library::to_json(opened);
}

Reply git_clone_cancel(CommandCall& call) {
  auto* git = TRY(call.state<git::GitState>("git"));
  git->clone_cancel.store(true, std::memory_order_relaxed);
  return OrderedJson(nullptr);
}

Reply git_clone_default_parent(CommandCall& call) {
  return OrderedJson(TRY(library::library_dir_path(call.app().paths())));
}

Reply git_pick_clone_parent(CommandCall& call) {
  auto* git = TRY(call.state<git::GitState>("git"));
  auto answer = call.app().dialogs().pick_folder(git::kCloneIntoTitle);
  if (!answer) return OrderedJson(nullptr);
  auto path = TRY(resolve_selected_path(*answer));
  git->clone_parents.lock_ignoring_poison()->emplace_back(path);
  return OrderedJson(path);
}

const CommandSpec kRows[] = {
    {"git_clone_default_parent", CommandMode::Sync, &git_clone_default_parent},
    {"git_pick_clone_parent", CommandMode::Task, &git_pick_clone_parent},
    {"git_clone", CommandMode::TaskPool, &git_clone, &git_clone_arrival},
    {"git_clone_cancel", CommandMode::Sync, &git_clone_cancel},
};

}  // namespace

std::span<const CommandSpec> git_clone_commands() { return kRows; }

}  // namespace sorvane
