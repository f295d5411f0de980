// libgit2 opens the files it reads with a plain blocking open: a FIFO (or a device) in the git
// folder, or one named as an ignore or attribute file in the work tree, would hold the thread
// for good. These checks run before libgit2 is let near a repository.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "git/git_handles.h"

namespace sorvane::git {

/// "Git can't read \"{path}\" in the open folder: it is not a regular file. Remove it and try
/// again." ({path} relative to the open folder, "/"-separated)
std::string unreadable_file_text(std::string_view path);

/// Refuses a git folder that holds anything but folders, regular files and links to either,
/// anywhere beneath it. `folder` is the open folder the sentence names paths against.
Status refuse_unreadable_git_folder(const std::filesystem::path& git_dir, const std::filesystem::path& folder);

/// Refuses a work tree in which a ".gitignore", ".gitattributes" or ".gitmodules" that libgit2
/// would read is not a regular file: the one of the top folder and those of every folder that
/// is not ignored (the ignore rules asked are those of folders already checked).
Status refuse_unreadable_rule_files(git_repository& repo);

}  // namespace sorvane::git
