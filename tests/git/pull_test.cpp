// Pull, merge, finish and cancel through the dispatcher, against the loopback HTTPS git server,
// with the git CLI as the other computer and as the judge of both repositories.
#include <gtest/gtest.h>

#include "git/git_texts.h"
#include "git/host_tokens.h"
#include "git/ssh_keys.h"
#include "git_fixture.h"
#include "library/workspace.h"
#include "library/workspace_state.h"
#include "main/credential_store.h"
#include "main/secret_service_store.h"
#include "peers/git_peers.h"
#include "support/fake_app.h"
#include "support/keyring_session.h"

namespace sorvane::git {
namespace {

using testing::read_file;
using testing::run_git;
using testing::write_file;

struct PullScenarios : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_EQ(testing::KeyringSession::ensure(), ""); }
  void SetUp() override {
    install_secret_store(make_secret_service_store());
    ASSERT_TRUE(delete_credential(kTokensEntry));
    ASSERT_TRUE(delete_credential(kSshEntry));
    app.app.git_endpoints_.ca_bundle = peer.ca();
    auto source = sandbox.repo("source", {{"a.md", "one\ntwo\nthree\n"}, {"b.md", "b\n"}});
    bare = testing::publish_bare(peer.repos(), "notes.git", source);
    other = sandbox.work() / "other";
    run_git(sandbox.work(), {"clone", "-q", bare.string(), other.string()});
    local = sandbox.work() / "local";
    run_git(sandbox.work(), {"clone", "-q", bare.string(), local.string()});
    run_git(local, {"remote", "set-url", "origin", peer.url("notes.git")});
    auto* state = app.registry.get<library::WorkspaceState>();
    ASSERT_TRUE(state);
    ASSERT_TRUE(library::open_workspace(*state, local.string()));
  }
  void TearDown() override {
    EXPECT_EQ(testing::fsck_errors(local), "");
    EXPECT_EQ(testing::fsck_errors(bare), "");
  }
  // The other computer commits `files` and pushes them to the server.
  void other_pushes(const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) write_file(other / path, text);
    run_git(other, {"add", "-A"});
    run_git(other, {"commit", "-q", "-m", "from the other computer"});
    run_git(other, {"push", "-q", "origin", "main"});
  }
  void local_commits(const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) write_file(local / path, text);
    run_git(local, {"add", "-A"});
    run_git(local, {"commit", "-q", "-m", "from here"});
  }
  OrderedJson pulled() {
    auto answer = app.call("git_pull", {{"author", nullptr}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }

  testing::GitSandbox sandbox;
  testing::HeadlessApp app;
  testing::GitHttpsPeer peer;
  std::filesystem::path bare, other, local;
};

TEST_F(PullScenarios, FastForwardThenUpToDate) {
  other_pushes({{"c.md", "new\n"}});
  EXPECT_EQ(pulled().dump(), R"({"outcome":"fast-forward","conflicts":[]})");
  EXPECT_EQ(run_git(local, {"rev-parse", "HEAD"}), run_git(bare, {"rev-parse", "main"}));
  EXPECT_EQ(read_file(local / "c.md"), "new\n");
  EXPECT_EQ(pulled().dump(), R"({"outcome":"up-to-date","conflicts":[]})");
}

TEST_F(PullScenarios, AMergeWithoutConflictsIsCommittedAndPushed) {
  other_pushes({{"b.md", "b from there\n"}});
  local_commits({{"c.md", "c from here\n"}});
  write_file(local / "untracked.txt", "mine");
  EXPECT_EQ(pulled().dump(), R"({"outcome":"merged","conflicts":[]})");
  EXPECT_EQ(run_git(local, {"log", "-1", "--format=%s"}), "Merge origin/main\n");
  EXPECT_EQ(run_git(local, {"rev-parse", "HEAD^2"}), run_git(bare, {"rev-parse", "main"}));
  EXPECT_EQ(read_file(local / "b.md"), "b from there\n");
  EXPECT_EQ(read_file(local / "untracked.txt"), "mine");
  ASSERT_TRUE(app.call("git_push").ok);
  EXPECT_EQ(run_git(bare, {"rev-parse", "main"}), run_git(local, {"rev-parse", "HEAD"}));
}

TEST_F(PullScenarios, ATextConflictIsDecidedAndFinished) {
  other_pushes({{"a.md", "one\nTWO there\nthree\n"}});
  local_commits({{"a.md", "one\nTWO here\nthree\n"}});
  EXPECT_EQ(pulled().dump(), R"({"outcome":"conflicts","conflicts":["a.md"]})");
  EXPECT_NE(read_file(local / "a.md").find("<<<<<<<"), std::string::npos);
  EXPECT_EQ(app.call("git_pull", {{"author", nullptr}}).value, std::string(kFinishOrCancelMerge));
  EXPECT_EQ(app.call("git_finish_merge", {{"author", nullptr}}).value, std::string(kStillConflicts));

  write_file(local / "a.md", "one\nTWO both\nthree\n");
  run_git(local, {"add", "a.md"});
  auto finished = app.call("git_finish_merge", {{"author", {{"name", "Ada"}, {"email", "ada@example.org"}}}});
  ASSERT_TRUE(finished.ok) << finished.value.dump();
  EXPECT_EQ(finished.value.get<std::string>(), run_git(local, {"rev-parse", "--short=7", "HEAD"}).substr(0, 7));
  EXPECT_EQ(run_git(local, {"log", "-1", "--format=%s|%an"}), "Merge origin/main|Ada\n");
  EXPECT_EQ(run_git(local, {"rev-parse", "HEAD^2"}), run_git(bare, {"rev-parse", "main"}));
  EXPECT_EQ(app.call("git_finish_merge", {{"author", nullptr}}).value, std::string(kNoMergeToFinish));
}

TEST_F(PullScenarios, CancellingAMergeKeepsAnEditToAnotherFile) {
  other_pushes({{"a.md", "one\nTWO there\nthree\n"}, {"new.md", "added there\n"}});
  local_commits({{"a.md", "one\nTWO here\nthree\n"}});
  ASSERT_EQ(pulled()["outcome"], "conflicts");
  write_file(local / "b.md", "edited while the merge was open\n");
  auto aborted = app.call("git_abort_merge");
  ASSERT_TRUE(aborted.ok) << aborted.value.dump();
  EXPECT_EQ(read_file(local / "a.md"), "one\nTWO here\nthree\n");
  EXPECT_FALSE(std::filesystem::exists(local / "new.md"));
  EXPECT_EQ(read_file(local / "b.md"), "edited while the merge was open\n");
  EXPECT_FALSE(std::filesystem::exists(local / ".git/MERGE_HEAD"));
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), " M b.md\n");
  ASSERT_TRUE(app.call("git_abort_merge").ok);
}

TEST_F(PullScenarios, CancellingRefusesToDropAnEditToAFileTheMergeWrote) {
  other_pushes({{"a.md", "one\nTWO there\nthree\n"}, {"b.md", "b there\n"}});
  local_commits({{"a.md", "one\nTWO here\nthree\n"}});
  ASSERT_EQ(pulled()["outcome"], "conflicts");
  write_file(local / "b.md", "my edit of the merged file\n");
  auto refused = app.call("git_abort_merge");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, edited_during_merge("b.md"));
  EXPECT_EQ(read_file(local / "b.md"), "my edit of the merged file\n");
  EXPECT_TRUE(std::filesystem::exists(local / ".git/MERGE_HEAD"));
}

TEST_F(PullScenarios, TheAdviceOfTheRefusedCancelKeepsTheEdit) {
  other_pushes({{"a.md", "one\nTWO there\nthree\n"}, {"b.md", "b there\n"}});
  local_commits({{"a.md", "one\nTWO here\nthree\n"}});
  ASSERT_EQ(pulled()["outcome"], "conflicts");
  write_file(local / "b.md", "my edit of the merged file\n");
  std::string advice = app.call("git_abort_merge").value.get<std::string>();
  // Committing is refused while the merge is open: the advice cannot be to commit first.
  auto author = Json{{"name", "Ada"}, {"email", "ada@example.org"}};
  auto committed = app.call("git_commit", {{"message", "keep"}, {"paths", Json::array({"b.md"})}, {"author", author}});
  ASSERT_FALSE(committed.ok);
  EXPECT_EQ(advice.find("commit or copy"), std::string::npos) << advice;
  ASSERT_NE(advice.find("resolve the conflicts and finish the merge"), std::string::npos) << advice;
  // What it says works, and keeps the edit.
  ASSERT_TRUE(app.call("git_resolve", {{"path", "a.md"}, {"content", "one\nTWO here\nthree\n"}}).ok);
  auto finished = app.call("git_finish_merge", {{"author", author}});
  ASSERT_TRUE(finished.ok) << finished.value.dump();
  EXPECT_EQ(read_file(local / "b.md"), "my edit of the merged file\n");
  committed = app.call("git_commit", {{"message", "keep"}, {"paths", Json::array({"b.md"})}, {"author", author}});
  ASSERT_TRUE(committed.ok) << committed.value.dump();
  EXPECT_EQ(run_git(local, {"show", "HEAD:b.md"}), "my edit of the merged file\n");
}

// A conflicted file replaced by a folder of notes while the merge was open: the forced
// checkout that cancels the merge would delete the folder with all it holds.
TEST_F(PullScenarios, CancellingRefusesToDeleteAFolderOfFilesAtAConflictedPath) {
  other_pushes({{"a.md", "one\nTWO there\nthree\n"}});
  local_commits({{"a.md", "one\nTWO here\nthree\n"}});
  ASSERT_EQ(pulled()["outcome"], "conflicts");
  std::filesystem::remove(local / "a.md");
  write_file(local / "a.md/notes.md", "notes made while the merge was open\n");
  auto refused = app.call("git_abort_merge");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "\"a.md\" is a folder now: move what it holds elsewhere first");
  EXPECT_EQ(read_file(local / "a.md/notes.md"), "notes made while the merge was open\n");
  EXPECT_TRUE(std::filesystem::exists(local / ".git/MERGE_HEAD"));

  std::filesystem::remove_all(local / "a.md");
  ASSERT_TRUE(app.call("git_abort_merge").ok);
  EXPECT_EQ(read_file(local / "a.md"), "one\nTWO here\nthree\n");
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
}

// Conflicts in files whose names hold pattern characters or a backslash: cancelling puts back
// exactly those files, and resolving takes their names as the status lists them.
TEST_F(PullScenarios, ConflictsInOddlyNamedFilesAreCancelledAndResolvedByTheirNames) {
  const std::vector<std::string> names = {"back\\slash.md", "notes[12].md", "say \"hi\": a?.md"};
  std::map<std::string, std::string> theirs, ours;
  for (const auto& name : names) {
    theirs[name] = "there\n";
    ours[name] = "here\n";
  }
  theirs["notes1.md"] = "theirs, no conflict\n";
  other_pushes(theirs);
  local_commits(ours);
  ASSERT_EQ(pulled()["outcome"], "conflicts");
  auto aborted = app.call("git_abort_merge");
  ASSERT_TRUE(aborted.ok) << aborted.value.dump();
  for (const auto& name : names) EXPECT_EQ(read_file(local / name), "here\n") << name;
  EXPECT_FALSE(std::filesystem::exists(local / "notes1.md"));
  EXPECT_EQ(run_git(local, {"status", "--porcelain", "--untracked-files=all"}), "");

  ASSERT_EQ(pulled()["outcome"], "conflicts");
  for (const auto& name : names) {
    auto resolved = app.call("git_resolve", {{"path", name}, {"content", "decided\n"}, {"side", nullptr}});
    ASSERT_TRUE(resolved.ok) << name << ": " << resolved.value.dump();
  }
  ASSERT_TRUE(app.call("git_finish_merge", {{"author", nullptr}}).ok);
  for (const auto& name : names) EXPECT_EQ(run_git(local, {"show", "HEAD:" + name}), "decided\n") << name;
  EXPECT_EQ(run_git(local, {"status", "--porcelain", "--untracked-files=all"}), "");
}

// The folder of a conflicted file replaced by a file while the merge was open: the checkout
// that cancels the merge would have to delete that file to make the folder again.
TEST_F(PullScenarios, CancellingNamesAFileStandingWhereTheFolderOfAConflictedPathWas) {
  other_pushes({{"notes/a.md", "one\nTWO there\nthree\n"}});
  local_commits({{"notes/a.md", "one\nTWO here\nthree\n"}});
  ASSERT_EQ(pulled()["outcome"], "conflicts");
  std::filesystem::remove_all(local / "notes");
  write_file(local / "notes", "a file made while the merge was open\n");
  auto refused = app.call("git_abort_merge");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, file_in_the_way("notes", "notes/a.md"));
  EXPECT_EQ(read_file(local / "notes"), "a file made while the merge was open\n");
  EXPECT_TRUE(std::filesystem::exists(local / ".git/MERGE_HEAD"));

  std::filesystem::remove(local / "notes");
  ASSERT_TRUE(app.call("git_abort_merge").ok);
  EXPECT_EQ(read_file(local / "notes/a.md"), "one\nTWO here\nthree\n");
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
}

// Without a work tree (its configuration says core.bare) pull, cancel and resolve answer the
// status listing's refusal before the network, and write nothing: not in the folder, and not in
// the git folder. The git folder of a bare repository opened as the folder is no repository.
TEST_F(PullScenarios, WithoutAWorkTreePullCancelAndResolveAnswerTheStatusRefusal) {
  other_pushes({{"a.md", "one\nTWO there\nthree\n"}});
  local_commits({{"a.md", "one\nTWO here\nthree\n"}});
  ASSERT_EQ(pulled()["outcome"], "conflicts");
  const std::string merged = read_file(local / "a.md");
  // The git folder of the open merge, copied out as a bare repository of its own.
  auto bare_merge = sandbox.work() / "merge.git";
  std::filesystem::copy(local / ".git", bare_merge, std::filesystem::copy_options::recursive);
  run_git(bare_merge, {"config", "core.bare", "true"});
  run_git(local, {"config", "core.bare", "true"});
  auto* state = app.registry.get<library::WorkspaceState>();
  for (const auto& folder : {local, bare_merge}) {
    const std::string refusal(folder == local ? kNoWorkTree : kNotARepository);
    ASSERT_TRUE(library::open_workspace(*state, folder.string()));
    (void)peer.requests();
    EXPECT_EQ(app.call("git_abort_merge").value, refusal) << folder;
    EXPECT_EQ(app.call("git_resolve", {{"path", "a.md"}, {"content", "decided\n"}}).value, refusal) << folder;
    EXPECT_TRUE(std::filesystem::exists(folder / (folder == local ? ".git/MERGE_HEAD" : "MERGE_HEAD"))) << folder;
    std::filesystem::remove(folder / (folder == local ? ".git/MERGE_HEAD" : "MERGE_HEAD"));
    EXPECT_EQ(app.call("git_pull", {{"author", nullptr}}).value, refusal) << folder;
    EXPECT_TRUE(peer.requests().empty()) << folder;
  }
  EXPECT_EQ(read_file(local / "a.md"), merged);
  EXPECT_FALSE(std::filesystem::exists(bare_merge / "a.md"));
  run_git(local, {"config", "core.bare", "false"});
  ASSERT_TRUE(library::open_workspace(*state, local.string()));
}

TEST_F(PullScenarios, APullRefusesChangesAndADetachedHeadBeforeTheNetwork) {
  write_file(local / "a.md", "changed\n");
  (void)peer.requests();
  EXPECT_EQ(app.call("git_pull", {{"author", nullptr}}).value, std::string(kCommitBeforePull));
  run_git(local, {"checkout", "-q", "--", "a.md"});
  run_git(local, {"checkout", "-q", "--detach"});
  EXPECT_EQ(app.call("git_pull", {{"author", nullptr}}).value, std::string(kNotOnABranch));
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace sorvane::git
