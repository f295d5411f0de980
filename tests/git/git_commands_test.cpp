// The git commands as the page calls them: through the real dispatcher, on the open folder.
#include <gtest/gtest.h>

#include "git/git_texts.h"
#include "git_fixture.h"
#include "library/workspace.h"
#include "library/workspace_state.h"
#include "support/fake_app.h"

namespace sorvane {
namespace {

using testing::GitSandbox;
using testing::HeadlessApp;
using testing::read_file;
using testing::run_git;
using testing::write_file;

struct GitCommands : ::testing::Test {
  GitSandbox sandbox;
  HeadlessApp app;

  void open_folder(const std::filesystem::path& folder) {
    auto* state = app.registry.get<library::WorkspaceState>();
    ASSERT_TRUE(state);
    auto opened = library::open_workspace(*state, folder.string());
    ASSERT_TRUE(opened) << opened.error();
  }
  OrderedJson ok(const std::string& cmd, Json args = Json::object()) {
    auto settled = app.call(cmd, std::move(args));
    EXPECT_TRUE(settled.ok) << cmd << ": " << dump_json(settled.value);
    return settled.value;
  }
  std::string error(const std::string& cmd, Json args = Json::object()) {
    auto settled = app.call(cmd, std::move(args));
    EXPECT_FALSE(settled.ok) << cmd;
    return settled.value.is_string() ? settled.value.get<std::string>() : dump_json(settled.value);
  }
};

TEST_F(GitCommands, WithoutAFolderOnlyStatusAndAuthorAnswer) {
  EXPECT_EQ(dump_json(ok("git_status")),
            R"({"isRepo":false,"branch":null,"ahead":0,"behind":0,"remoteUrl":null,"remoteHost":null,)"
            R"("hasUpstream":false,"files":[],"merging":false,"unborn":false})");
  EXPECT_EQ(dump_json(ok("git_author")), R"({"name":"Ada Writer","email":"ada@example.org"})");
  struct Case {
    const char* cmd;
    Json args;
  } cases[] = {
      {"git_init", Json::object()},
      {"git_commit", {{"message", "  "}, {"paths", Json::array()}, {"author", nullptr}}},
      {"git_log", {{"path", nullptr}, {"limit", 5}}},
      {"git_file_at", {{"rev", "HEAD"}, {"path", "a.md"}}},
      {"git_discard", {{"path", "a.md"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.cmd, c.args), git::kNoFolderOpen) << c.cmd;
}

TEST_F(GitCommands, InitCommitHistoryVersionAndDiscardOnTheOpenFolder) {
  auto folder = sandbox.work() / "notes";
  write_file(folder / "draft.md", "first\n");
  open_folder(folder);
  EXPECT_FALSE(ok("git_status")["isRepo"].get<bool>());
  EXPECT_EQ(error("git_log", {{"path", nullptr}, {"limit", 5}}), git::kNotARepository);

  auto info = ok("git_init");
  EXPECT_EQ(dump_json(info), R"({"root":")" + folder.string() + R"(","name":"notes","isRepo":true})");
  auto fresh = ok("git_status");
  EXPECT_EQ(fresh["branch"], "main");
  EXPECT_TRUE(fresh["unborn"].get<bool>());
  EXPECT_EQ(dump_json(fresh["files"]), R"([{"path":"draft.md","status":"untracked"}])");

  auto id = ok("git_commit", {{"message", "Start\n"}, {"paths", {"draft.md"}}, {"author", {"Grace", "grace@example.org"}}});
  ASSERT_TRUE(id.is_string());
  EXPECT_EQ(id.get<std::string>().size(), 7u);
  EXPECT_EQ(run_git(folder, {"log", "-1", "--format=%an"}), "Grace\n");

  auto history = ok("git_log", {{"path", "draft.md"}, {"limit", 300.0}});
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["short"], id);
  EXPECT_EQ(ok("git_log", {{"path", nullptr}}).size(), 1u);  // no limit: the default

  write_file(folder / "draft.md", "second\n");
  EXPECT_EQ(ok("git_file_at", {{"rev", "HEAD"}, {"path", "draft.md"}}), "first\n");
  EXPECT_EQ(ok("git_file_at", {{"rev", "nope"}, {"path", "draft.md"}}), nullptr);
  EXPECT_EQ(ok("git_discard", {{"path", "draft.md"}}), nullptr);
  EXPECT_EQ(read_file(folder / "draft.md"), "first\n");
  EXPECT_EQ(error("git_discard", {{"path", "../draft.md"}}), "\"../draft.md\" is not a path inside the open folder");
}

// The open folder is the work tree or no repository at all: a git folder opened itself (a bare
// repository, a work tree's ".git", a copy of one) or a repository whose work tree is
// configured elsewhere is no repository to any command, so none lists, reads or writes a
// file outside the open folder, and none writes into the repository.
TEST_F(GitCommands, AFolderThatIsNotItsRepositorysWorkTreeIsNoRepositoryToAnyCommand) {
  auto source = sandbox.repo("source", {{"a.md", "a\n"}});
  write_file(source / "a.md", "edited\n");
  write_file(source / "new.md", "new\n");
  auto bare = sandbox.work() / "project.git";
  sandbox.git({"clone", "-q", "--bare", source.string(), bare.string()});
  auto around = sandbox.work() / "around";
  write_file(around / "a.md", "around\n");
  std::filesystem::copy(source / ".git", around / "copy", std::filesystem::copy_options::recursive);
  auto elsewhere = sandbox.repo("elsewhere", {{"a.md", "a\n"}});
  run_git(elsewhere, {"config", "core.worktree", source.string()});
  struct Case {
    const char* kind;
    std::filesystem::path folder;
    std::filesystem::path git_dir;
    bool has_dot_git;
  } cases[] = {
      {"a bare repository", bare, bare, false},
      {"the git folder of a work tree", source / ".git", source / ".git", false},
      {"a copy of a git folder", around / "copy", around / "copy", false},
      {"a repository whose work tree is elsewhere", elsewhere, elsewhere / ".git", true},
  };
  const std::string empty_status =
      R"({"isRepo":false,"branch":null,"ahead":0,"behind":0,"remoteUrl":null,"remoteHost":null,)"
      R"("hasUpstream":false,"files":[],"merging":false,"unborn":false})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    open_folder(c.folder);
    // The folder's own description reads it as the commands do (one with a ".git" of its own
    // is described by that alone).
    EXPECT_EQ(ok("workspace_current")["isRepo"].get<bool>(), c.has_dot_git);
    auto git = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "--git-dir=" + c.git_dir.string());
      return run_git(sandbox.work(), args);
    };
    std::string head = git({"rev-parse", "HEAD"});
    std::string index = git({"ls-files", "-s"});
    EXPECT_EQ(dump_json(ok("git_status")), empty_status);
    EXPECT_EQ(error("git_commit", {{"message", "m"}, {"paths", {"a.md"}}, {"author", nullptr}}), git::kNotARepository);
    EXPECT_EQ(error("git_log", {{"path", nullptr}, {"limit", 5}}), git::kNotARepository);
    EXPECT_EQ(error("git_file_at", {{"rev", "HEAD"}, {"path", "a.md"}}), git::kNotARepository);
    EXPECT_EQ(error("git_discard", {{"path", "a.md"}}), git::kNotARepository);
    EXPECT_EQ(git({"rev-parse", "HEAD"}), head);
    EXPECT_EQ(git({"ls-files", "-s"}), index);
  }
  EXPECT_EQ(read_file(source / "a.md"), "edited\n");
  EXPECT_EQ(read_file(around / "a.md"), "around\n");
}

// The other side: a folder that is its repository's work tree, however its git folder is
// reached, is a repository to every command, as to git. A git folder made the work tree of
// itself (a ".git" naming the folder it lies in, or a link back to it) is a git folder opened
// itself, however the ".git" spells it.
TEST_F(GitCommands, AWorkTreeIsARepositoryHoweverItsGitFolderIsReached) {
  auto source = sandbox.repo("source", {{"a.md", "a\n"}});
  auto inner = sandbox.repo("inner", {{"a.md", "i\n"}});
  run_git(source, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub"});
  run_git(source, {"commit", "-qm", "sub"});
  auto linked = sandbox.work() / "linked";
  run_git(source, {"worktree", "add", "-q", linked.string()});
  auto odd = sandbox.repo("with space \xff", {{"a.md", "a\n"}});
  auto self_tree = sandbox.repo("self-tree", {{"a.md", "a\n"}});
  run_git(self_tree, {"config", "core.worktree", self_tree.string()});
  auto linked_git = sandbox.repo("linked-git", {{"a.md", "a\n"}});
  std::filesystem::rename(linked_git / ".git", sandbox.work() / "linked-git.git");
  std::filesystem::create_directory_symlink(sandbox.work() / "linked-git.git", linked_git / ".git");
  // A git folder whose ".git" file names the folder itself, with and without a work tree.
  auto itself = sandbox.repo("itself-source", {{"a.md", "a\n"}});
  std::filesystem::rename(itself / ".git", sandbox.work() / "itself");
  itself = sandbox.work() / "itself";
  run_git(sandbox.work(), {"--git-dir=" + itself.string(), "config", "core.bare", "false"});
  write_file(itself / ".git", "gitdir: .\n");
  auto looped = sandbox.repo("looped-source", {{"a.md", "a\n"}});
  std::filesystem::rename(looped / ".git", sandbox.work() / "looped");
  looped = sandbox.work() / "looped";
  std::filesystem::create_directory_symlink(".", looped / ".git");
  struct Case {
    const char* kind;
    std::filesystem::path folder;
    bool repository;
  } cases[] = {
      {"a linked work tree", linked, true},
      {"a submodule", source / "sub", true},
      {"a path with a space and a byte that is no UTF-8", odd, true},
      {"a work tree configured as itself", self_tree, true},
      {"a .git that is a link to the git folder", linked_git, true},
      {"a git folder whose .git names itself", itself, false},
      {"a git folder whose .git links back to itself", looped, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    open_folder(c.folder);
    auto status = ok("git_status");
    EXPECT_EQ(status["isRepo"].get<bool>(), c.repository);
    if (!c.repository) {
      EXPECT_EQ(error("git_log", {{"path", nullptr}, {"limit", 5}}), git::kNotARepository);
      EXPECT_EQ(error("git_commit", {{"message", "m"}, {"paths", {"a.md"}}, {"author", nullptr}}), git::kNotARepository);
      continue;
    }
    EXPECT_EQ(dump_json(status["files"]), "[]");
    EXPECT_FALSE(ok("git_log", {{"path", nullptr}, {"limit", 5}}).empty());
    write_file(c.folder / "a.md", "changed\n");
    EXPECT_EQ(dump_json(ok("git_status")["files"]), R"([{"path":"a.md","status":"modified"}])");
    EXPECT_EQ(ok("git_discard", {{"path", "a.md"}}), nullptr);
  }
}

TEST_F(GitCommands, StatusNeverSendsTheTokenOfARemoteAddress) {
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  run_git(root, {"remote", "add", "origin", "https://x-access-token:ghp_SECRET@github.com/o/r.git"});
  open_folder(root);
  auto status = ok("git_status");
  EXPECT_EQ(status["remoteUrl"], "https://github.com/o/r.git");
  EXPECT_EQ(status["remoteHost"], "github.com");
  EXPECT_EQ(dump_json(status).find("SECRET"), std::string::npos);
}

TEST_F(GitCommands, StatusNeverSendsATokenInTheQueryOrFragmentOfARemoteAddress) {
  struct Case {
    const char* folder;
    const char* address;
  } cases[] = {{"query", "https://gitlab.example/o/r.git?private_token=glpat-SECRET"},
               {"fragment", "https://gitlab.example/o/r.git#glpat-SECRET"}};
  for (const auto& c : cases) {
    auto root = sandbox.repo(c.folder, {{"a.md", "a"}});
    run_git(root, {"remote", "add", "origin", c.address});
    open_folder(root);
    auto status = ok("git_status");
    EXPECT_EQ(status["remoteUrl"], "https://gitlab.example/o/r.git") << c.address;
    EXPECT_EQ(status["remoteHost"], "gitlab.example") << c.address;
    EXPECT_EQ(dump_json(status).find("SECRET"), std::string::npos) << c.address;
  }
}

TEST_F(GitCommands, StatusKeepsTheLoginNameOfAnSshRemote) {
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  run_git(root, {"remote", "add", "origin", "ssh://git@example.org:2222/o/r.git"});
  open_folder(root);
  auto status = ok("git_status");
  EXPECT_EQ(status["remoteUrl"], "ssh://git@example.org:2222/o/r.git");
  EXPECT_EQ(status["remoteHost"], "example.org");
}

TEST_F(GitCommands, RefusesArgumentsOfTheWrongShape) {
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  open_folder(root);
  EXPECT_EQ(error("git_log", {{"path", nullptr}, {"limit", "5"}}),
            "invalid args `limit` for command `git_log`: invalid type: a string, expected a non-negative whole number");
  struct Case {
    Json author;
    const char* cause;
  } cases[] = {
      {{{"name", "A"}}, "missing field `email`"},
      {{{"name", 1}, {"email", "e"}}, "invalid type: an integer, expected a string"},
      {{"A", "e", "x"}, "invalid length 3, expected struct Author with 2 elements"},
      {"A <e>", "invalid type: a string, expected struct Author"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("git_commit", {{"message", "m"}, {"paths", {"a.md"}}, {"author", c.author}}),
              std::string("invalid args `author` for command `git_commit`: ") + c.cause);
  }
  // Keys the record does not know are skipped.
  write_file(root / "a.md", "b");
  EXPECT_TRUE(app.call("git_commit", {{"message", "m"},
                                      {"paths", {"a.md"}},
                                      {"author", {{"name", "A"}, {"email", "a@b"}, {"extra", true}}}})
                  .ok);
}

// Folders without a work tree: a work tree whose .git/config says core.bare, and a repository
// whose submodule's configuration says it, which libgit2 opens with no work tree: every command
// that walks the work tree answers the refusal of a status listing, and changes nothing. A bare
// repository opened as the folder is no repository at all.
TEST_F(GitCommands, AFolderWithoutAWorkTreeAnswersTheStatusRefusal) {
  auto source = sandbox.repo("source", {{"a.md", "a\n"}});
  auto bare = sandbox.work() / "bare.git";
  run_git(sandbox.work(), {"clone", "-q", "--bare", source.string(), bare.string()});
  auto said_bare = sandbox.repo("said-bare", {{"a.md", "a\n"}});
  write_file(said_bare / "a.md", "edited\n");
  run_git(said_bare, {"config", "core.bare", "true"});
  auto with_submodule = sandbox.repo("outer", {{"b.md", "b\n"}});
  run_git(with_submodule, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
  run_git(with_submodule, {"commit", "-qm", "sub"});
  write_file(with_submodule / "sub/a.md", "edited\n");
  run_git(with_submodule / "sub", {"config", "core.bare", "true"});

  // The sentence is libgit2's own refusal of a status listing there.
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, said_bare.c_str()), 0);
  git_status_list* list = nullptr;
  EXPECT_NE(git_status_list_new(&list, raw, nullptr), 0);
  EXPECT_EQ(git_error_last()->message, git::kNoWorkTree);
  git_status_list_free(list);
  git_repository_free(raw);

  for (const auto& folder : {said_bare, with_submodule}) {
    open_folder(folder);
    EXPECT_EQ(error("git_status"), git::kNoWorkTree) << folder;
  }
  open_folder(said_bare);
  EXPECT_EQ(error("git_discard", {{"path", "a.md"}}), git::kNoWorkTree);
  open_folder(bare);
  EXPECT_FALSE(ok("git_status")["isRepo"].get<bool>());
  EXPECT_EQ(error("git_discard", {{"path", "a.md"}}), git::kNotARepository);
  EXPECT_FALSE(std::filesystem::exists(bare / "a.md"));
  EXPECT_EQ(read_file(said_bare / "a.md"), "edited\n");
}

TEST_F(GitCommands, AHugePathComesBackAsAShortExcerpt) {
  auto root = sandbox.repo("r", {{"a.md", "a"}});
  open_folder(root);
  const std::string huge(8 << 20, 'x');
  struct Case {
    const char* cmd;
    Json args;
  } cases[] = {
      {"git_log", {{"path", "../" + huge}, {"limit", 5}}},
      {"git_file_at", {{"rev", "HEAD"}, {"path", ".hidden/" + huge}}},
      {"git_discard", {{"path", huge}}},
      {"git_discard", {{"path", "/" + huge}}},
      {"git_conflict_versions", {{"path", huge}}},
      {"git_resolve", {{"path", huge}, {"content", "x"}}},
      {"git_commit", {{"message", "m"}, {"paths", {huge}}, {"author", nullptr}}},
  };
  for (const auto& c : cases) {
    std::string text = error(c.cmd, c.args);
    EXPECT_LT(text.size(), 600u) << c.cmd << ": " << text.substr(0, 300);
  }
}

}  // namespace
}  // namespace sorvane
