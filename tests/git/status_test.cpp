#include "git/status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

namespace sorvane::git {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// git's own answer in this program's words: `git status --porcelain -z` read with the same
// rules of precedence, hidden paths and folder entries left out as the page leaves them out.
Files git_says(const std::filesystem::path& root) {
  std::string out = run_git(root, {"status", "--porcelain", "-z", "-uall", "--no-renames"});
  Files files;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\0', start);
    std::string record = out.substr(start, end - start);
    start = end + 1;
    char x = record[0], y = record[1];
    std::string path = record.substr(3);
    bool hidden = path.front() == '.' || path.find("/.") != std::string::npos;
    if (hidden || path.ends_with('/') || x == '!') continue;
    const char* word = x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D') ? "conflict"
                       : x == '?'                                                                ? "untracked"
                       : x == 'A'                                                                ? "added"
                       : x == 'D' || y == 'D'                                                    ? "deleted"
                                                                                                 : "modified";
    files.emplace_back(path, word);
  }
  std::sort(files.begin(), files.end());
  return files;
}

Files ours(const std::filesystem::path& root) {
  Files files = files_of(status_ok(root));
  std::sort(files.begin(), files.end());
  return files;
}

// Every kind of change the work tree can hold, judged as git judges it. Ours is asked first:
// git refreshes the index it reads.
TEST(GitStatus, JudgesEveryKindOfChangeAsGitDoes) {
  GitSandbox sandbox;
  auto inner = sandbox.repo("inner", {{"x.md", "x\n"}});
  auto root = sandbox.repo("r", {{"same-size.md", "aaaa\n"},
                                 {"touched.md", "same\n"},
                                 {"exec.sh", "echo\n"},
                                 {"to-link.md", "file\n"},
                                 {"gone.md", "g\n"},
                                 {"staged-mod.md", "s\n"},
                                 {".gitignore", "*.log\n!keep.log\nbuild/\n"},
                                 {".gitattributes", "*.txt text eol=crlf\n"},
                                 {"crlf.txt", "one\ntwo\n"},
                                 {"assumed.md", "a\n"},
                                 {"f2d", "file becoming a folder\n"},
                                 {"d2f/y.md", "folder becoming a file\n"},
                                 {"d2link/z.md", "folder becoming a link\n"},
                                 {"notes/deep/n.md", "n\n"}});
  std::filesystem::create_symlink("same-size.md", root / "was-link");
  run_git(root, {"add", "was-link"});
  write_file(root / "build/tracked.md", "t\n");
  run_git(root, {"add", "-f", "build/tracked.md"});
  run_git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub"});
  run_git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub-dirty"});
  run_git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub-clean"});
  run_git(root, {"commit", "-qm", "more"});
  run_git(root, {"update-index", "--assume-unchanged", "assumed.md"});

  write_file(root / "same-size.md", "bbbb\n");
  write_file(root / "touched.md", "same\n");
  std::filesystem::permissions(root / "exec.sh", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  std::filesystem::remove(root / "to-link.md");
  std::filesystem::create_symlink("gone.md", root / "to-link.md");
  std::filesystem::remove(root / "was-link");
  std::filesystem::create_symlink("touched.md", root / "was-link");
  std::filesystem::remove(root / "gone.md");
  write_file(root / "staged-new.md", "n\n");
  run_git(root, {"add", "staged-new.md"});
  std::filesystem::remove(root / "staged-new.md");
  write_file(root / "staged-mod.md", "changed\n");
  run_git(root, {"add", "staged-mod.md"});
  std::filesystem::remove(root / "staged-mod.md");
  write_file(root / "new/dir/u.md", "u\n");
  std::filesystem::create_directories(root / "empty/inside");
  write_file(root / "ignored.log", "i\n");
  write_file(root / "keep.log", "k\n");
  write_file(root / "build/out.md", "o\n");
  write_file(root / "build/tracked.md", "t changed\n");
  write_file(root / "crlf.txt", "one\r\ntwo\r\n");
  write_file(root / "assumed.md", "changed without a word\n");
  std::filesystem::remove(root / "f2d");
  write_file(root / "f2d/x.md", "x\n");
  std::filesystem::remove_all(root / "d2f");
  write_file(root / "d2f", "now a file\n");
  std::filesystem::remove_all(root / "d2link");
  std::filesystem::create_directories(root / "elsewhere");
  write_file(root / "elsewhere/z.md", "z\n");
  std::filesystem::create_directory_symlink("elsewhere", root / "d2link");
  sandbox.repo("r/nested", {{"x.md", "x"}});
  write_file(root / ".hidden/h.md", "h\n");
  write_file(root / "a b [1] \xC3\xBC.md", "odd name\n");
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);
  write_file(root / "notes/deep/n.md", "n changed\n");
  write_file(inner / "y.md", "y\n");
  run_git(root / "sub", {"commit", "-qm", "moved on", "--allow-empty"});
  write_file(root / "sub-dirty/untracked.md", "u\n");

  auto mine = ours(root);
  auto theirs = git_says(root);
  EXPECT_EQ(mine, theirs);
  // The cases the table is for, so that an agreement on less is no pass.
  for (const char* path : {"same-size.md", "exec.sh", "to-link.md", "was-link", "gone.md", "staged-new.md",
                           "staged-mod.md", "new/dir/u.md", "keep.log", "build/tracked.md", "f2d", "f2d/x.md",
                           "d2f", "d2f/y.md", "d2link", "d2link/z.md", "sub", "sub-dirty", "notes/deep/n.md"}) {
    EXPECT_TRUE(std::any_of(mine.begin(), mine.end(), [&](const auto& f) { return f.first == path; })) << path;
  }
}

// Untracked files under ignore rules of every form, in the top folder, in folders beneath
// and in the repository's own exclude file: the files git lists are the files listed.
TEST(GitStatus, IgnoreRulesOfEveryFormAreReadAsGitReadsThem) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"tracked.md", "t\n"}});
  write_file(root / ".gitignore",
             "# a comment\n*.log\n!keep.log\n/top-only.md\ndoc/*.tmp\n**/cache/\na/**/z.md\nlogs/**\n[Bb]uild/\n"
             "?.x\n\\#hash.md\nfolder-only/\nanywhere\n  spaced.md   \n*.bak\r\n");
  write_file(root / "sub/.gitignore", "!*.log\n/local.md\n");
  write_file(root / ".git/info/exclude", "excluded.md\n");
  for (const char* path :
       {"root.log", "keep.log", "sub/x.log", "sub/local.md", "sub/deeper/local.md", "top-only.md", "sub/top-only.md",
        "doc/a.tmp", "doc/deep/a.tmp", "x/cache/c.md", "cache/c.md", "a/z.md", "a/b/c/z.md", "logs/q.md",
        "Build/o.md", "build/o.md", "b.x", "ab.x", "#hash.md", "folder-only", "folder-only-not/f.md",
        "folder-only2/folder-only/f.md", "anywhere/inner.md", "deep/anywhere", "  spaced.md", "excluded.md",
        "sub/excluded.md", "w.bak", "fine.md", "[Bb]uild/literal.md"}) {
    write_file(root / path, "u\n");
  }
  auto mine = ours(root);
  EXPECT_EQ(mine, git_says(root));
  EXPECT_TRUE(std::any_of(mine.begin(), mine.end(), [](const auto& f) { return f.first == "sub/x.log"; }));
  EXPECT_TRUE(std::none_of(mine.begin(), mine.end(), [](const auto& f) { return f.first == "root.log"; }));
}

// A chain of nested folders, each with a file, changed at several depths: libgit2's own walk
// stops at a hundred levels; the status goes all the way down, as git does.
TEST(GitStatus, NestedFoldersOfAnyDepthAreListedAsGitListsThem) {
  for (int depth : {150, 1000}) {
    GitSandbox sandbox;
    auto root = sandbox.repo("chain");
    std::filesystem::path folder = root;
    for (int level = 1; level <= depth; ++level) {
      folder /= "d";
      write_file(folder / "f.md", std::to_string(level) + "\n");
    }
    run_git(root, {"add", "-A"});
    run_git(root, {"commit", "-qm", "chain"});
    std::filesystem::path at = root;
    for (int level = 1; level <= depth; ++level) {
      at /= "d";
      if (level == depth) write_file(at / "f.md", "changed at the bottom\n");
      if (level == depth / 2) write_file(at / "new.md", "new half way\n");
      if (level == depth / 3) std::filesystem::remove(at / "f.md");
    }
    auto mine = ours(root);
    EXPECT_EQ(mine.size(), 3u) << depth;
    EXPECT_EQ(mine, git_says(root)) << depth;
  }
}

// Past the longest path the system takes, nothing can be read: what lies there is passed over,
// as git passes over it, and the rest of the answer stands. (git itself overflows its stack on
// a tree this deep, so the chain is one it never recorded.)
TEST(GitStatus, AChainPastTheLongestPathIsPassedOver) {
  GitSandbox sandbox;
  auto root = sandbox.repo("chain", {{"a.md", "a\n"}});
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 5000; ++level) {
    ASSERT_EQ(::mkdirat(dir, "d", 0755), 0);
    int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = next;
  }
  int file = ::openat(dir, "f.md", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, "x\n", 2), 2);
  ::close(file);
  ::close(dir);
  write_file(root / "a.md", "a changed\n");
  EXPECT_EQ(ours(root), (Files{{"a.md", "modified"}}));
  EXPECT_EQ(git_says(root), (Files{{"a.md", "modified"}}));
}

}  // namespace
}  // namespace sorvane::git
