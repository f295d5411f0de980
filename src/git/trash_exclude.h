// Keeping the open folder's trash out of version control.
#pragma once

#include "library/workspace_state.h"

namespace sorvane::git {

/// Writes the exclude line for ".trash" into the exclude file git reads for the open folder:
/// `.git/info/exclude` when ".git" is a folder; when ".git" is a file naming the git folder
/// elsewhere (a linked work tree, a separate git folder), `info/exclude` of the repository's
/// common folder, found by libgit2. Silent on any failure; makes nothing when the folder has
/// no ".git". The caller holds the open-folder lock.
void exclude_trash(const library::Workspace& workspace);

}  // namespace sorvane::git
