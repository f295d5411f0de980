// The groups of command rows, one per subsystem's handlers file.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "main/dispatcher.h"

namespace sorvane {

/// The name of every command of the program's table, in table order (views of static text).
std::vector<std::string_view> command_names();

/// Window controls and links handed to the system.
std::span<const CommandSpec> window_commands();
/// Local and web images, and exported PDF and LaTeX files.
std::span<const CommandSpec> image_commands();

/// The document library and Markdown files through dialogs.
std::span<const CommandSpec> library_commands();

/// The open folder, recent folders, the folder tree and its files.
std::span<const CommandSpec> workspace_commands();

/// The statistics commands: get, record, preferences, reset, export and import.
std::span<const CommandSpec> statistics_commands();
/// The backup settings, the backup folder dialog and writing a statistics backup.
std::span<const CommandSpec> backup_commands();
/// The Medium token, the Ghost and WordPress connections, and publishing a post.
std::span<const CommandSpec> publish_commands();
/// The git commands of the open folder: status, author, init, commit, history, versions, discard.
std::span<const CommandSpec> git_commands();
/// Repository links, the origin remote, push, host tokens and SSH keys.
std::span<const CommandSpec> git_remote_commands();
/// Cloning: the parent folders, the clone with its progress, and its cancel.
std::span<const CommandSpec> git_clone_commands();
/// The grammar model: status, download and removal.
std::span<const CommandSpec> grammar_commands();

}  // namespace sorvane
