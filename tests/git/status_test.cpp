#include "git/status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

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

namespace sorvane::git {
namespace {

// Tracked hidden files below the top (a folder's own .gitignore, a hidden folder inside a
// folder) are nothing the page shows: never looked at, and never read as deleted.
TEST(GitStatus, TrackedHiddenFilesBelowTheTopNeverShow) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"notes/.gitignore", "*.tmp\n"},
                                 {"notes/a.md", "a\n"},
                                 {"notes/deep/.keep", ""},
                                 {"a/b/.trash/old.md", "o\n"},
                                 {".top", "t\n"}});
  write_file(root / "notes/a.md", "changed\n");
  write_file(root / "notes/deep/.keep", "changed\n");
  EXPECT_EQ(files_of(status_ok(root)), (Files{{"notes/a.md", "modified"}}));
}

// A byte-order mark before the first rule of any ignore file is no part of that rule, as git
// and libgit2 read it: otherwise the ignored file would be listed and committed.
TEST(GitStatus, AByteOrderMarkBeforeTheFirstRuleOfAnIgnoreFileIsNoPartOfIt) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"tracked.md", "t\n"}});
  const std::string bom = "\xEF\xBB\xBF";
  write_file(root / ".gitignore", bom + "debug.log\n");
  write_file(root / "notes/.gitignore", bom + "notes.log\r\n");
  write_file(root / ".git/info/exclude", bom + "excluded.log\n");
  write_file(sandbox.work() / "user-ignore", bom + "user.log");
  run_git(root, {"config", "core.excludesFile", (sandbox.work() / "user-ignore").string()});
  for (const char* path : {"debug.log", "notes/notes.log", "excluded.log", "user.log", "kept.md"}) {
    write_file(root / path, "x\n");
  }
  auto mine = ours(root);
  EXPECT_EQ(mine, git_says(root));
  EXPECT_EQ(mine, (Files{{"kept.md", "untracked"}}));
}

// A file git is told to assume unchanged is not looked for on disk: gone, it is no deletion
// (which would stop a pull and go into the automatic commit).
TEST(GitStatus, AFileAssumedUnchangedIsNotLookedForOnDisk) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"assumed.md", "a\n"}, {"gone/assumed.md", "b\n"}, {"other.md", "o\n"}});
  run_git(root, {"update-index", "--assume-unchanged", "assumed.md", "gone/assumed.md"});
  std::filesystem::remove(root / "assumed.md");
  std::filesystem::remove_all(root / "gone");
  std::filesystem::remove(root / "other.md");
  auto mine = ours(root);
  EXPECT_EQ(mine, git_says(root));
  EXPECT_EQ(mine, (Files{{"other.md", "deleted"}}));
}

// Outside a sparse checkout a folder's .gitignore is not on disk (or a link stands there), and
// git reads its rules from the index: what they ignore is not listed, so the automatic commit
// never takes it. A .gitignore that is on disk is read from there, whatever the index holds.
TEST(GitStatus, AnIgnoreFileOutsideTheSparseCheckoutIsReadFromTheIndex) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{".gitignore", "top.log\n"},
                                 {"gone/.gitignore", "secret.md\n"},
                                 {"gone/kept.md", "k\n"},
                                 {"linked/.gitignore", "secret.md\n"},
                                 {"linked/kept.md", "k\n"},
                                 {"edited/.gitignore", "secret.md\n"},
                                 {"edited/kept.md", "k\n"}});
  run_git(root, {"update-index", "--skip-worktree", ".gitignore", "gone/.gitignore", "linked/.gitignore",
                 "edited/.gitignore"});
  std::filesystem::remove(root / ".gitignore");
  std::filesystem::remove(root / "gone/.gitignore");
  std::filesystem::remove(root / "linked/.gitignore");
  std::filesystem::create_symlink("kept.md", root / "linked/.gitignore");
  write_file(root / "edited/.gitignore", "other.md\n");
  for (const char* path : {"top.log", "gone/secret.md", "linked/secret.md", "edited/secret.md", "edited/other.md"}) {
    write_file(root / path, "x\n");
  }
  auto mine = ours(root);
  EXPECT_EQ(mine, git_says(root));
  EXPECT_EQ(mine, (Files{{"edited/secret.md", "untracked"}}));
}

// A submodule whose only change is one the page would never list itself (a hidden file, a
// name that is no UTF-8, a repository made inside it) has changed all the same, as git says.
TEST(GitStatus, ASubmoduleChangedOnlyWhereThePageNeverLooksHasChanged) {
  GitSandbox sandbox;
  auto inner = sandbox.repo("inner", {{"x.md", "x\n"}, {".env", "a=1\n"}});
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  for (const char* sub : {"hidden-edit", "hidden-new", "bytes", "nested", "clean"}) {
    run_git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), sub});
  }
  run_git(root, {"commit", "-qm", "submodules"});
  write_file(root / "hidden-edit/.env", "a=2\n");
  write_file(root / "hidden-new/.cache/c", "c\n");
  write_file(root / "bytes/caf\xE9.md", "a Latin-1 name\n");
  sandbox.repo("r/nested/inner-repo", {{"y.md", "y\n"}});
  auto mine = ours(root);
  EXPECT_EQ(mine, git_says(root));
  EXPECT_EQ(mine, (Files{{"bytes", "modified"}, {"hidden-edit", "modified"}, {"hidden-new", "modified"}, {"nested", "modified"}}));
}

// How much of a submodule's change counts: submodule.<name>.ignore in the repository's
// configuration, else in .gitmodules, else diff.ignoreSubmodules, as git reads them.
TEST(GitStatus, SubmoduleIgnoreSettingsAreReadAsGitReadsThem) {
  GitSandbox sandbox;
  auto inner = sandbox.repo("inner", {{"x.md", "x\n"}});
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  for (const char* sub : {"untracked-only", "edited", "moved"}) {
    run_git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), sub});
  }
  run_git(root, {"commit", "-qm", "submodules"});
  write_file(root / "untracked-only/new.md", "n\n");
  write_file(root / "edited/x.md", "edited\n");
  run_git(root / "moved", {"commit", "-qm", "moved on", "--allow-empty"});
  struct Setting {
    const char* file;  // nullptr: the repository's configuration
    const char* key;
    const char* value;
  };
  const std::vector<std::vector<Setting>> cases = {
      {},
      {{nullptr, "diff.ignoreSubmodules", "none"}},
      {{nullptr, "diff.ignoreSubmodules", "untracked"}},
      {{nullptr, "diff.ignoreSubmodules", "dirty"}},
      {{nullptr, "diff.ignoreSubmodules", "all"}},
      {{nullptr, "submodule.edited.ignore", "all"}},
      {{".gitmodules", "submodule.edited.ignore", "all"}},
      {{".gitmodules", "submodule.moved.ignore", "dirty"}, {nullptr, "diff.ignoreSubmodules", "all"}},
      {{".gitmodules", "submodule.untracked-only.ignore", "all"}, {nullptr, "submodule.untracked-only.ignore", "none"}},
      {{".gitmodules", "submodule.edited.ignore", "untracked"}, {nullptr, "diff.ignoreSubmodules", "none"}},
  };
  std::set<Files> answers;
  for (const auto& settings : cases) {
    std::string named;
    for (const auto& s : settings) {
      std::vector<std::string> args{"config"};
      if (s.file != nullptr) args.insert(args.end(), {"-f", s.file});
      run_git(root, [&] { auto a = args; a.insert(a.end(), {s.key, s.value}); return a; }());
      named += std::string(s.file ? s.file : "config") + " " + s.key + "=" + s.value + "; ";
    }
    auto mine = ours(root);
    EXPECT_EQ(mine, git_says(root)) << named;
    answers.insert(mine);
    for (const auto& s : settings) {
      std::vector<std::string> args{"config"};
      if (s.file != nullptr) args.insert(args.end(), {"-f", s.file});
      args.insert(args.end(), {"--unset", s.key});
      run_git(root, args);
    }
  }
  // The settings make a difference: every one of these answers came.
  for (const Files& expected : {Files{{"edited", "modified"}, {"moved", "modified"}, {"untracked-only", "modified"}},
                                Files{{"edited", "modified"}, {"moved", "modified"}}, Files{{"moved", "modified"}},
                                Files{}}) {
    EXPECT_EQ(answers.count(expected), 1u) << expected.size();
  }
}

// .gitmodules is read as git reads it, without its includes: neither a file they name that
// sets a submodule's ignore setting, nor a FIFO they name, which would hold the status for good.
TEST(GitStatus, TheSubmodulesFileIsReadWithoutItsIncludes) {
  GitSandbox sandbox;
  auto inner = sandbox.repo("inner", {{"x.md", "x\n"}});
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  run_git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub"});
  run_git(root, {"commit", "-qm", "submodule"});
  write_file(root / "sub/x.md", "edited\n");
  write_file(sandbox.work() / "ignore-all.cfg", "[submodule \"sub\"]\n\tignore = all\n");
  auto fifo = sandbox.work() / "waiting.cfg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto modules = testing::read_file(root / ".gitmodules");
  for (const std::string& include : {"[include]\n\tpath = " + (sandbox.work() / "ignore-all.cfg").string() + "\n",
                                     "[include]\n\tpath = " + fifo.string() + "\n",
                                     "\t[IncludeIf \"gitdir:" + root.string() + "/\"]\n\tpath = " + fifo.string() + "\n",
                                     // Space that libgit2 passes over before a section.
                                     "\r[include] path = " + (sandbox.work() / "ignore-all.cfg").string() + "\n",
                                     "\v[include]\n\tpath = " + fifo.string() + "\n"}) {
    write_file(root / ".gitmodules", modules + include);
    bool waited = false;
    auto mine = testing::never_waiting_on(fifo, waited, [&] { return ours(root); });
    EXPECT_FALSE(waited) << include;
    // git refuses a vertical tab there as a bad line; libgit2 reads the section after it.
    if (!include.starts_with('\v')) {
      EXPECT_EQ(mine, git_says(root)) << include;
    }
    EXPECT_EQ(mine, (Files{{"sub", "modified"}})) << include;
  }
}

// With core.ignorecase a name on disk that differs from the index's only in case is the
// tracked file, as git reads it: never one deleted file beside another untracked one.
TEST(GitStatus, UnderIgnoreCaseANameDifferingOnlyInCaseIsTheTrackedFile) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"readme.md", "r\n"}, {"docs/a.md", "a\n"}, {"Notes.md", "n\n"}, {"kept.md", "k\n"},
                                 {"Plan", "a file that became a folder\n"}});
  run_git(root, {"config", "core.ignorecase", "true"});
  std::filesystem::rename(root / "readme.md", root / "README.md");
  std::filesystem::rename(root / "docs", root / "Docs");
  std::filesystem::remove(root / "Plan");
  write_file(root / "Plan/inside.md", "i\n");
  write_file(root / "plan", "the tracked name under another case\n");
  write_file(root / "NOTES.md", "another file on a file system that tells cases apart\n");
  write_file(root / "New.md", "new\n");
  // A file left in conflict, on disk under another case.
  std::string blob = run_git(root, {"hash-object", "-w", "--stdin"}, {}, "a side\n");
  blob.pop_back();
  run_git(root, {"update-index", "--index-info"}, {},
          "100644 " + blob + " 1\tMerged.md\n100644 " + blob + " 2\tMerged.md\n100644 " + blob + " 3\tMerged.md\n");
  write_file(root / "merged.md", "<<<<<<< ours\n");
  auto mine = ours(root);
  EXPECT_EQ(mine, git_says(root));
  for (const auto& [path, status] : mine) EXPECT_TRUE(status != "untracked" || path == "New.md" || path == "Plan/inside.md") << path;
}

// A relative core.excludesFile names a file at the top of the work tree, wherever the program
// was started.
TEST(GitStatus, ARelativeExcludesFileIsReadFromTheTopOfTheWorkTree) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  write_file(root / "my-ignore", "secret.md\n");
  run_git(root, {"config", "core.excludesFile", "my-ignore"});
  write_file(root / "secret.md", "s\n");
  write_file(root / "kept.md", "k\n");
  // Another file of that name in the program's own folder, which must not count.
  auto elsewhere = sandbox.work() / "elsewhere";
  write_file(elsewhere / "my-ignore", "kept.md\n");
  auto started_in = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere);
  auto mine = ours(root);
  std::filesystem::current_path(started_in);
  EXPECT_EQ(mine, git_says(root));
  EXPECT_EQ(mine, (Files{{"kept.md", "untracked"}, {"my-ignore", "untracked"}}));
}

// Rules git reads in its own way, each in a folder of its own: "[:" without ":]" (the "["
// is a member of the set), a class git does not know (the rule matches nothing at all), an
// escaped backslash before trailing spaces (which go), lines of blanks only, "**" after a
// name's bytes or before an escaped slash, and escaped letters and bracket letters under
// core.ignorecase (compared as written).
TEST(GitStatus, PatternsAreMatchedAsGitMatchesThem) {
  using namespace std::string_literals;
  struct Case {
    std::string rules;
    std::vector<std::string> names;
  };
  const std::vector<Case> plain = {
      {"a[[:x]\n", {"a[", "a:", "ax", "ay"}},
      {"[![:foo:]]\n*[[:foo:]]\n", {"a", "b.md"}},
      {"[[:]y\n", {"[", ":", "y", "z"}},
      {"b[[:alpha:]\n", {"b", "bc", "b["}},
      {"dbl\\\\ \n", {"dbl\\", "dbl\\ "}},
      {"esc\\ \n", {"esc", "esc "}},
      {"   \n\n  \t\n \n", {"a", " ", "\t"}},
      {"foo**/bar\n", {"foox/y/bar", "foo/bar", "fooxbar", "fo/bar"}},
      {"**\\/b\n", {"x/b", "x/y/b", "b"}},
      {"/a/**b\n", {"a/xb", "a/x/b", "a/b"}},
      {"[a-]z\n[]]q\n[!]]w\n", {"az", "-z", "bz", "]q", "aq", "]w", "aw"}},
      // git reads each line as a C string: a NUL ends its rule, and the next line is read.
      {"foo\0zzz\nbar*\n!bar\0q\nbaz \0\n\0x\n"s, {"foo", "foozzz", "bar", "barx", "baz", "x"}},
  };
  const std::vector<Case> folded = {
      {"\\A*\n", {"Abc", "abc"}},
      {"[A]*\n", {"Ax", "ax"}},
      {"[a-c]x\n", {"Bx", "bx", "dx"}},
      {"[[:upper:]]y\n[[:lower:]]z\n", {"Ay", "ay", "Az", "az"}},
      {"MiXed\n", {"mixed", "MIXED"}},
  };
  for (bool fold_case : {false, true}) {
    GitSandbox sandbox;
    auto root = sandbox.repo("r", {{"tracked.md", "t\n"}});
    if (fold_case) run_git(root, {"config", "core.ignorecase", "true"});
    const auto& cases = fold_case ? folded : plain;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      auto folder = root / ("case" + std::to_string(i));
      write_file(folder / ".gitignore", cases[i].rules);
      for (const auto& name : cases[i].names) write_file(folder / name, "x\n");
    }
    auto mine = ours(root);
    auto theirs = git_says(root);
    EXPECT_EQ(mine, theirs) << (fold_case ? "with" : "without") << " core.ignorecase";
  }
}

}  // namespace
}  // namespace sorvane::git
