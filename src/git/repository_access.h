// What every git command shares: reaching the repository, turning libgit2's failures into
// text, the commit identity, and the lookups several commands make. Internal to src/git.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/git_handles.h"
#include "git/git_records.h"

namespace sorvane::git {

/// Opens the repository whose work tree is exactly `root` (the folder holding its ".git"),
/// without searching parent folders. A folder that is a git folder itself, or whose
/// repository's work tree lies elsewhere, is no repository. Any failure is "This folder is
/// not a git repository".
Result<RepositoryPtr> open_repository(const std::filesystem::path& root);

/// Refuses a repository without a work tree (a bare one, or one whose configuration says
/// core.bare) with `kNoWorkTree`: nothing in its folder is a file of the repository, so nothing
/// there may be listed, checked out or removed.
Status require_work_tree(git_repository& repo);

/// The text of libgit2's last failure on this thread (`code` is the failed call's answer):
/// network and TLS failures read "Could not reach the server: " and the message, others the
/// message alone.
std::string git_error_text(int code);

/// The identity of a new commit: the given author when both fields are non-blank after
/// trimming, else the repository's configured user.name and user.email, with the time now.
Result<SignaturePtr> git_signature(git_repository& repo, const std::optional<Author>& author);

/// The first 7 of the 40 lower-case hexadecimal digits of `id`.
std::string short_commit_id(const git_oid& id);

/// The id of the file (blob) at the "/"-separated `rel_path` in `tree`; nothing for a missing
/// entry, a folder, a submodule or a path libgit2 refuses.
std::optional<git_oid> tree_entry_by_path(git_tree& tree, std::string_view rel_path);

/// The commit HEAD resolves to; nothing on a branch without commits or when HEAD does not lead
/// to a commit.
CommitPtr head_commit(git_repository& repo);

/// The branch HEAD names, without "refs/heads/"; nothing for a detached or missing HEAD. A
/// branch without commits still has its name.
std::optional<std::string> head_branch(git_repository& repo);

/// The upstream commit of `branch`: its configured upstream, else "refs/remotes/origin/"
/// followed by the branch name; nothing when neither is a direct reference.
std::optional<git_oid> remote_tracking_ref(git_repository& repo, const std::string& branch);

/// The changed files of the work tree and index against HEAD, hidden paths left out, sorted
/// by path bytes; fails with `git_error_text` when libgit2 cannot list them.
Result<std::vector<GitFileStatus>> git_status_entries(git_repository& repo);

/// A stored file as text; nothing when it is binary, above 20 MiB or not valid UTF-8.
Result<std::optional<std::string>> blob_text(git_repository& repo, const git_oid& id);

/// The largest stored file that is read as text (20 MiB).
inline constexpr std::uint64_t kMaxBlobText = 20 * 1024 * 1024;

/// Refuses to let libgit2 write through a symbolic link in the repository's git folder, which
/// it would follow out of the folder: each of `entries` ("/"-separated, relative to the git
/// folder), every folder on its way, and for folders everything beneath them, must be no link.
/// The sentence names the first link found.
Status refuse_git_folder_links(git_repository& repo, std::initializer_list<std::string_view> entries);

/// A pathspec that matches exactly the "/"-separated `rel_path` (and what lies beneath it):
/// every ASCII character but letters, digits, "/", ".", "_" and "-" escaped with a backslash,
/// so that pattern characters, a leading "!" and white space at either end stand for
/// themselves. libgit2's literal matching (GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH) is no way
/// around them: it reads the list as written in one place and with backslashes taken as
/// escapes in another, so a name holding a backslash matches neither way.
std::string literal_pathspec(std::string_view rel_path);

/// `text` without Unicode white space at either end; text that is not UTF-8 stays as it is.
std::string_view trimmed_text(std::string_view text);

/// `text` checked as a path of the work tree that the status may list, as the "/"-separated
/// path libgit2 takes: valid text without NUL whose "/"-separated parts are neither empty nor
/// begin with "." (so none is hidden, "." or ".."). Any other character is part of a name, as
/// for git. Failure: "\"{text}\" is not a path inside the open folder".
Result<std::string> checked_rel_path(std::string_view text);

}  // namespace sorvane::git
