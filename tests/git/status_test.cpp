#include "git/status.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "git_fixture.h"

namespace sorvane::git {
namespace {

using testing::GitSandbox;
using testing::run_git;
using testing::write_file;

std::vector<std::pair<std::string, std::string>> files_of(const GitStatus& status) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : status.files) out.emplace_back(f.path, f.status);
  return out;
}

GitStatus status_ok(const std::filesystem::path& root) {
  auto answer = status_of(root);
  EXPECT_TRUE(answer) << (answer ? "" : answer.error());
  return answer ? *answer : GitStatus{};
}

TEST(GitStatus, AFolderWithoutRepositoryIsTheEmptyStatus) {
  GitSandbox sandbox;
  auto plain = sandbox.work() / "plain";
  write_file(plain / "a.md", "a");
  auto answer = status_ok(plain);
  EXPECT_EQ(dump_json(to_json(answer)),
            R"({"isRepo":false,"branch":null,"ahead":0,"behind":0,"remoteUrl":null,"remoteHost":null,)"
            R"("hasUpstream":false,"files":[],"merging":false,"unborn":false})");
}

TEST(GitStatus, AFifoWhereGitWouldReadIsNamedInsteadOfWaitedOn) {
  struct Case {
    const char* planted;
    const char* named;
  };
  const Case cases[] = {
      {".gitignore", ".gitignore"},
      {".gitattributes", ".gitattributes"},
      {"notes/.gitignore", "notes/.gitignore"},
      {".git/info/exclude", ".git/info/exclude"},
      {".git/HEAD", ".git/HEAD"},
  };
  for (const auto& c : cases) {
    GitSandbox sandbox;
    auto root = sandbox.repo("r", {{"notes/a.md", "a"}});
    std::filesystem::create_directories((root / c.planted).parent_path());
    std::filesystem::remove(root / c.planted);
    ASSERT_EQ(::mkfifo((root / c.planted).c_str(), 0600), 0) << c.planted;
    auto answer = status_of(root);
    ASSERT_FALSE(answer) << c.planted;
    EXPECT_EQ(answer.error(), "Git can't read \"" + std::string(c.named) +
                                  "\" in the open folder: it is not a regular file. Remove it and try again.");
  }
  // An ignored folder is never read by git, and neither is what it holds.
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{".gitignore", "build/\n"}, {"a.md", "a"}});
  std::filesystem::create_directories(root / "build");
  ASSERT_EQ(::mkfifo((root / "build/.gitignore").c_str(), 0600), 0);
  EXPECT_TRUE(status_of(root));
}

TEST(GitStatus, ASubfolderOfAWorkTreeIsNoRepository) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"notes/a.md", "a"}});
  EXPECT_FALSE(status_ok(root / "notes").is_repo);
}

TEST(GitStatus, ANewRepositoryIsUnbornOnMainWithEveryVisibleFileUntracked) {
  GitSandbox sandbox;
  auto root = sandbox.repo("fresh");
  write_file(root / "b.md", "b");
  write_file(root / "a.md", "a");
  write_file(root / ".gitignore", "*.log\n");
  write_file(root / "x.log", "ignored");
  write_file(root / ".trash/old.md", "gone");
  write_file(root / "drafts/one.md", "1");
  write_file(root / "drafts/two.md", "2");
  auto answer = status_ok(root);
  EXPECT_TRUE(answer.is_repo);
  EXPECT_EQ(answer.branch, "main");
  EXPECT_TRUE(answer.unborn);
  EXPECT_FALSE(answer.has_upstream);
  EXPECT_FALSE(answer.merging);
  using F = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(files_of(answer), (F{{"a.md", "untracked"},
                                 {"b.md", "untracked"},
                                 {"drafts/one.md", "untracked"},
                                 {"drafts/two.md", "untracked"}}));
}

TEST(GitStatus, EachChangeGetsItsStatusWord) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"kept.md", "k"}, {"edited.md", "1"}, {"gone.md", "g"}, {"moved.md", "m"},
                                 {"staged-then-deleted.md", "s"}, {"sub/deep.md", "d"}});
  write_file(root / "edited.md", "2");
  std::filesystem::remove(root / "gone.md");
  run_git(root, {"mv", "moved.md", "renamed.md"});
  write_file(root / "new-staged.md", "n");
  run_git(root, {"add", "new-staged.md"});
  write_file(root / "added-then-deleted.md", "x");
  run_git(root, {"add", "added-then-deleted.md"});
  std::filesystem::remove(root / "added-then-deleted.md");
  write_file(root / "staged-then-deleted.md", "changed");
  run_git(root, {"add", "staged-then-deleted.md"});
  std::filesystem::remove(root / "staged-then-deleted.md");
  write_file(root / "sub/deep.md", "deeper");

  using F = std::vector<std::pair<std::string, std::string>>;
  // Without rename detection a move reads as the old path deleted and the new one added.
  EXPECT_EQ(files_of(status_ok(root)), (F{{"added-then-deleted.md", "added"},
                                          {"edited.md", "modified"},
                                          {"gone.md", "deleted"},
                                          {"moved.md", "deleted"},
                                          {"new-staged.md", "added"},
                                          {"renamed.md", "added"},
                                          {"staged-then-deleted.md", "deleted"},
                                          {"sub/deep.md", "modified"}}));
}

TEST(GitStatus, HiddenFilesAndNestedRepositoriesNeverShow) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{".gitignore", "*.tmp\n"}, {"a.md", "a"}});
  write_file(root / ".gitignore", "*.tmp\n*.bak\n");
  write_file(root / ".trash/a.md", "trashed");
  write_file(root / "notes/.hidden.md", "h");
  write_file(root / "scratch.tmp", "t");
  sandbox.repo("r/inner", {{"x.md", "x"}});
  EXPECT_TRUE(status_ok(root).files.empty());
}

TEST(GitStatus, SortsByPathBytes) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  for (const char* name : {"b.md", "B.md", "a/b.md", "a.md", "\xC3\xA9.md", "ab.md"}) write_file(root / name, "x");
  std::vector<std::string> paths;
  for (const auto& f : status_ok(root).files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"B.md", "a.md", "a/b.md", "ab.md", "b.md", "\xC3\xA9.md"}));
}

TEST(GitStatus, ADetachedHeadHasNoBranchAndNoUpstream) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  run_git(root, {"checkout", "-q", "--detach"});
  auto answer = status_ok(root);
  EXPECT_FALSE(answer.branch);
  EXPECT_FALSE(answer.unborn);
  EXPECT_FALSE(answer.has_upstream);
  EXPECT_EQ(answer.ahead, 0u);
  EXPECT_EQ(answer.behind, 0u);
}

TEST(GitStatus, AConflictedFileReadsConflictAndTheMergeShows) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"doc.md", "base\n"}, {"other.md", "o\n"}});
  run_git(root, {"checkout", "-q", "-b", "theirs"});
  write_file(root / "doc.md", "theirs\n");
  run_git(root, {"commit", "-q", "-am", "theirs"});
  run_git(root, {"checkout", "-q", "main"});
  write_file(root / "doc.md", "ours\n");
  run_git(root, {"commit", "-q", "-am", "ours"});
  EXPECT_THROW(run_git(root, {"merge", "-q", "theirs"}), std::runtime_error);

  auto answer = status_ok(root);
  EXPECT_TRUE(answer.merging);
  ASSERT_EQ(answer.files.size(), 1u);
  EXPECT_EQ(answer.files[0].path, "doc.md");
  EXPECT_EQ(answer.files[0].status, "conflict");
}

TEST(GitStatus, ARebaseInProgressIsNoMerge) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"doc.md", "base\n"}});
  run_git(root, {"checkout", "-q", "-b", "topic"});
  write_file(root / "doc.md", "topic\n");
  run_git(root, {"commit", "-q", "-am", "topic"});
  run_git(root, {"checkout", "-q", "main"});
  write_file(root / "doc.md", "main\n");
  run_git(root, {"commit", "-q", "-am", "main"});
  run_git(root, {"checkout", "-q", "topic"});
  EXPECT_THROW(run_git(root, {"rebase", "-q", "main"}), std::runtime_error);

  auto answer = status_ok(root);
  EXPECT_FALSE(answer.merging);
  EXPECT_FALSE(answer.branch);  // a rebase detaches HEAD
}

TEST(GitStatus, CountsAheadAndBehindTheConfiguredUpstream) {
  GitSandbox sandbox;
  auto upstream = sandbox.repo("upstream", {{"a.md", "a"}});
  sandbox.git({"clone", "-q", upstream.string(), "clone"});
  auto root = sandbox.work() / "clone";
  for (int i = 0; i < 2; ++i) {
    write_file(upstream / "a.md", "upstream " + std::to_string(i));
    run_git(upstream, {"commit", "-q", "-am", "up"});
  }
  write_file(root / "b.md", "mine");
  run_git(root, {"add", "b.md"});
  run_git(root, {"commit", "-q", "-m", "mine"});
  run_git(root, {"fetch", "-q"});
  run_git(root, {"remote", "set-url", "origin", "https://reader:ghp_token@Example.ORG:8443/o/r.git"});

  auto answer = status_ok(root);
  EXPECT_TRUE(answer.has_upstream);
  EXPECT_EQ(answer.ahead, 1u);
  EXPECT_EQ(answer.behind, 2u);
  EXPECT_EQ(answer.remote_url, "https://Example.ORG:8443/o/r.git");
  EXPECT_EQ(answer.remote_host, "example.org");
}

TEST(GitStatus, AnUpstreamOnAnotherRemoteCountsAgainstThatRemote) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  auto head = run_git(root, {"rev-parse", "HEAD"});
  head.pop_back();
  write_file(root / "a.md", "b");
  run_git(root, {"commit", "-q", "-am", "second"});
  run_git(root, {"update-ref", "refs/remotes/backup/main", head});
  run_git(root, {"config", "branch.main.remote", "backup"});
  run_git(root, {"config", "branch.main.merge", "refs/heads/main"});
  run_git(root, {"remote", "add", "backup", "git@backup.example:o/r.git"});

  auto answer = status_ok(root);
  EXPECT_TRUE(answer.has_upstream);
  EXPECT_EQ(answer.ahead, 1u);
  EXPECT_EQ(answer.behind, 0u);
  EXPECT_FALSE(answer.remote_url);  // only `origin` is reported
}

TEST(GitStatus, WithoutUpstreamConfigurationOriginsBranchOfTheSameNameCounts) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  auto first = run_git(root, {"rev-parse", "HEAD"});
  first.pop_back();
  write_file(root / "a.md", "b");
  run_git(root, {"commit", "-q", "-am", "second"});
  run_git(root, {"remote", "add", "origin", "git@GitHub.com:o/r.git"});
  auto before = status_ok(root);
  EXPECT_FALSE(before.has_upstream);
  EXPECT_EQ(before.remote_url, "git@GitHub.com:o/r.git");
  EXPECT_EQ(before.remote_host, "github.com");

  run_git(root, {"update-ref", "refs/remotes/origin/main", first});
  auto after = status_ok(root);
  EXPECT_TRUE(after.has_upstream);
  EXPECT_EQ(after.ahead, 1u);
  EXPECT_EQ(after.behind, 0u);
}

}  // namespace
}  // namespace sorvane::git
