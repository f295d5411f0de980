// libgit2 opens the files it reads with a plain blocking open: a FIFO (or a device) where it
// reads would hold the thread for good. Only those two kinds can: a socket fails to open at
// once, so it is no reason to refuse anything. The checks look only where libgit2 reads: the
// files of the git folder it opens, each stored object at the moment it is read, and the rule
// files of the work-tree folders a command lets it into. None of them walks the whole folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "git/git_handles.h"

namespace sorvane::git {

/// "Git can't read \"{path}\" in the open folder: it is not a regular file. Remove it and try
/// again." ({path} relative to the open folder, "/"-separated)
std::string unreadable_file_text(std::string_view path);

/// "Git can't read \"{path}\" in the open folder: with the files it includes, as often as it
/// includes them, it is larger than 64 MiB, more than a git configuration holds. Make it smaller
/// and try again." (a configuration too large to read for what it includes, or for libgit2 to
/// read whole)
std::string config_too_large_text(std::string_view path);

/// Whether opening an entry of this mode (as stat gives it, links followed) may wait for good.
bool open_may_block(unsigned mode);

/// The git folder libgit2 would open for the work tree (or git folder) `root`, and the common
/// folder it shares with its other work trees (the same folder for an ordinary repository).
struct GitFolders {
  std::filesystem::path git_dir;
  std::filesystem::path common_dir;
};

/// The git folders of `root`, found as libgit2 finds them but without letting it read: a
/// ".git" folder, a ".git" file naming one ("gitdir: …"), or `root` itself when it holds a
/// HEAD, an objects folder and a refs folder. Nothing when `root` is no repository; the
/// refusal sentence when ".git", or a file read to find the folders, could block.
Result<std::optional<GitFolders>> find_git_folders(const std::filesystem::path& root);

/// Refuses a git folder in which a file libgit2 reads could block: its fixed files (HEAD,
/// config, index, packed-refs, info/exclude, …), the files its configuration includes, its
/// references and logs, and its pack files.
/// Stored loose objects are checked as they are read (`guard_object_reads`). Paths in the
/// sentence are named against `folder`.
Status refuse_unreadable_git_files(const GitFolders& folders, const std::filesystem::path& folder);

/// Refuses the rule files that the repository's configuration names, where libgit2 would open
/// them: core.attributesFile and core.excludesFile (or their places in the user's
/// configuration folder). The files the configuration includes are looked at with the git
/// folder's own (`refuse_unreadable_git_files`), before libgit2 reads the configuration.
Status refuse_unreadable_configured_files(git_repository& repo, const std::filesystem::path& folder);

/// Gives `repo` an object database that checks every loose object before libgit2 opens it,
/// and refuses an alternate object folder or a pack file that could block.
Status guard_object_reads(git_repository& repo, const std::filesystem::path& folder);

/// Refuses the rule files libgit2 reads for the "/"-separated `rel_path` of the work tree: the
/// ".gitignore" and ".gitattributes" of the top folder and of every folder on the way, and
/// the top folder's ".gitmodules".
Status refuse_unreadable_rules_on_path(const std::filesystem::path& root, std::string_view rel_path);

/// Refuses a work tree in which a rule file that libgit2 reads while it walks the work tree
/// (a checkout, a merge) could block: those of every folder it enters, which are the folders
/// holding tracked files and the others that are neither ignored nor another repository. The
/// walk is the status's own, without its comparisons.
Status refuse_unreadable_rule_files(git_repository& repo);

/// Refuses the rule files of one work-tree folder (`rel_folder`, "" for the top) whose entries
/// the caller has listed: `kind_of(name)` answers the mode of an entry, links followed, or 0
/// when there is none.
template <class KindOf>
Status refuse_unreadable_rules_in(std::string_view rel_folder, KindOf kind_of) {
  auto refused = [&](const char* rule) -> Status {
    if (!open_may_block(kind_of(rule))) return {};
    return fail(unreadable_file_text(rel_folder.empty() ? std::string(rule) : std::string(rel_folder) + "/" + rule));
  };
  TRY(refused(".gitignore"));
  TRY(refused(".gitattributes"));
  // Submodules are named by the top folder's file alone.
  if (rel_folder.empty()) TRY(refused(".gitmodules"));
  return {};
}

}  // namespace sorvane::git
