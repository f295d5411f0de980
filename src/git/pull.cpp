#include "git/pull.h"

#include <algorithm>

#include "base/utf8.h"
#include "git/git_texts.h"
#include "git/remote_fetch.h"
#include "git/repository_access.h"
#include "git/unreadable_files.h"
#include "git/work_tree.h"

namespace sorvane::git {

namespace {

using AnnotatedCommitPtr = Owned<git_annotated_commit, git_annotated_commit_free>;
using ConflictIteratorPtr = Owned<git_index_conflict_iterator, git_index_conflict_iterator_free>;

Result<std::string> merge_commit(git_repository& repo, const std::string& message,
                                 const std::optional<Author>& author) {
  std::vector<git_oid> merge_heads;
  int code = git_repository_mergehead_foreach(
      &repo,
      [](const git_oid* id, void* payload) {
        static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
        return 0;
      },
      &merge_heads);
  if (code != 0) return fail(git_error_text(code));
  git_index* raw_index = nullptr;
  if ((code = git_repository_index(&raw_index, &repo)) != 0) return fail(git_error_text(code));
  IndexPtr index(raw_index);
  if (git_index_has_conflicts(index.get())) return fail(std::string(kStillConflicts));
  git_oid tree_id;
  if ((code = git_index_write_tree(&tree_id, index.get())) != 0) return fail(git_error_text(code));
  git_tree* raw_tree = nullptr;
  if ((code = git_tree_lookup(&raw_tree, &repo, &tree_id)) != 0) return fail(git_error_text(code));
  TreePtr tree(raw_tree);
  CommitPtr head = head_commit(repo);
  if (!head) return fail(git_error_text(GIT_ERROR));
  std::vector<CommitPtr> owners;
  std::vector<const git_commit*> parents{head.get()};
  for (const auto& id : merge_heads) {
    git_commit* raw = nullptr;
    if ((code = git_commit_lookup(&raw, &repo, &id)) != 0) return fail(git_error_text(code));
    owners.emplace_back(raw);
    parents.push_back(raw);
  }
  auto signature = TRY(git_signature(repo, author));
  git_oid made;
  code = git_commit_create(&made, &repo, "HEAD", signature.get(), signature.get(), nullptr, message.c_str(),
                           tree.get(), parents.size(), parents.data());
  if (code != 0) return fail(git_error_text(code));
  if ((code = git_repository_state_cleanup(&repo)) != 0) return fail(git_error_text(code));
  return short_commit_id(made);
}

// A checkout the guard stopped answers the guard's sentence; any other failure libgit2's.
std::string checkout_error(const CheckoutLinkGuard& guard, int code) {
  if (guard.refusal()) return *guard.refusal();
  return git_error_text(code);
}

Result<PullResult> fast_forward(const std::filesystem::path& root, git_repository& repo, const std::string& branch,
                                const git_oid& id) {
  git_object* raw = nullptr;
  int code = git_object_lookup(&raw, &repo, &id, GIT_OBJECT_COMMIT);
  if (code != 0) return fail(git_error_text(code));
  ObjectPtr target(raw);
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
  CheckoutLinkGuard guard(root);
  guard.watch(checkout);
  if ((code = git_checkout_tree(&repo, target.get(), &checkout)) != 0) return fail(checkout_error(guard, code));
  std::string name = "refs/heads/" + branch;
  git_reference* moved = nullptr;
  code = git_reference_create(&moved, &repo, name.c_str(), &id, 1, "pull: fast-forward");
  if (code != 0) return fail(git_error_text(code));
  git_reference_free(moved);
  if ((code = git_repository_set_head(&repo, name.c_str())) != 0) return fail(git_error_text(code));
  return PullResult{"fast-forward", {}};
}

// The paths whose index entry differs from HEAD's tree: what the merge staged or left in
// conflict.
Result<std::vector<std::string>> merge_touched(git_repository& repo, git_tree* head_tree) {
  git_diff* raw = nullptr;
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  int code = git_diff_tree_to_index(&raw, &repo, head_tree, nullptr, &options);
  if (code != 0) return fail(git_error_text(code));
  DiffPtr diff(raw);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    paths.emplace_back(delta->new_file.path ? delta->new_file.path : delta->old_file.path);
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

}  // namespace

OrderedJson to_json(const PullResult& result) {
  OrderedJson out = OrderedJson::object();
  out["outcome"] = result.outcome;
  OrderedJson conflicts = OrderedJson::array();
  for (const auto& path : result.conflicts) conflicts.push_back(path);
  out["conflicts"] = std::move(conflicts);
  return out;
}

Result<std::vector<std::string>> index_conflicts(git_repository& repo) {
  git_index* raw_index = nullptr;
  if (int code = git_repository_index(&raw_index, &repo); code != 0) return fail(git_error_text(code));
  IndexPtr index(raw_index);
  git_index_conflict_iterator* raw = nullptr;
  if (int code = git_index_conflict_iterator_new(&raw, index.get()); code != 0) return fail(git_error_text(code));
  ConflictIteratorPtr conflicts(raw);
  std::vector<std::string> paths;
  const git_index_entry *ancestor, *ours, *theirs;
  int code;
  while ((code = git_index_conflict_next(&ancestor, &ours, &theirs, conflicts.get())) == 0) {
    const git_index_entry* any = ours ? ours : theirs ? theirs : ancestor;
    if (any != nullptr) paths.push_back(utf8::lossy(any->path));
  }
  if (code != GIT_ITEROVER) return fail(git_error_text(code));
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

Result<PullResult> pull(const std::filesystem::path& root, const GitCredentials& credentials,
                        const std::optional<Author>& author) {
  auto repo = TRY(open_repository(root));
  if (git_repository_state(repo.get()) != GIT_REPOSITORY_STATE_NONE) return fail(std::string(kFinishOrCancelMerge));
  auto branch = head_branch(*repo);
  if (!branch) return fail(std::string(kNotOnABranch));
  auto entries = TRY(git_status_entries(*repo));
  for (const auto& entry : entries) {
    if (entry.status != "untracked") return fail(std::string(kCommitBeforePull));
  }
  // The merge's checkout walks the work tree, hidden folders too, reading their rule files.
  TRY(refuse_unreadable_rule_files(*repo));
  TRY(fetch_origin(*repo, credentials, *branch));

  auto upstream = remote_tracking_ref(*repo, *branch);
  if (!upstream) return PullResult{"up-to-date", {}};
  git_annotated_commit* raw = nullptr;
  if (int code = git_annotated_commit_lookup(&raw, repo.get(), &*upstream); code != 0) {
    return fail(git_error_text(code));
  }
  AnnotatedCommitPtr theirs(raw);
  const git_annotated_commit* heads[] = {theirs.get()};
  git_merge_analysis_t analysis;
  git_merge_preference_t preference;
  if (int code = git_merge_analysis(&analysis, &preference, repo.get(), heads, 1); code != 0) {
    return fail(git_error_text(code));
  }
  if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) return PullResult{"up-to-date", {}};
  // What a merge or a fast-forward writes in the git folder besides objects: none of it may be
  // reached through a link that leads out of the repository.
  TRY(refuse_git_folder_links(
      *repo, {"index", "HEAD", "ORIG_HEAD", "MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "refs/heads", "logs"}));
  if (analysis & (GIT_MERGE_ANALYSIS_FASTFORWARD | GIT_MERGE_ANALYSIS_UNBORN)) {
    return fast_forward(root, *repo, *branch, *upstream);
  }
  git_merge_options merge = GIT_MERGE_OPTIONS_INIT;
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS | GIT_CHECKOUT_CONFLICT_STYLE_MERGE;
  CheckoutLinkGuard guard(root);
  guard.watch(checkout);
  if (int code = git_merge(repo.get(), heads, 1, &merge, &checkout); code != 0) {
    // A merge the guard stopped wrote nothing in the work tree: leave no half-open merge.
    if (guard.refusal()) (void)git_repository_state_cleanup(repo.get());
    return fail(checkout_error(guard, code));
  }
  auto conflicts = TRY(index_conflicts(*repo));
  if (!conflicts.empty()) return PullResult{"conflicts", std::move(conflicts)};
  TRY(merge_commit(*repo, "Merge origin/" + *branch, author));
  return PullResult{"merged", {}};
}

Result<std::string> finish_merge(const std::filesystem::path& root, const std::optional<Author>& author) {
  auto repo = TRY(open_repository(root));
  if (git_repository_state(repo.get()) != GIT_REPOSITORY_STATE_MERGE) return fail(std::string(kNoMergeToFinish));
  std::string branch = head_branch(*repo).value_or("HEAD");
  return merge_commit(*repo, "Merge origin/" + branch, author);
}

Status abort_merge(const std::filesystem::path& root) {
  auto repo = TRY(open_repository(root));
  if (git_repository_state(repo.get()) != GIT_REPOSITORY_STATE_MERGE) return {};
  // Without a work tree the checkout below would clear its way through the git folder itself.
  TRY(require_work_tree(*repo));
  // The status of each file and the checkout walk the work tree, reading its rule files.
  TRY(refuse_unreadable_rule_files(*repo));
  CommitPtr head = head_commit(*repo);
  if (!head) return fail(git_error_text(GIT_ERROR));
  git_tree* raw_tree = nullptr;
  if (int code = git_commit_tree(&raw_tree, head.get()); code != 0) return fail(git_error_text(code));
  TreePtr tree(raw_tree);
  auto touched = TRY(merge_touched(*repo, tree.get()));
  auto conflicts = TRY(index_conflicts(*repo));
  // A file the merge staged cleanly and the user edited since would lose that edit: refuse,
  // as `git reset --merge` does. Conflicted files are the merge's own and go back.
  for (const auto& path : touched) {
    if (std::binary_search(conflicts.begin(), conflicts.end(), path)) continue;
    unsigned flags = 0;
    if (git_status_file(&flags, repo.get(), path.c_str()) != 0) continue;
    if (flags & (GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE)) {
      return fail(edited_during_merge(path));
    }
  }
  std::vector<std::string> all = touched;
  all.insert(all.end(), conflicts.begin(), conflicts.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  // The forced checkout below would delete a folder standing at a path with all it holds, and
  // stops halfway, the index already reset, at a file standing where a folder of a path was.
  for (const auto& path : all) {
    if (folder_holds_entries(root, path)) return fail(folder_in_the_way(path));
    if (auto file = file_on_path(root, path)) return fail(file_in_the_way(*file, path));
  }
  if (!all.empty()) {
    TRY(refuse_git_folder_links(*repo, {"index"}));
    // Like git, the forced checkout below puts folders and files of the open folder back in
    // place of a link on the way, rather than write through it.
    for (const auto& path : all) {
      TRY(clear_way_for_checkout(root, path));
    }
    std::vector<char*> specs;
    for (auto& path : all) specs.push_back(path.data());
    git_strarray paths{specs.data(), specs.size()};
    if (int code = git_reset_default(repo.get(), reinterpret_cast<git_object*>(head.get()), &paths); code != 0) {
      return fail(git_error_text(code));
    }
    git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
    checkout.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_REMOVE_UNTRACKED | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
    checkout.paths = paths;
    CheckoutLinkGuard guard(root);
    guard.watch(checkout);
    if (int code = git_checkout_tree(repo.get(), reinterpret_cast<git_object*>(head.get()), &checkout); code != 0) {
      return fail(checkout_error(guard, code));
    }
  }
  if (int code = git_repository_state_cleanup(repo.get()); code != 0) return fail(git_error_text(code));
  return {};
}

}  // namespace sorvane::git
