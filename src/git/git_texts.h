// The git commands' own sentences, in one place so that code and tests use the same text.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/quoted_input.h"

namespace sorvane::git {

inline constexpr std::string_view kNoFolderOpen = "No folder is open";
inline constexpr std::string_view kNotARepository = "This folder is not a git repository";
/// libgit2's refusal to list the status of a repository without a work tree (a bare one, or one
/// whose configuration says core.bare): every command that walks the work tree answers it there.
inline constexpr std::string_view kNoWorkTree =
    "cannot status. This operation is not allowed against bare repositories.";
inline constexpr std::string_view kUnreachablePrefix = "Could not reach the server: ";
inline constexpr std::string_view kSetAuthor = "Set your name and email for commits in Settings \xE2\x86\x92 Git";
inline constexpr std::string_view kNulInAuthor =
    "data contained a nul byte that could not be represented as a string";
inline constexpr std::string_view kNulInMessage =
    "A commit message cannot hold a NUL character: git would cut the message there";
inline constexpr std::string_view kWriteMessageFirst = "Write a commit message first";
inline constexpr std::string_view kChooseFiles = "Choose at least one changed file to commit";
inline constexpr std::string_view kFinishMergeFirst = "Finish or cancel the merge before committing";
inline constexpr std::string_view kNothingToCommit =
    "Nothing to commit: those files are the same as in the last commit";

/// "\"{path}\" belongs to the repository in \"{folder}\", not to this one"
inline std::string in_nested_repository(std::string_view path, std::string_view folder) {
  return "\"" + std::string(path) + "\" belongs to the repository in \"" + std::string(folder) +
         "\", not to this one";
}

/// "\"{path}\" is a folder now: move what it holds elsewhere first"
inline std::string folder_in_the_way(std::string_view path) {
  return "\"" + std::string(path) + "\" is a folder now: move what it holds elsewhere first";
}

/// "\"{file}\" is a file now, not the folder that held \"{path}\": move it elsewhere first"
inline std::string file_in_the_way(std::string_view file, std::string_view path) {
  return "\"" + std::string(file) + "\" is a file now, not the folder that held \"" + std::string(path) +
         "\": move it elsewhere first";
}

/// "\"{path}\" is not a file, a link or a folder, so git can't record it" (a FIFO, a socket or a
/// device, which git itself refuses to add).
inline std::string not_recordable(std::string_view path) {
  return "\"" + std::string(path) + "\" is not a file, a link or a folder, so git can't record it";
}


// Repository links and the origin remote.
inline constexpr std::string_view kNotALink = "That is not a repository link";
inline constexpr std::string_view kUseHttpsOrSsh = "Use the repository's https:// or SSH (git@\xE2\x80\xA6) link";
inline constexpr std::string_view kTokenInLink =
    "Leave the token out of the link; add it in Settings \xE2\x86\x92 Git instead.";
inline constexpr std::string_view kPasswordInLink =
    "Leave the password out of the link; Sorvane uses your SSH key.";
inline constexpr std::string_view kNoRemote = "This repository has no remote to sync with";
inline constexpr std::string_view kRemoteWithoutAddress = "The remote has no address";
inline constexpr std::string_view kPushElsewhere =
    "This repository pushes to a different server than it pulls from; Sorvane won't send your token there";

// Remote credentials.
inline constexpr std::string_view kSettingsGit = "Settings \xE2\x86\x92 Git";
inline constexpr std::string_view kOnlyHttpsOrSsh = "Sorvane only logs in over HTTPS or SSH";
inline constexpr std::string_view kUnsupportedLogin = "This remote wants a kind of login Sorvane doesn't support";
inline constexpr std::string_view kUnsupportedSshLogin = "This server wants a kind of SSH login Sorvane doesn't support";

/// "{host} needs an access token. Add one in Settings → Git."
inline std::string token_needed(std::string_view host) {
  return std::string(host) + " needs an access token. Add one in Settings \xE2\x86\x92 Git.";
}
/// "{host} refused the access token. Check it in Settings → Git."
inline std::string token_refused(std::string_view host) {
  return std::string(host) + " refused the access token. Check it in Settings \xE2\x86\x92 Git.";
}
/// "{host} refused your SSH keys. …"
inline std::string ssh_keys_refused(std::string_view host) {
  return std::string(host) +
         " refused your SSH keys. Check that the key is added to your account there, or its passphrase in "
         "Settings \xE2\x86\x92 Git.";
}
/// "{host} refused the keys in your ssh-agent, and there is no key in ~/.ssh. …"
inline std::string agent_keys_refused(std::string_view host) {
  return std::string(host) +
         " refused the keys in your ssh-agent, and there is no key in ~/.ssh. Choose one in Settings \xE2\x86\x92 Git.";
}
/// The host-key sentence that names the host twice.
inline std::string unknown_host_key(std::string_view host) {
  std::string h(host);
  return h + "'s SSH host key isn't in your ~/.ssh/known_hosts yet, or doesn't match it. Connect once from a "
             "terminal (ssh -T git@" + h + ") to check and add it, then try again.";
}
/// "Could not log in to {host} over SSH: {message}"
inline std::string ssh_login_failed(std::string_view host, std::string_view message) {
  return "Could not log in to " + std::string(host) + " over SSH: " + std::string(message);
}

namespace detail {
// "{n} seconds" for a time limit, in whole seconds (at least one).
inline std::string whole_seconds(std::chrono::milliseconds limit) {
  auto seconds = std::max<long long>(1, (limit.count() + 999) / 1000);
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}
inline std::string server_named(std::string_view host) {
  return host.empty() ? std::string("the server") : std::string(host);
}
// A count with a comma between each three digits: 1,000.
inline std::string grouped(std::uint64_t count) {
  std::string digits = std::to_string(count);
  for (auto at = static_cast<long long>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}
}  // namespace detail

/// "Could not reach the server: {host} stopped answering for {n} seconds": a server that took and
/// sent nothing for the whole of `limit` (whole seconds, at least one).
inline std::string server_went_silent(std::string_view host, std::chrono::milliseconds limit) {
  return std::string(kUnreachablePrefix) + detail::server_named(host) + " stopped answering for " +
         detail::whole_seconds(limit);
}

/// "Could not reach the server: {host} sent and took less than {n} bytes a second for {m}
/// seconds": a server that trickled, below `bytes_a_second` for the whole of `limit`.
inline std::string server_too_slow(std::string_view host, std::uint64_t bytes_a_second, std::chrono::milliseconds limit) {
  return std::string(kUnreachablePrefix) + detail::server_named(host) + " sent and took less than " +
         detail::grouped(bytes_a_second) + (bytes_a_second == 1 ? " byte" : " bytes") + " a second for " +
         detail::whole_seconds(limit);
}

// Pull and merge.
inline constexpr std::string_view kFinishOrCancelMerge = "Finish or cancel the merge first";
inline constexpr std::string_view kCommitBeforePull = "Commit or discard your changes before pulling";
inline constexpr std::string_view kStillConflicts = "Some files still have conflicts";
inline constexpr std::string_view kNoMergeToFinish = "There is no merge to finish";
inline constexpr std::string_view kNoMergeToResolve = "There is no merge in progress, so there is no conflict to resolve";
/// Why a merge is not cancelled: the user edited a file the merge had written. Committing is
/// refused during a merge, so the way to keep the edit is to finish the merge: the edit stays
/// a change of its own, to commit after it.
inline std::string edited_during_merge(std::string_view path) {
  return "\"" + std::string(path) +
         "\" was edited after the pull, and cancelling the merge would lose that edit. To keep it, resolve the "
         "conflicts and finish the merge instead; the edit then stays as a change you can commit.";
}

// Push.
inline constexpr std::string_view kNotOnABranch = "Not on a branch";
inline constexpr std::string_view kNothingToPush = "Nothing to push yet: make a first commit";

// Host tokens and SSH keys.
inline constexpr std::string_view kPublicGithubHost = "github.com";
inline constexpr std::string_view kTypeServerName = "Type the server's name, like github.com";
inline constexpr std::string_view kPasteToken = "Paste the access token";
/// "{host} refused this token"
inline std::string host_refused_token(std::string_view host) { return std::string(host) + " refused this token"; }
inline constexpr std::string_view kChooseSshKeyTitle = "Choose your SSH private key";
inline constexpr std::string_view kPublicHalf =
    "That is the public half (.pub); choose the private key file next to it";
inline constexpr std::string_view kPathNotUtf8 = "path contains invalid UTF-8 characters";

/// "\"{path}\" isn't in the last commit, so there is nothing to go back to".
inline std::string not_in_last_commit(std::string_view path) {
  return quoted_input(path) + " isn't in the last commit, so there is nothing to go back to";
}

}  // namespace sorvane::git
