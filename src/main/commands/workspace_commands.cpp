// Handlers of the open folder: opening and closing it, recent folders, its tree and its files.
#include <mutex>

#include "base/selected_path.h"
#include "base/utf8.h"
#include "git/trash_exclude.h"
#include "library/folder_files.h"
#include "library/library.h"
#include "library/names.h"
#include "library/tree.h"
#include "library/workspace.h"
#include "main/authorized_paths.h"
#include "main/command_groups.h"

namespace sorvane {
namespace {

using library::WorkspaceState;

Reply workspace_pick_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto answer = call.app().dialogs().pick_folder("Open folder");
  if (!answer) return OrderedJson(nullptr);
  auto path = TRY(resolve_selected_path(*answer));
  return library::to_json(TRY(library::open_workspace(*state, path)));
}

Reply workspace_open_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto path = TRY(call.text("path"));
  TRY(library::check_reopenable(*state, call.app().paths(), path));
  return library::to_json(TRY(library::open_workspace(*state, path)));
}

Reply workspace_open_library_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto path = TRY(library::library_dir_path(call.app().paths()));
  return library::to_json(TRY(library::open_workspace(*state, path)));
}

Reply workspace_current_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto current = state->current().lock_ignoring_poison();
  if (!*current) return OrderedJson(nullptr);
  return library::to_json(library::describe_workspace((*current)->root, (*current)->dir.get()));
}

Reply workspace_close_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  state->current().lock_ignoring_poison()->reset();
  return OrderedJson(nullptr);
}

Reply workspace_recent_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  OrderedJson out = OrderedJson::array();
  for (const auto& folder : library::recent_folders(*state)) {
    OrderedJson item = OrderedJson::object();
    item["path"] = folder.path;
    item["name"] = folder.name;
    item["exists"] = folder.exists;
    out.push_back(std::move(item));
  }
  return out;
}

Reply workspace_forget_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto path = TRY(call.text("path"));
  TRY(library::forget_recent_folder(*state, path));
  return OrderedJson(nullptr);
}

Reply workspace_tree_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto expanded = TRY(call.text_list("expanded"));
  return library::to_json(TRY(library::workspace_tree(*state, expanded)));
}

// Runs `body` on the open folder while holding its lock; "No folder is open" without one.
template <class Body>
Reply with_open_folder(WorkspaceState& state, Body body) {
  auto current = state.current().lock_ignoring_poison();
  if (!*current) return reject_text("No folder is open");
  return body(**current);
}

Reply workspace_read_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto path = TRY(call.text("path"));
  return with_open_folder(*state, [&](const library::Workspace& workspace) -> Reply {
    auto file = TRY(library::read_folder_file(workspace, path));
    auto registered = TRY(authorize_selected_path(*registry, file.path, file.file.get(), file.folder.get(), file.content));
    OrderedJson out = OrderedJson::object();
    out["path"] = utf8::lossy(registered);
    out["relPath"] = path;
    out["content"] = std::move(file.content);
    return out;
  });
}

// Where files the page holds open lie inside the open folder, whatever way they were picked:
// answers {root, files: [{path, relPath} or null, one per path]}, root null with no folder
// open. A file inside gets registered under the root joined with its relative path too, so
// the folder's own commands (read, rename, delete) reach it as they reach the files they read.
Reply workspace_locate_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto paths = TRY(call.text_list("paths"));
  OrderedJson out = OrderedJson::object();
  OrderedJson files = OrderedJson::array();
  auto current = state->current().lock_ignoring_poison();
  if (!*current) {
    out["root"] = nullptr;
    for (std::size_t i = 0; i < paths.size(); ++i) files.push_back(nullptr);
    out["files"] = std::move(files);
    return out;
  }
  const library::Workspace& workspace = **current;
  for (const auto& path : paths) {
    auto within = selected_file_within(*registry, path, workspace);
    std::string rel = within ? within->string() : std::string();
    // Only a place the folder's commands accept: a path of editable, visible names.
    bool usable = within && utf8::is_valid(rel) && library::validate_rel_path(rel) && library::is_editable_name(rel);
    std::string joined = usable ? (workspace.root / *within).string() : std::string();
    if (!usable || !alias_selected_file(*registry, path, joined)) {
      files.push_back(nullptr);
      continue;
    }
    OrderedJson place = OrderedJson::object();
    place["path"] = utf8::lossy(joined);
    place["relPath"] = library::to_slash_path(*within);
    files.push_back(std::move(place));
  }
  out["root"] = utf8::lossy(workspace.root.string());
  out["files"] = std::move(files);
  return out;
}

Reply workspace_create_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto parent = TRY(call.text("parent"));
  auto name = TRY(call.text("name"));
  bool folder = TRY(call.boolean("folder"));
  return with_open_folder(*state, [&](const library::Workspace& workspace) -> Reply {
    return OrderedJson(TRY(library::create_folder_entry(workspace, parent, name, folder)));
  });
}

Reply workspace_rename_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto path = TRY(call.text("path"));
  auto new_name = TRY(call.text("newName"));
  return with_open_folder(*state, [&](const library::Workspace& workspace) -> Reply {
    auto renamed = TRY(library::rename_folder_entry(workspace, path, new_name));
    if (renamed.old_path != renamed.new_path) move_selected_paths(*registry, renamed.old_path, renamed.new_path);
    return OrderedJson(renamed.relative);
  });
}

Reply workspace_delete_command(CommandCall& call) {
  auto* state = TRY(call.state<WorkspaceState>("state"));
  auto* registry = TRY(call.state<AuthorizedPaths>("authorizedPaths"));
  auto path = TRY(call.text("path"));
  return with_open_folder(*state, [&](const library::Workspace& workspace) -> Reply {
    auto deleted = TRY(library::delete_folder_entry(workspace, path));
    git::exclude_trash(workspace);  // the item moved; nothing of this step fails the command
    drop_selected_paths(*registry, deleted.old_path);
    return OrderedJson(deleted.trash_relative);
  });
}

constexpr CommandSpec kWorkspaceCommands[] = {
    {"workspace_open", CommandMode::Sync, workspace_open_command},
    {"workspace_open_library", CommandMode::Sync, workspace_open_library_command},
    {"workspace_pick", CommandMode::Task, workspace_pick_command},
    {"workspace_current", CommandMode::Sync, workspace_current_command},
    {"workspace_close", CommandMode::Sync, workspace_close_command},
    {"workspace_recent", CommandMode::Sync, workspace_recent_command},
    {"workspace_forget", CommandMode::Sync, workspace_forget_command},
    {"workspace_tree", CommandMode::Task, workspace_tree_command},
    {"workspace_read", CommandMode::Sync, workspace_read_command},
    {"workspace_locate", CommandMode::Sync, workspace_locate_command},
    {"workspace_create", CommandMode::Sync, workspace_create_command},
    {"workspace_rename", CommandMode::Sync, workspace_rename_command},
    {"workspace_delete", CommandMode::Sync, workspace_delete_command},
};

}  // namespace

std::span<const CommandSpec> workspace_commands() { return kWorkspaceCommands; }

}  // namespace sorvane
