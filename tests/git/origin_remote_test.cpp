// The link rule, the link description for the clone dialog, and the origin remote, through the
// real dispatcher where the page calls a command.
#include "git/origin_remote.h"

#include <gtest/gtest.h>

#include "git/git_texts.h"
#include "git/repository_access.h"
#include "git_fixture.h"
#include "library/workspace.h"
#include "library/workspace_state.h"
#include "support/fake_app.h"

namespace sorvane::git {
namespace {

using testing::run_git;

TEST(CheckRepoLink, AcceptsOnlyLinksThatCarryNoSecret) {
  const std::string not_link(kNotALink), scheme(kUseHttpsOrSsh), token(kTokenInLink), password(kPasswordInLink);
  struct Case {
    std::string input;
    std::string answer;  // the accepted link, or the sentence
    bool ok;
  } cases[] = {
      {"  https://github.com/o/r.git \n", "https://github.com/o/r.git", true},
      {"HTTPS://GitHub.com/o/r.git", "https://GitHub.com/o/r.git", true},
      {"https://github.com/owner", "https://github.com/owner", true},
      {"https://github.com/", not_link, false},
      {"https://github.com//", not_link, false},
      {"https://git hub.com/o/r", not_link, false},
      {"https://github.com/o/r\t.git", not_link, false},
      {"https://github.com/o/\x7Fr", not_link, false},
      {"https://github.com/o/\xC2\x85r", not_link, false},
      {"https://ghp_secret@github.com/o/r.git", token, false},
      {"https://:pw@github.com/o/r.git", token, false},
      {"http://github.com/o/r.git", scheme, false},
      {"SSH://git@github.com/o/r.git", scheme, false},
      {"file:///tmp/r", scheme, false},
      {"https://[::1/o", not_link, false},
      {"git@github.com:o/r.git", "git@github.com:o/r.git", true},
      {"github.com:o/r.git", "github.com:o/r.git", true},
      {"ssh://git@github.com:2222/o/r.git", "ssh://git@github.com:2222/o/r.git", true},
      {"ssh://git@github.com", not_link, false},
      {"ssh://git@github.com/", not_link, false},
      {"git:pw@github.com:o/r.git", not_link, false},
      {"ssh://git:pw@github.com/o/r.git", password, false},
      {"@github.com:o/r.git", password, false},
      {"git@h:o/r.git", not_link, false},
      {"git@-oProxyCommand=x:o/r", not_link, false},
      {"git@github.com:-upload-pack=x", not_link, false},
      {"https:o/r.git", not_link, false},
      {"GIT:/o/r.git", not_link, false},
      {"C:\\Users\\ada\\repo", not_link, false},
      {"a/b:o/r.git", not_link, false},
      {"git@github.com:", not_link, false},
      {"", not_link, false},
      {"   ", not_link, false},
      {"just-a-name", not_link, false},
  };
  for (const auto& c : cases) {
    auto checked = check_repo_link(c.input);
    ASSERT_EQ(checked.ok(), c.ok) << c.input;
    EXPECT_EQ(c.ok ? *checked : checked.error(), c.answer) << c.input;
  }
}

TEST(CheckRepoLink, RefusesATokenInTheQueryOrFragmentAndAHostThatReadsTwoWays) {
  const std::string not_link(kNotALink), token(kTokenInLink);
  struct Case {
    std::string input;
    std::string answer;
  } cases[] = {
      {"https://gitlab.example/o/r.git?private_token=glpat-secret", token},
      {"https://gitlab.example/o/r.git#glpat-secret", token},
      {"https://gitlab.example/o/r.git?", not_link},
      {"https://gitlab.example/o/r.git#", not_link},
      // The URL rules read a backslash as "/": this link reaches evil.example, while its text
      // names github.com, whose token would be offered.
      {"https://evil.example\\@github.com/o/r", not_link},
      {"https://evil.example\\github.com/o/r", not_link},
      {"https://git%68ub.com/o/r.git", not_link},
      {"https://0x7f.1/o/r.git", not_link},
      {"https:///github.com/o/r.git", not_link},
  };
  for (const auto& c : cases) {
    auto checked = check_repo_link(c.input);
    ASSERT_FALSE(checked.ok()) << c.input << " was accepted as " << *checked;
    EXPECT_EQ(checked.error(), c.answer) << c.input;
  }
  for (const char* accepted : {"https://[::1]:8443/o/r.git", "https://127.0.0.1/o/r.git", "https://github.com/o/r@v2.git"}) {
    EXPECT_TRUE(check_repo_link(accepted).ok()) << accepted;
  }
}

TEST(DescribeRepoLink, NamesHostAndCloneFolder) {
  struct Case {
    const char* input;
    const char* json;
  } cases[] = {
      {" https://GitHub.com:8443/Ada/Notes.git ",
       R"({"url":"https://GitHub.com:8443/Ada/Notes.git","host":"github.com","name":"Notes","ssh":false})"},
      {"git@Example.org:ada/notes.git/", R"({"url":"git@Example.org:ada/notes.git/","host":"example.org","name":"notes","ssh":true})"},
      {"ssh://deploy@h.example:22/srv/book", R"({"url":"ssh://deploy@h.example:22/srv/book","host":"h.example","name":"book","ssh":true})"},
      {"git@github.com:notes", R"({"url":"git@github.com:notes","host":"github.com","name":"notes","ssh":true})"},
      {"https://github.com/o/.git", R"({"url":"https://github.com/o/.git","host":"github.com","name":null,"ssh":false})"},
      {"https://[::1]:8443/o/notes.git", R"({"url":"https://[::1]:8443/o/notes.git","host":"[::1]","name":"notes","ssh":false})"},
      {"https://[0:0::1]/o/notes.git", nullptr},
  };
  for (const auto& c : cases) {
    auto link = describe_repo_link(c.input);
    if (c.json == nullptr) {  // the URL rules write this host otherwise than its text
      EXPECT_FALSE(link) << c.input;
      continue;
    }
    ASSERT_TRUE(link) << c.input << ": " << link.error();
    EXPECT_EQ(dump_json(to_json(*link)), c.json);
  }
}

struct OriginRemote : ::testing::Test {
  testing::GitSandbox sandbox;
  testing::HeadlessApp app;

  void open_folder(const std::filesystem::path& folder) {
    auto* state = app.registry.get<library::WorkspaceState>();
    ASSERT_TRUE(state);
    ASSERT_TRUE(library::open_workspace(*state, folder.string()));
  }
};

TEST_F(OriginRemote, CheckUrlIsAQuickCommandWithTheRulesSentence) {
  auto ok = app.call("git_check_url", {{"url", "git@github.com:o/r.git"}});
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.value["name"], "r");
  auto refused = app.call("git_check_url", {{"url", "https://tok@github.com/o/r"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, std::string(kTokenInLink));
}

TEST_F(OriginRemote, SetRemoteCreatesOriginThenChangesOnlyItsFetchAddress) {
  EXPECT_EQ(app.call("git_set_remote", {{"url", "https://github.com/o/r.git"}}).value, std::string(kNoFolderOpen));
  auto repo = sandbox.repo("notes", {{"a.md", "a\n"}});
  open_folder(repo);

  auto refused = app.call("git_set_remote", {{"url", "https://ghp_secret@github.com/o/r.git"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, std::string(kTokenInLink));
  EXPECT_EQ(testing::read_file(repo / ".git/config").find("ghp_secret"), std::string::npos);

  ASSERT_TRUE(app.call("git_set_remote", {{"url", " HTTPS://github.com/o/r.git\n"}}).ok);
  EXPECT_EQ(run_git(repo, {"remote", "get-url", "origin"}), "https://github.com/o/r.git\n");
  EXPECT_EQ(run_git(repo, {"config", "remote.origin.fetch"}), "+refs/heads/*:refs/remotes/origin/*\n");

  run_git(repo, {"remote", "set-url", "--push", "origin", "https://github.com/o/push.git"});
  ASSERT_TRUE(app.call("git_set_remote", {{"url", "git@example.org:o/r.git"}}).ok);
  EXPECT_EQ(run_git(repo, {"config", "remote.origin.url"}), "git@example.org:o/r.git\n");
  EXPECT_EQ(run_git(repo, {"config", "remote.origin.pushurl"}), "https://github.com/o/push.git\n");
  EXPECT_EQ(testing::fsck_errors(repo), "");
}

TEST_F(OriginRemote, SetRemoteWritesNoConfigThroughASymbolicLink) {
  auto repo = sandbox.repo("notes", {{"a.md", "a\n"}});
  auto outside = sandbox.work() / "outside.cfg";
  std::filesystem::rename(repo / ".git/config", outside);
  std::filesystem::create_symlink(outside, repo / ".git/config");
  const std::string before = testing::read_file(outside);
  open_folder(repo);
  auto refused = app.call("git_set_remote", {{"url", "https://github.com/o/r.git"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Sorvane won't write through the symbolic link .git/config");
  EXPECT_EQ(testing::read_file(outside), before);
}

TEST_F(OriginRemote, TargetRefusesAPushAddressOnAnotherServer) {
  auto repo = sandbox.repo("notes", {{"a.md", "a\n"}});
  auto target_of = [&]() -> Result<RemoteTarget> {
    auto opened = open_repository(repo);
    if (!opened) return opened.failure();
    return git_remote_target(**opened);
  };
  EXPECT_EQ(target_of().error(), kNoRemote);
  run_git(repo, {"remote", "add", "origin", "HTTPS://Git.Example.org:8443/o/r.git"});
  auto target = target_of();
  ASSERT_TRUE(target) << target.error();
  EXPECT_EQ(target->host, "git.example.org");
  EXPECT_EQ(target->kind, LinkKind::Https);

  run_git(repo, {"remote", "set-url", "--push", "origin", "git@git.example.org:o/r.git"});
  EXPECT_TRUE(target_of());
  run_git(repo, {"remote", "set-url", "--push", "origin", "https://evil.example.net/o/r.git"});
  EXPECT_EQ(target_of().error(), kPushElsewhere);
  run_git(repo, {"remote", "set-url", "--push", "origin", "https://tok@git.example.org/o/r.git"});
  EXPECT_EQ(target_of().error(), kTokenInLink);
  run_git(repo, {"config", "--unset", "remote.origin.pushurl"});
  // A token that another program put in the address is never sent by a pull or a push.
  run_git(repo, {"remote", "set-url", "origin", "https://git.example.org/o/r.git?private_token=glpat-x"});
  EXPECT_EQ(target_of().error(), kTokenInLink);
  run_git(repo, {"remote", "set-url", "origin", "https://evil.example\\@git.example.org/o/r.git"});
  EXPECT_EQ(target_of().error(), kNotALink);
  run_git(repo, {"remote", "set-url", "origin", "file:///tmp/elsewhere"});
  EXPECT_EQ(target_of().error(), kUseHttpsOrSsh);
}

}  // namespace
}  // namespace sorvane::git
