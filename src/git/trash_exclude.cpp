#include "git/trash_exclude.h"

#include <sys/stat.h>

#include "base/capability_fs.h"
#include "git/repository_access.h"
#include "library/folder_files.h"

namespace sorvane::git {

void exclude_trash(const library::Workspace& workspace) {
  auto dot_git = fs::stat_beneath(workspace.dir.get(), ".git", fs::Follow::No);
  if (!dot_git) return;
  if (S_ISDIR(dot_git->st_mode)) {
    if (auto folder = fs::open_directory_beneath(workspace.dir.get(), ".git")) {
      library::exclude_trash_in_git_folder(folder->get());
    }
    return;
  }
  if (!S_ISREG(dot_git->st_mode)) return;
  // git reads info/exclude from the common folder only: a linked work tree's own git folder
  // has no exclude file of its own, and one written there would be ignored.
  auto repo = open_repository(workspace.root);
  if (!repo) return;
  const char* commondir = git_repository_commondir(repo->get());
  if (commondir == nullptr) return;
  std::string common = commondir;
  while (common.size() > 1 && common.ends_with('/')) common.pop_back();
  if (auto folder = fs::open_directory(common)) library::exclude_trash_in_git_folder(folder->get());
}

}  // namespace sorvane::git
