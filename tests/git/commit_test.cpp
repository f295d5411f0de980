#include "git/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "git/git_texts.h"
#include "git/history.h"
#include "git/status.h"
#include "git_fixture.h"

namespace sorvane::git {
namespace {

using testing::fsck_errors;
using testing::GitSandbox;
using testing::never_waiting_on;
using testing::run_git;
using testing::write_file;

std::string last(const std::filesystem::path& root, const char* format) {
  auto out = run_git(root, {"log", "-1", "--format=" + std::string(format)});
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string error_of(const Result<std::string>& answer) { return answer ? "ok: " + *answer : answer.error(); }

TEST(GitCommit, RefusesInTheOrderOfItsChecks) {
  GitSandbox sandbox;
  auto plain = sandbox.work() / "plain";
  std::filesystem::create_directories(plain);
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  struct Case {
    std::filesystem::path root;
    const char* message;
    std::vector<std::string> paths;
    std::string error;
  } cases[] = {
      {plain, " \n\t ", {}, std::string(kWriteMessageFirst)},
      {plain, "msg", {}, std::string(kChooseFiles)},
      {plain, "msg", {"a.md"}, std::string(kNotARepository)},
      {root, "msg", {"a.md", "../outside.md"}, "\"../outside.md\" is not a path inside the open folder"},
      {root, "msg", {".gitignore"}, "\".gitignore\" is not a path inside the open folder"},
      {root, "msg", {"a.md"}, std::string(kNothingToCommit)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(commit(c.root, c.message, c.paths, std::nullopt)), c.error) << c.message;
  }
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, TheFirstCommitHasNoParentAndLandsOnMain) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  write_file(root / "a.md", "a");
  write_file(root / "b.md", "b");
  auto id = commit(root, "  \n First words\n", {"a.md"}, std::nullopt);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->size(), 7u);
  EXPECT_EQ(last(root, "%h %P|%B"), *id + " |First words");
  EXPECT_EQ(last(root, "%an <%ae>"), "Ada Writer <ada@example.org>");
  EXPECT_EQ(run_git(root, {"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");
  EXPECT_EQ(run_git(root, {"ls-tree", "--name-only", "HEAD"}), "a.md\n");  // b.md stays out
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, RecordsADeletionAndIgnoresAPathThatIsNowhere) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}, {"b.md", "b"}});
  std::filesystem::remove(root / "a.md");
  ASSERT_TRUE(commit(root, "remove a", {"a.md", "never-was.md"}, std::nullopt));
  EXPECT_EQ(run_git(root, {"ls-tree", "--name-only", "HEAD"}), "b.md\n");
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, APlainFolderFailsWithLibgit2sMessage) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  write_file(root / "folder/x.md", "x");
  auto answer = commit(root, "folder", {"folder"}, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("folder"), std::string::npos) << answer.error();
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), "?? folder/\n");  // nothing staged
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, AFailingPathLeavesTheIndexUnwritten) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  write_file(root / "a.md", "changed");
  EXPECT_FALSE(commit(root, "msg", {"a.md", "bad//path"}, std::nullopt));
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), " M a.md\n");
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, UnchangedFilesAreRefusedYetStaged) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  write_file(root / "a.md", "b");
  run_git(root, {"add", "a.md"});
  write_file(root / "a.md", "a");
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), "MM a.md\n");
  EXPECT_EQ(error_of(commit(root, "msg", {"a.md"}, std::nullopt)), kNothingToCommit);
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), "");
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, ChangesStagedByAnotherProgramGoIn) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}, {"b.md", "b"}});
  write_file(root / "a.md", "a2");
  write_file(root / "b.md", "b2");
  run_git(root, {"add", "b.md"});
  ASSERT_TRUE(commit(root, "msg", {"a.md"}, std::nullopt));
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), "");
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, RefusesDuringAMergeEvenForCleanFiles) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"doc.md", "base\n"}, {"clean.md", "c\n"}});
  run_git(root, {"checkout", "-q", "-b", "theirs"});
  write_file(root / "doc.md", "theirs\n");
  run_git(root, {"commit", "-q", "-am", "theirs"});
  run_git(root, {"checkout", "-q", "main"});
  write_file(root / "doc.md", "ours\n");
  run_git(root, {"commit", "-q", "-am", "ours"});
  EXPECT_THROW(run_git(root, {"merge", "-q", "theirs"}), std::runtime_error);
  write_file(root / "clean.md", "edited\n");
  EXPECT_EQ(error_of(commit(root, "msg", {"clean.md"}, std::nullopt)), kFinishMergeFirst);
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, SignsWithTheTrimmedAuthorOrFallsBackToTheConfiguredOne) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "0"}});
  struct Case {
    std::optional<Author> author;
    const char* signed_as;
  } cases[] = {
      {Author{"  Grace Hopper \n", "\xC2\xA0grace@example.org "}, "Grace Hopper <grace@example.org>"},
      {Author{"   ", "grace@example.org"}, "Ada Writer <ada@example.org>"},
      {Author{"Grace", ""}, "Ada Writer <ada@example.org>"},
      {std::nullopt, "Ada Writer <ada@example.org>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    write_file(root / "a.md", std::to_string(++n));
    ASSERT_TRUE(commit(root, "msg", {"a.md"}, c.author));
    EXPECT_EQ(last(root, "%an <%ae>|%cn <%ce>"), std::string(c.signed_as) + "|" + c.signed_as);
  }
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, WithoutAnyIdentityAsksForOne) {
  GitSandbox sandbox(/*with_identity=*/false);
  auto root = sandbox.repo("r");
  write_file(root / "a.md", "a");
  EXPECT_EQ(error_of(commit(root, "msg", {"a.md"}, std::nullopt)), kSetAuthor);
  EXPECT_EQ(error_of(commit(root, "msg", {"a.md"}, Author{"Name", "  "})), kSetAuthor);
  EXPECT_EQ(error_of(commit(root, "msg", {"a.md"}, Author{std::string("Na\0me", 5), "a@b"})), kNulInAuthor);
  EXPECT_TRUE(commit(root, "msg", {"a.md"}, Author{"Name", "name@example.org"}));
  EXPECT_EQ(fsck_errors(root), "");
}

// The git CLI is the oracle: the identity it writes for the same name and e-mail.
std::string identity_git_writes(const GitSandbox& sandbox, const std::string& name, const std::string& email) {
  auto oracle = sandbox.work() / "oracle";
  if (!std::filesystem::exists(oracle)) sandbox.repo("oracle");
  run_git(oracle, {"-c", "user.name=" + name, "-c", "user.email=" + email, "commit", "-q", "--allow-empty", "-m", "x"});
  return last(oracle, "%an <%ae>");
}

TEST(GitCommit, AnIdentityWithLineBreaksOrAngleBracketsIsCleanedAsGitCleansIt) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "0"}});
  const std::pair<std::string, std::string> identities[] = {
      {"Grace\nHopper", "grace@example.org"},
      {"Grace <Hopper>", "<grace@example.org>"},
      {"  .Grace Hopper;: ", "grace@exa\nmple.org\n"},
      {"Eve\nauthor Mallory <m@example.org> 0 +0000", "eve@example.org"},
      {"Grace\r\n", "\"grace\"@example.org"},
  };
  int n = 0;
  for (const auto& [name, email] : identities) {
    write_file(root / "a.md", std::to_string(++n));
    auto id = commit(root, "msg", {"a.md"}, Author{name, email});
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(last(root, "%an <%ae>"), identity_git_writes(sandbox, name, email)) << name;
    EXPECT_EQ(fsck_errors(root), "") << name;
  }
  // The configured identity is cleaned the same way.
  sandbox.git({"config", "--global", "user.name", "Ada\nWriter"});
  write_file(root / "a.md", "configured");
  ASSERT_TRUE(commit(root, "msg", {"a.md"}, std::nullopt));
  EXPECT_EQ(last(root, "%an <%ae>"), "AdaWriter <ada@example.org>");
  // Nothing but what git strips leaves no identity: the configured one signs instead.
  write_file(root / "a.md", "stripped away");
  ASSERT_TRUE(commit(root, "msg", {"a.md"}, Author{"<>", "grace@example.org"}));
  EXPECT_EQ(last(root, "%an <%ae>"), "AdaWriter <ada@example.org>");
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, AMessageHoldingANulIsRefusedAndWritesNothing) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "0"}});
  write_file(root / "a.md", "1");
  auto head = run_git(root, {"rev-parse", "HEAD"});
  auto objects = run_git(root, {"count-objects"});
  EXPECT_EQ(error_of(commit(root, std::string("kept\0lost", 10), {"a.md"}, std::nullopt)), kNulInMessage);
  EXPECT_EQ(run_git(root, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(run_git(root, {"count-objects"}), objects);
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), " M a.md\n");
  EXPECT_EQ(fsck_errors(root), "");
}

// The reproduction: a committed folder replaced by a link to a folder outside the open folder.
// Names that Linux and git allow, though another system's file names could not hold them:
// the status lists each exactly as `git status -z` does, and every path it lists can be
// committed, so one such file never holds up a commit of all changes.
TEST(GitCommit, EveryPathTheStatusListsCanBeCommitted) {
  GitSandbox sandbox;
  const std::vector<std::string> names = {
      "say \"hi\".md", "back\\slash.md", "a:b.md", "d\\ir/x:y.md", "q?*<>|.md", " padded.md ", "tab\there.md",
      "ends with a dot.", "!bang.md", "#hash.md"};
  std::map<std::string, std::string> committed{{"keep.md", "k"}};
  for (const auto& name : names) committed[name] = "committed\n";
  auto root = sandbox.repo("r", committed);
  for (const auto& name : names) write_file(root / name, "changed\n");
  write_file(root / "new \"one\".md", "new\n");

  std::vector<std::string> expected;  // the paths of `git status -z`, whose entries end in NUL
  std::string listed = run_git(root, {"status", "--porcelain", "-z", "--untracked-files=all"});
  for (std::size_t at = 0; at < listed.size();) {
    auto end = listed.find('\0', at);
    expected.push_back(listed.substr(at + 3, end - at - 3));
    at = end + 1;
  }
  std::sort(expected.begin(), expected.end());
  auto status = status_of(root);
  ASSERT_TRUE(status) << status.error();
  std::vector<std::string> paths;
  for (const auto& file : status->files) paths.push_back(file.path);
  EXPECT_EQ(paths, expected);
  ASSERT_EQ(paths.size(), names.size() + 1);

  EXPECT_EQ(error_of(commit(root, "all", paths, std::nullopt)).substr(0, 4), "ok: ");
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), "");
  EXPECT_EQ(fsck_errors(root), "");
  for (const auto& name : names) write_file(root / name, "changed again\n");
  for (const auto& name : names) EXPECT_TRUE(discard(root, name)) << name;
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), "");
}

TEST(GitCommit, APathBeyondASymbolicLinkIsRefusedAsGitRefusesIt) {
  GitSandbox sandbox;
  auto outside = sandbox.work() / "outside";
  write_file(outside / "s.md", "outside secret\n");
  auto root = sandbox.repo("r", {{"clink/s.md", "A\n"}, {"b.md", "b\n"}});
  std::filesystem::remove_all(root / "clink");
  std::filesystem::create_directory_symlink(outside, root / "clink");
  EXPECT_THROW(run_git(root, {"add", "clink/s.md"}), std::runtime_error);  // "beyond a symbolic link"
  auto head = run_git(root, {"rev-parse", "HEAD"});
  write_file(root / "b.md", "b2\n");

  EXPECT_EQ(error_of(commit(root, "msg", {"b.md", "clink/s.md"}, std::nullopt)), "\"clink/s.md\" is beyond a symbolic link");
  EXPECT_EQ(run_git(root, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(run_git(root, {"diff", "--cached", "--name-only"}), "");  // the index is unwritten
  EXPECT_EQ(run_git(root, {"ls-files", "-s", "clink/s.md"}).substr(7, 40),
            run_git(root, {"rev-parse", "HEAD:clink/s.md"}).substr(0, 40));
  EXPECT_EQ(fsck_errors(root), "");
}

// A committed file replaced by a FIFO: git refuses to add it; hashing it would wait for a
// writer that never comes, and record an empty file once one does.
TEST(GitCommit, AFifoAtACommittedPathIsRefusedWithoutWaitingOnIt) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a\n"}, {"b.md", "b\n"}});
  std::filesystem::remove(root / "a.md");
  ASSERT_EQ(::mkfifo((root / "a.md").c_str(), 0644), 0);
  EXPECT_THROW(run_git(root, {"add", "a.md"}), std::runtime_error);  // "can only add regular files..."
  auto head = run_git(root, {"rev-parse", "HEAD"});
  write_file(root / "b.md", "b2\n");

  bool waited = false;
  auto answer = never_waiting_on(root / "a.md", waited,
                                 [&] { return error_of(commit(root, "msg", {"b.md", "a.md"}, std::nullopt)); });
  EXPECT_FALSE(waited);
  EXPECT_EQ(answer, "\"a.md\" is not a file, a link or a folder, so git can't record it");
  EXPECT_EQ(run_git(root, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(run_git(root, {"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(fsck_errors(root), "");
}

// A file inside a submodule, or inside another repository the folder holds: git refuses the
// first and adds nothing for the second. Staged here, the file would replace the submodule in
// this repository's tree.
TEST(GitCommit, AFileOfARepositoryWithinIsNeverCommittedHere) {
  GitSandbox sandbox;
  auto inner = sandbox.repo("inner", {{"x.md", "x\n"}});
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  run_git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub"});
  run_git(root, {"commit", "-qm", "sub"});
  write_file(root / "sub/x.md", "changed\n");
  std::filesystem::create_directories(root / "nested");
  run_git(root / "nested", {"init", "-q"});
  write_file(root / "nested/deeper/y.md", "y\n");
  write_file(root / "a.md", "a2\n");
  EXPECT_THROW(run_git(root, {"add", "sub/x.md"}), std::runtime_error);  // "is in submodule 'sub'"
  run_git(root, {"add", "nested/deeper/y.md"});                          // passed over
  auto head = run_git(root, {"rev-parse", "HEAD"});
  auto index = run_git(root, {"ls-files", "-s"});
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"sub/x.md", "\"sub/x.md\" belongs to the repository in \"sub\", not to this one"},
      {"nested/deeper/y.md", "\"nested/deeper/y.md\" belongs to the repository in \"nested\", not to this one"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(commit(root, "msg", {"a.md", c.path}, std::nullopt)), c.error);
    EXPECT_EQ(run_git(root, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(run_git(root, {"ls-files", "-s"}), index);
  }
  EXPECT_EQ(run_git(root, {"ls-tree", "HEAD", "sub"}).substr(0, 6), "160000");
  EXPECT_EQ(fsck_errors(root), "");
}

TEST(GitCommit, ALinkOfItsOwnIsRecordedAsALinkAsGitAddsIt) {
  GitSandbox sandbox;
  write_file(sandbox.work() / "elsewhere.md", "elsewhere\n");
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  std::filesystem::remove(root / "a.md");
  std::filesystem::create_symlink("../elsewhere.md", root / "a.md");
  ASSERT_TRUE(commit(root, "link", {"a.md"}, std::nullopt));
  auto ours = run_git(root, {"ls-tree", "HEAD", "a.md"});
  run_git(root, {"add", "a.md"});
  EXPECT_EQ(ours, run_git(root, {"ls-tree", run_git(root, {"write-tree"}).substr(0, 40), "a.md"}));
  EXPECT_EQ(ours.substr(0, 6), "120000");
  EXPECT_EQ(fsck_errors(root), "");
}

}  // namespace
}  // namespace sorvane::git
