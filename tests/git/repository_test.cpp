#include "git/repository.h"

#include <gtest/gtest.h>

#include "git/git_texts.h"
#include "git/repository_access.h"
#include "git/status.h"
#include "git_fixture.h"

namespace sorvane::git {
namespace {

using testing::GitSandbox;
using testing::run_git;
using testing::write_file;

std::string describe(const std::optional<Author>& who) {
  return who ? who->name + " <" + who->email + ">" : "null";
}

TEST(GitAuthor, ReadsTheIdentityGitWouldUse) {
  GitSandbox sandbox;
  auto plain = sandbox.work() / "plain";
  std::filesystem::create_directories(plain);
  auto local = sandbox.repo("local");
  run_git(local, {"config", "user.name", "  Local Name "});
  EXPECT_EQ(describe(author(std::nullopt)), "Ada Writer <ada@example.org>");
  EXPECT_EQ(describe(author(plain)), "Ada Writer <ada@example.org>");
  // The repository's configuration includes the global level; values come as stored.
  EXPECT_EQ(describe(author(local)), "  Local Name  <ada@example.org>");
}

TEST(GitAuthor, IsNullWithoutAnEmail) {
  GitSandbox sandbox(/*with_identity=*/false);
  sandbox.git({"config", "--global", "user.name", "Only Name"});
  auto local = sandbox.repo("local");
  EXPECT_EQ(describe(author(std::nullopt)), "null");
  EXPECT_EQ(describe(author(local)), "null");
  run_git(local, {"config", "user.email", "local@example.org"});
  EXPECT_EQ(describe(author(local)), "Only Name <local@example.org>");
}

TEST(GitInit, MakesARepositoryWhoseFirstCommitLandsOnMain) {
  GitSandbox sandbox;
  auto root = sandbox.work() / "new" / "deeper";
  ASSERT_TRUE(init(root));
  EXPECT_TRUE(std::filesystem::is_directory(root / ".git"));
  EXPECT_EQ(run_git(root, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
  auto state = status_of(root);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->unborn);
  EXPECT_EQ(state->branch, "main");
}

TEST(GitInit, RefusesAFolderThatAlreadyIsARepository) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  auto head_before = run_git(root, {"rev-parse", "HEAD"});
  auto answer = init(root);
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
  EXPECT_EQ(run_git(root, {"rev-parse", "HEAD"}), head_before);
}

TEST(GitErrorText, PrefixesNetworkAndTlsFailuresOnly) {
  ensure_libgit2();
  struct Case {
    int klass;
    const char* expected;
  } cases[] = {
      {GIT_ERROR_NET, "Could not reach the server: failed to resolve address for nowhere.invalid"},
      {GIT_ERROR_SSL, "Could not reach the server: failed to resolve address for nowhere.invalid"},
      {GIT_ERROR_REFERENCE, "failed to resolve address for nowhere.invalid"},
  };
  for (const auto& c : cases) {
    git_error_set_str(c.klass, "failed to resolve address for nowhere.invalid");
    EXPECT_EQ(git_error_text(-1), c.expected);
  }
}

TEST(GitErrorText, AReferenceFailureIsLibgit2sMessageAlone) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  auto repo = open_repository(root);
  ASSERT_TRUE(repo);
  git_reference* ref = nullptr;
  int rc = git_reference_lookup(&ref, repo->get(), "refs/heads/missing");
  ASSERT_NE(rc, 0);
  EXPECT_EQ(git_error_text(rc), "reference 'refs/heads/missing' not found");
}

TEST(ShortCommitId, IsSevenHexDigits) {
  git_oid id;
  ASSERT_EQ(git_oid_fromstr(&id, "0123456789abcdef0123456789abcdef01234567"), 0);
  EXPECT_EQ(short_commit_id(id), "0123456");
}

}  // namespace
}  // namespace sorvane::git
