// Deciding a merge's conflicts through the dispatcher, against the loopback HTTPS git server,
// with the git CLI as the other computer and as the judge of both repositories; and merges
// that must not write through a symbolic link in the work tree.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "git/conflicts.h"
#include "git/git_texts.h"
#include "git/repository_access.h"
#include "git/host_tokens.h"
#include "git/ssh_keys.h"
#include "git/work_tree.h"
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

const std::string kBinaryBase = std::string("\x89PNG\r\n\x1a\n\0\0base", 15);
const std::string kBinaryOurs = std::string("\x89PNG\r\n\x1a\n\0\0ours", 15);
const std::string kBinaryTheirs = std::string("\x89PNG\r\n\x1a\n\0\0theirs", 17);

struct ConflictScenarios : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_EQ(testing::KeyringSession::ensure(), ""); }
  void SetUp() override {
    install_secret_store(make_secret_service_store());
    ASSERT_TRUE(delete_credential(kTokensEntry));
    ASSERT_TRUE(delete_credential(kSshEntry));
    app.app.git_endpoints_.ca_bundle = peer.ca();
    auto source = sandbox.repo("source", {{"a.md", "Intro.\n\nMiddle.\n\nEnd.\n"},
                                          {"b.md", "b\n"},
                                          {"picture.png", kBinaryBase},
                                          {".notes/plan.md", "plan\n"},
                                          {"gone.md", "will be deleted there\n"}});
    bare = testing::publish_bare(peer.repos(), "notes.git", source);
    other = sandbox.work() / "other";
    run_git(sandbox.work(), {"clone", "-q", bare.string(), other.string()});
    local = sandbox.work() / "local";
    run_git(sandbox.work(), {"clone", "-q", bare.string(), local.string()});
    run_git(local, {"remote", "set-url", "origin", peer.url("notes.git")});
    outside = sandbox.work() / "outside";
    std::filesystem::create_directories(outside);
    auto* state = app.registry.get<library::WorkspaceState>();
    ASSERT_TRUE(state);
    ASSERT_TRUE(library::open_workspace(*state, local.string()));
  }
  void TearDown() override {
    EXPECT_EQ(testing::fsck_errors(local), "");
    EXPECT_EQ(testing::fsck_errors(bare), "");
  }
  void commit_in(const std::filesystem::path& repo, const std::map<std::string, std::optional<std::string>>& files) {
    for (const auto& [path, text] : files) {
      if (text) write_file(repo / path, *text);
      else std::filesystem::remove(repo / path);
    }
    run_git(repo, {"add", "-A"});
    run_git(repo, {"commit", "-q", "-m", repo == other ? "from the other computer" : "from here"});
  }
  void other_pushes(const std::map<std::string, std::optional<std::string>>& files) {
    commit_in(other, files);
    run_git(other, {"push", "-q", "origin", "main"});
  }
  OrderedJson pulled() {
    auto answer = app.call("git_pull", {{"author", nullptr}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }
  testing::Settled call(const std::string& name, Json args) { return app.call(name, std::move(args)); }
  std::string unmerged() { return run_git(local, {"diff", "--name-only", "--diff-filter=U"}); }

  testing::GitSandbox sandbox;
  testing::HeadlessApp app;
  testing::GitHttpsPeer peer;
  std::filesystem::path bare, other, local, outside;
};

TEST_F(ConflictScenarios, ATextConflictShowsItsThreeVersionsAndIsSettledByTheMergedText) {
  other_pushes({{"a.md", "Intro.\n\nMiddle there.\n\nEnd.\n"}});
  commit_in(local, {{"a.md", "Intro.\n\nMiddle here.\n\nEnd.\n"}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["a.md"])"));

  auto versions = call("git_conflict_versions", {{"path", "a.md"}});
  ASSERT_TRUE(versions.ok) << versions.value.dump();
  EXPECT_EQ(versions.value.dump(),
            OrderedJson({{"base", "Intro.\n\nMiddle.\n\nEnd.\n"},
                         {"ours", "Intro.\n\nMiddle here.\n\nEnd.\n"},
                         {"theirs", "Intro.\n\nMiddle there.\n\nEnd.\n"},
                         {"kinds", {{"base", "text"}, {"ours", "text"}, {"theirs", "text"}}}})
                .dump());

  auto resolved = call("git_resolve", {{"path", "a.md"}, {"content", "Intro.\n\nMiddle both.\n\nEnd.\n"}});
  ASSERT_TRUE(resolved.ok) << resolved.value.dump();
  EXPECT_EQ(read_file(local / "a.md"), "Intro.\n\nMiddle both.\n\nEnd.\n");
  EXPECT_EQ(unmerged(), "");
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "M  a.md\n");
  EXPECT_EQ(call("git_conflict_versions", {{"path", "a.md"}}).value, "\"a.md\" has no conflict");

  auto finished = call("git_finish_merge", {{"author", nullptr}});
  ASSERT_TRUE(finished.ok) << finished.value.dump();
  EXPECT_EQ(run_git(local, {"show", "HEAD:a.md"}), "Intro.\n\nMiddle both.\n\nEnd.\n");
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
  ASSERT_TRUE(call("git_push", {}).ok);
  EXPECT_EQ(run_git(bare, {"rev-parse", "main"}), run_git(local, {"rev-parse", "HEAD"}));
}

TEST_F(ConflictScenarios, ADecidedScriptStaysExecutableWhetherMergedByHandOrKeptFromOneSide) {
  for (const char* script : {"run.sh", "build.sh"}) {
    write_file(other / script, "#!/bin/sh\necho base\n");
    std::filesystem::permissions(other / script, std::filesystem::perms(0755));
  }
  run_git(other, {"add", "-A"});
  run_git(other, {"commit", "-q", "-m", "scripts"});
  run_git(other, {"push", "-q", "origin", "main"});
  pulled();
  ASSERT_EQ(run_git(local, {"ls-files", "-s", "run.sh"}).substr(0, 6), "100755");
  other_pushes({{"run.sh", "#!/bin/sh\necho there\n"}, {"build.sh", "#!/bin/sh\necho there\n"}});
  commit_in(local, {{"run.sh", "#!/bin/sh\necho here\n"}, {"build.sh", "#!/bin/sh\necho here\n"}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["build.sh","run.sh"])"));

  ASSERT_TRUE(call("git_resolve", {{"path", "run.sh"}, {"content", "#!/bin/sh\necho both\n"}}).ok);
  ASSERT_TRUE(call("git_resolve", {{"path", "build.sh"}, {"side", "theirs"}}).ok);
  EXPECT_EQ(unmerged(), "");
  for (const char* script : {"run.sh", "build.sh"}) {
    EXPECT_EQ(run_git(local, {"ls-files", "-s", "--", script}).substr(0, 7), "100755 ") << script;
    auto perms = std::filesystem::status(local / script).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none) << script;
  }
  // Nothing is left for git to see as a mode change, and the merge commits the scripts as such.
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "M  build.sh\nM  run.sh\n");
  ASSERT_TRUE(call("git_finish_merge", {{"author", nullptr}}).ok);
  EXPECT_EQ(run_git(local, {"ls-tree", "HEAD", "--", "run.sh"}).substr(0, 7), "100755 ");
  EXPECT_EQ(run_git(local, {"ls-tree", "HEAD", "--", "build.sh"}).substr(0, 7), "100755 ");
  EXPECT_EQ(run_git(local, {"show", "HEAD:run.sh"}), "#!/bin/sh\necho both\n");
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
}

TEST_F(ConflictScenarios, ALinkOnOneSideIsNoTextToMergeAndIsKeptWhole) {
  other_pushes({{"b.md", "b there\n"}});
  std::filesystem::remove(local / "b.md");
  std::filesystem::create_symlink("a.md", local / "b.md");
  run_git(local, {"add", "-A"});
  run_git(local, {"commit", "-q", "-m", "b is a link here"});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["b.md"])"));

  auto versions = call("git_conflict_versions", {{"path", "b.md"}});
  ASSERT_TRUE(versions.ok) << versions.value.dump();
  EXPECT_EQ(versions.value["ours"], nullptr);
  EXPECT_EQ(versions.value["kinds"]["ours"], "binary");
  EXPECT_EQ(versions.value["theirs"], "b there\n");
  auto refused = call("git_resolve", {{"path", "b.md"}, {"content", "merged\n"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("isn't a text file"), std::string::npos);
  EXPECT_EQ(unmerged(), "b.md\n");

  ASSERT_TRUE(call("git_resolve", {{"path", "b.md"}, {"side", "theirs"}}).ok);
  EXPECT_EQ(unmerged(), "");
  EXPECT_FALSE(std::filesystem::is_symlink(local / "b.md"));
  EXPECT_EQ(read_file(local / "b.md"), "b there\n");
}

TEST_F(ConflictScenarios, ABinaryConflictIsNeverOverwrittenWithTextAndKeepsOneSideWhole) {
  other_pushes({{"picture.png", kBinaryTheirs}});
  commit_in(local, {{"picture.png", kBinaryOurs}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["picture.png"])"));

  auto versions = call("git_conflict_versions", {{"path", "picture.png"}});
  ASSERT_TRUE(versions.ok) << versions.value.dump();
  EXPECT_EQ(versions.value.dump(), R"({"base":null,"ours":null,"theirs":null,)"
                                   R"("kinds":{"base":"binary","ours":"binary","theirs":"binary"}})");
  auto refused = call("git_resolve", {{"path", "picture.png"}, {"content", "text\n"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("isn't a text file"), std::string::npos);
  EXPECT_EQ(read_file(local / "picture.png"), kBinaryOurs);
  EXPECT_EQ(unmerged(), "picture.png\n");

  EXPECT_FALSE(call("git_resolve", {{"path", "picture.png"}, {"side", "mine"}}).ok);
  ASSERT_TRUE(call("git_resolve", {{"path", "picture.png"}, {"side", "theirs"}}).ok);
  EXPECT_EQ(read_file(local / "picture.png"), kBinaryTheirs);
  EXPECT_EQ(unmerged(), "");
  ASSERT_TRUE(call("git_finish_merge", {{"author", nullptr}}).ok);
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
  EXPECT_EQ(run_git(local, {"rev-parse", "HEAD:picture.png"}), run_git(bare, {"rev-parse", "main:picture.png"}));
}

TEST_F(ConflictScenarios, AFileTooLargeForTextIsKeptFromThisComputer) {
  std::string big_ours(kMaxBlobText + 10, 'o');
  std::string big_theirs(kMaxBlobText + 10, 't');
  other_pushes({{"b.md", big_theirs}});
  commit_in(local, {{"b.md", big_ours}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["b.md"])"));
  auto versions = call("git_conflict_versions", {{"path", "b.md"}});
  ASSERT_TRUE(versions.ok);
  EXPECT_EQ(versions.value["kinds"].dump(), R"({"base":"text","ours":"binary","theirs":"binary"})");
  EXPECT_TRUE(versions.value["ours"].is_null());
  EXPECT_FALSE(call("git_resolve", {{"path", "b.md"}, {"content", "small\n"}}).ok);
  ASSERT_TRUE(call("git_resolve", {{"path", "b.md"}, {"side", "ours"}}).ok);
  EXPECT_EQ(read_file(local / "b.md"), big_ours);
  ASSERT_TRUE(call("git_finish_merge", {{"author", nullptr}}).ok);
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
}

TEST_F(ConflictScenarios, KeepingTheSideThatDeletedAFileDeletesIt) {
  other_pushes({{"gone.md", std::nullopt}});
  commit_in(local, {{"gone.md", "changed here\n"}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["gone.md"])"));
  auto versions = call("git_conflict_versions", {{"path", "gone.md"}});
  ASSERT_TRUE(versions.ok);
  EXPECT_EQ(versions.value["theirs"], nullptr);
  EXPECT_EQ(versions.value["ours"], "changed here\n");
  EXPECT_EQ(versions.value["kinds"]["theirs"], "absent");
  ASSERT_TRUE(call("git_resolve", {{"path", "gone.md"}, {"side", "theirs"}}).ok);
  EXPECT_FALSE(std::filesystem::exists(local / "gone.md"));
  ASSERT_TRUE(call("git_finish_merge", {{"author", nullptr}}).ok);
  EXPECT_EQ(run_git(local, {"ls-files", "gone.md"}), "");
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
}

TEST_F(ConflictScenarios, ResolvingRefusesPathsOutsideTheFolder) {
  for (const char* bad : {"../x.md", "/etc/passwd", "a/../../x", ""}) {
    auto answer = call("git_resolve", {{"path", bad}, {"content", "x"}});
    EXPECT_FALSE(answer.ok) << bad;
    EXPECT_FALSE(call("git_conflict_versions", {{"path", bad}}).ok) << bad;
  }
  EXPECT_EQ(call("git_conflict_versions", {{"path", "b.md"}}).value, "\"b.md\" has no conflict");
}

// A decision settles a conflict the merge left; without one it would write and stage any file
// of the folder, and make the folders of a path that was never there.
TEST_F(ConflictScenarios, ResolvingWritesNothingWithoutAMergeOrForAPathWithoutConflict) {
  struct Case {
    const char* path;
    Json args;
  };
  const Case cases[] = {
      {"b.md", {{"content", "overwritten\n"}}},
      {"new/deeper/c.md", {{"content", "c\n"}}},
      {"b.md", {{"side", "theirs"}}},
      {"gone.md", {{"side", "ours"}}},
  };
  auto refuses = [&](const std::string& expected_for) {
    for (const auto& c : cases) {
      std::string before = run_git(local, {"status", "--porcelain"});
      Json args = c.args;
      args["path"] = c.path;
      auto answer = call("git_resolve", args);
      ASSERT_FALSE(answer.ok) << c.path << " " << expected_for;
      std::string expected = expected_for.empty() ? std::string(kNoMergeToResolve)
                                                  : "\"" + std::string(c.path) + "\" has no conflict";
      EXPECT_EQ(answer.value, expected) << c.path;
      EXPECT_EQ(read_file(local / "b.md"), "b\n") << c.path;
      EXPECT_EQ(read_file(local / "gone.md"), "will be deleted there\n") << c.path;
      EXPECT_FALSE(std::filesystem::exists(local / "new")) << c.path;
      EXPECT_EQ(run_git(local, {"status", "--porcelain"}), before) << c.path;
    }
  };
  refuses("");
  other_pushes({{"a.md", "Intro.\n\nMiddle there.\n\nEnd.\n"}});
  commit_in(local, {{"a.md", "Intro.\n\nMiddle here.\n\nEnd.\n"}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["a.md"])"));
  refuses("in a merge");
  EXPECT_EQ(unmerged(), "a.md\n");
}

TEST_F(ConflictScenarios, AFailedWriteLeavesNoFolderItMadeBehind) {
  other_pushes({{"part/x.md", "there\n"}});
  commit_in(local, {{"part/x.md", "here\n"}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["part/x.md"])"));
  // The writer has deleted the folder since; the write then fails (the file is above the
  // process's size limit) after its folders were made.
  std::filesystem::remove_all(local / "part");
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto answer = resolve_with_content(local, "part/x.md", std::string(100, 'x') + "\n");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("Could not write \"part/x.md\": ", 0), 0u) << answer.error();
  EXPECT_FALSE(std::filesystem::exists(local / "part"));
  EXPECT_EQ(unmerged(), "part/x.md\n");
  // The same decision once the write can succeed.
  ASSERT_TRUE(call("git_resolve", {{"path", "part/x.md"}, {"content", "both\n"}}).ok);
  EXPECT_EQ(read_file(local / "part/x.md"), "both\n");
  EXPECT_EQ(unmerged(), "");
}

TEST_F(ConflictScenarios, ResolvingNeverWritesThroughALinkedFolder) {
  other_pushes({{"linked/c.md", "there\n"}});
  commit_in(local, {{"linked/c.md", "here\n"}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["linked/c.md"])"));
  std::filesystem::remove_all(local / "linked");
  std::filesystem::create_directory_symlink(outside, local / "linked");
  auto answer = call("git_resolve", {{"path", "linked/c.md"}, {"content", "c\n"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value.get<std::string>().rfind("Could not write \"linked/c.md\": ", 0), 0u) << answer.value;
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_EQ(unmerged(), "linked/c.md\n");
  std::filesystem::remove(local / "linked");
  EXPECT_TRUE(call("git_abort_merge", {}).ok);
}

TEST_F(ConflictScenarios, AMergeNeverWritesThroughAFolderSwappedForALink) {
  // Hidden folders are no change the pull refuses for: here libgit2 itself sees the conflicted
  // file gone from its folder and refuses.
  other_pushes({{".notes/plan.md", "plan there\n"}});
  commit_in(local, {{".notes/plan.md", "plan here\n"}});
  std::filesystem::rename(local / ".notes", outside / "notes");
  std::filesystem::create_directory_symlink(outside / "notes", local / ".notes");
  auto answer = call("git_pull", {{"author", nullptr}});
  EXPECT_FALSE(answer.ok) << answer.value.dump();
  EXPECT_EQ(read_file(outside / "notes/plan.md"), "plan here\n");
  EXPECT_FALSE(std::filesystem::exists(local / ".git/MERGE_HEAD"));
  std::filesystem::remove(local / ".notes");
  std::filesystem::rename(outside / "notes", local / ".notes");
}

TEST_F(ConflictScenarios, AMergeNeverAddsFilesIntoALinkedFolder) {
  // An untracked link where the remote brings a new folder: only the checkout's guard stands
  // between the new file and the folder the link leads to.
  other_pushes({{".drafts/new.md", "new there\n"}, {"b.md", "b there\n"}});
  commit_in(local, {{"c.md", "c here\n"}});
  std::filesystem::create_directory_symlink(outside, local / ".drafts");
  auto answer = call("git_pull", {{"author", nullptr}});
  ASSERT_FALSE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, beyond_symbolic_link(".drafts/new.md"));
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_FALSE(std::filesystem::exists(local / ".git/MERGE_HEAD"));
  EXPECT_EQ(read_file(local / "b.md"), "b\n");
  std::filesystem::remove(local / ".drafts");
  EXPECT_EQ(pulled()["outcome"], "merged");
  EXPECT_EQ(read_file(local / ".drafts/new.md"), "new there\n");
}

TEST_F(ConflictScenarios, AFastForwardNeverWritesIntoALinkedFolder) {
  other_pushes({{".drafts/new.md", "new there\n"}});
  std::filesystem::create_directory_symlink(outside, local / ".drafts");
  auto answer = call("git_pull", {{"author", nullptr}});
  EXPECT_EQ(answer.value, beyond_symbolic_link(".drafts/new.md"));
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  std::filesystem::remove(local / ".drafts");
  EXPECT_EQ(pulled()["outcome"], "fast-forward");
  EXPECT_EQ(read_file(local / ".drafts/new.md"), "new there\n");
}

TEST_F(ConflictScenarios, CancellingAMergePutsFoldersBackInPlaceOfALink) {
  other_pushes({{"sub/a.md", "a there\n"}});
  commit_in(local, {{"sub/a.md", "a here\n"}});
  ASSERT_EQ(pulled()["conflicts"], OrderedJson::parse(R"(["sub/a.md"])"));
  std::filesystem::rename(local / "sub", outside / "sub");
  std::string moved = read_file(outside / "sub/a.md");
  std::filesystem::create_directory_symlink(outside / "sub", local / "sub");
  auto aborted = call("git_abort_merge", {});
  ASSERT_TRUE(aborted.ok) << aborted.value.dump();
  EXPECT_EQ(read_file(outside / "sub/a.md"), moved);
  EXPECT_FALSE(std::filesystem::is_symlink(local / "sub"));
  EXPECT_EQ(read_file(local / "sub/a.md"), "a here\n");
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
}

// A repository whose work tree has CRLF line ends (core.autocrlf, or the eol attribute): a
// decided conflict is written as git checkout --ours or --theirs, or an editor and git add,
// would leave it, judged by the git CLI deciding the same conflict in a copy.
TEST(ConflictLineEnds, ADecidedFileGetsTheWorkTreesLineEndsAsGitWritesThem) {
  struct Setup {
    const char* name;
    std::vector<std::string> config;
    std::optional<std::string> attributes;
  } setups[] = {
      {"autocrlf", {"core.autocrlf", "true"}, std::nullopt},
      {"attributes", {}, "*.md text eol=crlf\n"},
  };
  struct Decision {
    const char* name;
    std::optional<KeptSide> side;  // none: the merged text
  } decisions[] = {{"ours", KeptSide::Ours}, {"theirs", KeptSide::Theirs}, {"merged", std::nullopt}};
  const std::string merged = "one\nboth\n";
  for (const auto& setup : setups) {
    for (const auto& decision : decisions) {
      SCOPED_TRACE(std::string(setup.name) + " " + decision.name);
      testing::GitSandbox sandbox;
      std::map<std::string, std::string> files{{"a.md", "one\ntwo\n"}};
      if (setup.attributes) files[".gitattributes"] = *setup.attributes;
      auto root = sandbox.repo("r", files);
      if (!setup.config.empty()) run_git(root, {"config", setup.config[0], setup.config[1]});
      run_git(root, {"checkout", "-q", "-b", "other"});
      write_file(root / "a.md", "one\r\ntheirs\r\n");
      run_git(root, {"commit", "-qam", "theirs"});
      run_git(root, {"checkout", "-q", "main"});
      write_file(root / "a.md", "one\r\nours\r\n");
      run_git(root, {"commit", "-qam", "ours"});
      auto oracle = sandbox.work() / "oracle";
      std::filesystem::copy(root, oracle, std::filesystem::copy_options::recursive);
      for (const auto& repo : {root, oracle}) {
        EXPECT_THROW(run_git(repo, {"merge", "-q", "other"}), std::runtime_error);
      }
      if (decision.side) {
        run_git(oracle, {"checkout", *decision.side == KeptSide::Ours ? "--ours" : "--theirs", "--", "a.md"});
        ASSERT_TRUE(resolve_with_side(root, "a.md", *decision.side));
      } else {
        write_file(oracle / "a.md", "one\r\nboth\r\n");
        ASSERT_TRUE(resolve_with_content(root, "a.md", merged));
      }
      run_git(oracle, {"add", "a.md"});
      EXPECT_EQ(read_file(root / "a.md"), read_file(oracle / "a.md"));
      EXPECT_EQ(run_git(root, {"rev-parse", ":a.md"}), run_git(oracle, {"rev-parse", ":a.md"}));
      EXPECT_EQ(run_git(root, {"status", "--porcelain"}), run_git(oracle, {"status", "--porcelain"}));
    }
  }
}

// A cherry-pick, a revert or a rebase that stopped on a conflict is no merge: their conflicts
// are settled by the operation that left them (and its --continue), which Sorvane does not
// run. A decision here would stage a file as if merging and leave the operation half done.
TEST(ConflictPaths, AConflictLeftByAnotherOperationIsNoMergeToResolve) {
  struct Case {
    const char* operation;
    std::vector<std::string> stops;  // the git command that stops on the conflict
  };
  const Case cases[] = {
      {"cherry-pick", {"cherry-pick", "other"}},
      {"revert", {"revert", "--no-edit", "main~1"}},
      {"rebase", {"rebase", "other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    testing::GitSandbox sandbox;
    auto root = sandbox.repo("r", {{"a.md", "base\n"}});
    run_git(root, {"checkout", "-qb", "other"});
    write_file(root / "a.md", "theirs\n");
    run_git(root, {"commit", "-qam", "theirs"});
    run_git(root, {"checkout", "-q", "main"});
    write_file(root / "a.md", "ours\n");
    run_git(root, {"commit", "-qam", "ours"});
    write_file(root / "a.md", "ours again\n");
    run_git(root, {"commit", "-qam", "ours again"});
    EXPECT_THROW(run_git(root, c.stops), std::runtime_error);
    std::string conflicted = read_file(root / "a.md");
    std::string index = run_git(root, {"ls-files", "-s"});
    ASSERT_EQ(run_git(root, {"diff", "--name-only", "--diff-filter=U"}), "a.md\n");
    auto by_text = resolve_with_content(root, "a.md", "decided\n");
    ASSERT_FALSE(by_text);
    EXPECT_EQ(by_text.error(), kNoMergeToResolve);
    for (auto side : {KeptSide::Ours, KeptSide::Theirs}) {
      auto by_side = resolve_with_side(root, "a.md", side);
      ASSERT_FALSE(by_side);
      EXPECT_EQ(by_side.error(), kNoMergeToResolve);
    }
    EXPECT_EQ(read_file(root / "a.md"), conflicted);
    EXPECT_EQ(run_git(root, {"ls-files", "-s"}), index);
  }
}

// Text for a file of a submodule would replace the submodule in this repository's tree.
TEST(ConflictPaths, TextForAFileOfASubmoduleIsRefusedAndChangesNothing) {
  testing::GitSandbox sandbox;
  auto inner = sandbox.repo("inner", {{"x.md", "x\n"}});
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  run_git(root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub"});
  run_git(root, {"commit", "-qm", "sub"});
  auto index = run_git(root, {"ls-files", "-s"});
  auto answer = resolve_with_content(root, "sub/x.md", "replaced\n");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kNoMergeToResolve);
  EXPECT_EQ(read_file(root / "sub/x.md"), "x\n");
  EXPECT_EQ(run_git(root, {"ls-files", "-s"}), index);
  EXPECT_EQ(testing::fsck_errors(root), "");
}

}  // namespace
}  // namespace sorvane::git
