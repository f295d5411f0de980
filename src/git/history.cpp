#include "git/history.h"

#include <algorithm>

#include "git/git_texts.h"
#include "git/repository_access.h"
#include "git/unreadable_files.h"
#include "git/work_tree.h"
#include "base/quoted_input.h"
#include "base/utf8.h"

namespace sorvane::git {

namespace {

std::string valid_text_or_empty(const char* text) {
  if (text == nullptr || !utf8::is_valid(text)) return {};
  return text;
}

// The first parent's tree, or none for a root commit or a parent that cannot be read.
TreePtr first_parent_tree(const git_commit& commit) {
  if (git_commit_parentcount(&commit) == 0) return nullptr;
  git_commit* parent_raw = nullptr;
  if (git_commit_parent(&parent_raw, &commit, 0) != 0) return nullptr;
  CommitPtr parent(parent_raw);
  git_tree* tree = nullptr;
  if (git_commit_tree(&tree, parent.get()) != 0) return nullptr;
  return TreePtr(tree);
}

// Whether the file at `path` differs between the commit's tree and its first parent's.
bool touches_path(git_tree& tree, git_tree* parent_tree, std::string_view path) {
  auto here = tree_entry_by_path(tree, path);
  if (parent_tree == nullptr) return here.has_value();
  auto before = tree_entry_by_path(*parent_tree, path);
  if (here.has_value() != before.has_value()) return true;
  return here && !git_oid_equal(&*here, &*before);
}

std::uint64_t files_changed(git_repository& repo, git_tree* parent_tree, git_tree& tree) {
  git_diff* raw = nullptr;
  if (git_diff_tree_to_tree(&raw, &repo, parent_tree, &tree, nullptr) != 0) return 0;
  DiffPtr diff(raw);
  return git_diff_num_deltas(diff.get());
}

GitCommit describe_commit(git_repository& repo, const git_commit& commit, git_tree* parent_tree, git_tree& tree) {
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, git_commit_id(&commit));
  GitCommit out;
  out.id = hex;
  out.short_id = short_commit_id(*git_commit_id(&commit));
  // git_commit_summary caches its answer in the commit, hence the const_cast.
  out.summary = input_excerpt(valid_text_or_empty(git_commit_summary(const_cast<git_commit*>(&commit))),
                              kCommitSummaryExcerpt);
  out.message = input_excerpt(valid_text_or_empty(git_commit_message(&commit)), kCommitMessageExcerpt);
  const auto* author = git_commit_author(&commit);
  out.author = input_excerpt(valid_text_or_empty(author ? author->name : nullptr), kCommitAuthorExcerpt);
  out.time = git_commit_time(&commit);
  out.files_changed = files_changed(repo, parent_tree, tree);
  return out;
}

}  // namespace

Result<std::vector<GitCommit>> log(const std::filesystem::path& root, const std::optional<std::string>& path,
                                   std::optional<std::uint64_t> limit) {
  auto opened = TRY(open_repository(root));
  git_repository& repo = *opened;
  std::optional<std::string> rel_path;
  if (path) {
    rel_path = TRY(checked_rel_path(*path));
  }

  git_revwalk* walk_raw = nullptr;
  if (int rc = git_revwalk_new(&walk_raw, &repo); rc != 0) return fail(git_error_text(rc));
  RevwalkPtr walk(walk_raw);
  std::vector<GitCommit> commits;
  if (git_revwalk_push_head(walk.get()) != 0) return commits;
  if (int rc = git_revwalk_sorting(walk.get(), GIT_SORT_TIME); rc != 0) return fail(git_error_text(rc));

  const std::uint64_t wanted = std::min(limit.value_or(kDefaultLogLimit), kMaxLogLimit);
  while (commits.size() < wanted) {
    git_oid id;
    int rc = git_revwalk_next(&id, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) return fail(git_error_text(rc));

    git_commit* commit_raw = nullptr;
    if (rc = git_commit_lookup(&commit_raw, &repo, &id); rc != 0) return fail(git_error_text(rc));
    CommitPtr commit(commit_raw);
    git_tree* tree_raw = nullptr;
    if (rc = git_commit_tree(&tree_raw, commit.get()); rc != 0) return fail(git_error_text(rc));
    TreePtr tree(tree_raw);
    TreePtr parent_tree = first_parent_tree(*commit);

    if (rel_path && !touches_path(*tree, parent_tree.get(), *rel_path)) continue;
    commits.push_back(describe_commit(repo, *commit, parent_tree.get(), *tree));
  }
  return commits;
}

Result<std::optional<std::string>> file_at(const std::filesystem::path& root, std::string_view path,
                                           std::string_view rev) {
  auto opened = TRY(open_repository(root));
  git_repository& repo = *opened;
  auto rel_path = TRY(checked_rel_path(path));

  // A NUL would cut the expression short and resolve something the page did not ask for.
  if (rev.find('\0') != std::string_view::npos) return std::optional<std::string>();
  git_object* resolved_raw = nullptr;
  if (git_revparse_single(&resolved_raw, &repo, std::string(rev).c_str()) != 0) {
    return std::optional<std::string>();
  }
  ObjectPtr resolved(resolved_raw);
  git_object* tree_raw = nullptr;
  if (int rc = git_object_peel(&tree_raw, resolved.get(), GIT_OBJECT_TREE); rc != 0) {
    return fail(git_error_text(rc));
  }
  TreePtr tree(reinterpret_cast<git_tree*>(tree_raw));
  auto id = tree_entry_by_path(*tree, rel_path);
  if (!id) return std::optional<std::string>();
  return blob_text(repo, *id);
}

Status discard(const std::filesystem::path& root, std::string_view path) {
  auto opened = TRY(open_repository(root));
  git_repository& repo = *opened;
  auto rel_path = TRY(checked_rel_path(path));
  // Without a work tree the checkout would clear its way through the git folder itself.
  TRY(require_work_tree(repo));

  CommitPtr head = head_commit(repo);
  git_tree* tree_raw = nullptr;
  if (!head || git_commit_tree(&tree_raw, head.get()) != 0) return fail(not_in_last_commit(path));
  TreePtr tree(tree_raw);
  if (!tree_entry_by_path(*tree, rel_path)) return fail(not_in_last_commit(path));

  // A folder at the name would go whole with everything in it, though no file of it was
  // asked to be discarded (git deletes it all the same).
  if (folder_holds_entries(root, rel_path)) return fail(folder_in_the_way(path));
  // The checkout would make the folder again in its place, and git deletes the file to do so;
  // libgit2 stops with a message about a folder that exists.
  if (auto file = file_on_path(root, rel_path)) return fail(file_in_the_way(*file, path));

  // Like git, the checkout replaces a link on the way with folders and a file of the open
  // folder; written through the link, it would overwrite another file or leave the folder.
  TRY(clear_way_for_checkout(root, rel_path));
  // The checkout walks the work tree from its top, reading the rule files of what it enters.
  TRY(refuse_unreadable_rule_files(repo));

  // The path is a literal name: as a pattern, "notes[12].md" would also match notes1.md.
  std::string literal = literal_pathspec(rel_path);
  char* path_list[] = {literal.data()};
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = GIT_CHECKOUT_FORCE;
  options.paths = {path_list, 1};
  if (int rc = git_checkout_head(&repo, &options); rc != 0) return fail(git_error_text(rc));

  git_index* index_raw = nullptr;
  if (int rc = git_repository_index(&index_raw, &repo); rc != 0) return fail(git_error_text(rc));
  IndexPtr index(index_raw);
  if (int rc = git_index_add_bypath(index.get(), rel_path.c_str()); rc != 0) return fail(git_error_text(rc));
  if (int rc = git_index_write(index.get()); rc != 0) return fail(git_error_text(rc));
  return {};
}

}  // namespace sorvane::git
