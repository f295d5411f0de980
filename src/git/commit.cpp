#include "git/commit.h"

#include <sys/stat.h>

#include "git/git_texts.h"
#include "git/repository_access.h"
#include "git/unreadable_files.h"
#include "git/work_tree.h"

namespace sorvane::git {

namespace {

// Stages one path as the work tree has it now. Like git, a path beyond a symbolic link is
// refused: staging it would read a file from wherever the link points.
Status stage_path(git_index& index, const std::filesystem::path& root, const std::string& rel_path,
                  std::string_view sent) {
  if (linked_folder_on_path(root, rel_path)) return fail(beyond_symbolic_link(sent));
  // git refuses a path in a submodule and passes over one in any other repository within;
  // staged here, the file would take the submodule's place in this repository's tree.
  if (auto nested = nested_repository_on_path(root, index, rel_path)) return fail(in_nested_repository(sent, *nested));
  struct stat info;
  bool present = ::lstat((root / rel_path).c_str(), &info) == 0;
  // libgit2 would open a FIFO to hash it and wait for a writer that may never come; git
  // refuses anything but files, links and repositories.
  if (present && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode) && !S_ISDIR(info.st_mode)) {
    return fail(not_recordable(sent));
  }
  // Staging reads the attribute files of every folder on the way, to filter the file.
  TRY(refuse_unreadable_rules_on_path(root, rel_path));
  int rc = present ? git_index_add_bypath(&index, rel_path.c_str())
                   : git_index_remove_bypath(&index, rel_path.c_str());
  if (rc != 0) return fail(git_error_text(rc));
  return {};
}

}  // namespace

Result<std::string> commit(const std::filesystem::path& root, std::string_view message,
                           const std::vector<std::string>& paths, const std::optional<Author>& author) {
  std::string_view trimmed = trimmed_text(message);
  if (trimmed.empty()) return fail(std::string(kWriteMessageFirst));
  // libgit2 takes the message as a C string: a NUL would silently cut it short.
  if (trimmed.find('\0') != std::string_view::npos) return fail(std::string(kNulInMessage));
  if (paths.empty()) return fail(std::string(kChooseFiles));

  auto opened = TRY(open_repository(root));
  git_repository& repo = *opened;
  if (git_repository_state(&repo) != GIT_REPOSITORY_STATE_NONE) return fail(std::string(kFinishMergeFirst));

  git_index* index_raw = nullptr;
  if (int rc = git_repository_index(&index_raw, &repo); rc != 0) return fail(git_error_text(rc));
  IndexPtr index(index_raw);
  // Staging happens in memory; the index reaches the disk only when every path was staged.
  for (const std::string& path : paths) {
    auto rel_path = TRY(checked_rel_path(path));
    TRY(stage_path(*index, root, rel_path, path));
  }
  if (int rc = git_index_write(index.get()); rc != 0) return fail(git_error_text(rc));

  git_oid tree_id;
  if (int rc = git_index_write_tree(&tree_id, index.get()); rc != 0) return fail(git_error_text(rc));
  git_tree* tree_raw = nullptr;
  if (int rc = git_tree_lookup(&tree_raw, &repo, &tree_id); rc != 0) return fail(git_error_text(rc));
  TreePtr tree(tree_raw);

  auto signature = TRY(git_signature(repo, author));

  CommitPtr parent = head_commit(repo);
  if (parent && git_oid_equal(git_commit_tree_id(parent.get()), &tree_id)) {
    return fail(std::string(kNothingToCommit));
  }
  const git_commit* parents[1] = {parent.get()};
  git_oid commit_id;
  std::string text(trimmed);
  int rc = git_commit_create(&commit_id, &repo, "HEAD", signature.get(), signature.get(), nullptr,
                             text.c_str(), tree.get(), parent ? 1 : 0, parents);
  if (rc != 0) return fail(git_error_text(rc));
  return short_commit_id(commit_id);
}

}  // namespace sorvane::git
