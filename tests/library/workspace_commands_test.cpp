#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "library/workspace.h"
#include "main/authorized_paths.h"
#include "support/fake_app.h"
#include "support/fs_helpers.h"
#include "support/keyring_session.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

namespace fsys = std::filesystem;
using testing::read_file;
using testing::write_file;

class WorkspaceCommands : public ::testing::Test {
 protected:
  void SetUp() override { fsys::create_directories(root()); }
  fsys::path root() const { return home.path() / "work"; }
  testing::Settled call(const std::string& cmd, Json args = Json::object()) { return app.call(cmd, std::move(args)); }
  void open_root() {
    app.app.dialogs_.push_answer(root().string());
    auto opened = call("workspace_pick");
    ASSERT_TRUE(opened.ok) << opened.value;
  }
  std::vector<std::string> tree_paths(Json expanded = Json::array()) {
    auto tree = call("workspace_tree", {{"expanded", expanded}});
    std::vector<std::string> paths;
    for (const auto& entry : tree.value["entries"]) paths.push_back(entry["path"]);
    return paths;
  }

  testing::TempHome home;
  testing::HeadlessApp app;
};

TEST_F(WorkspaceCommands, PickingAFolderOpensItAndDescribesIt) {
  app.app.dialogs_.push_answer(std::nullopt);
  EXPECT_TRUE(call("workspace_pick").value.is_null());
  EXPECT_TRUE(call("workspace_current").value.is_null());
  app.app.dialogs_.push_answer(root().string());
  auto opened = call("workspace_pick");
  EXPECT_EQ(opened.value.dump(), OrderedJson({{"root", root().string()}, {"name", "work"}, {"isRepo", false}}).dump());
  fsys::create_directory(root() / ".git");
  EXPECT_EQ(call("workspace_current").value["isRepo"], true);
  EXPECT_TRUE(call("workspace_close").ok);
  EXPECT_TRUE(call("workspace_current").value.is_null());
  EXPECT_EQ(app.app.dialogs_.shown(), (std::vector<std::string>{"folder: Open folder", "folder: Open folder"}));
}

TEST_F(WorkspaceCommands, AGitLinkOrFileIsNotARepository) {
  fsys::create_directories(home.path() / "elsewhere/.git");
  fsys::create_directory_symlink(home.path() / "elsewhere/.git", root() / ".git");
  open_root();
  EXPECT_EQ(call("workspace_current").value["isRepo"], false);
  fsys::remove(root() / ".git");
  write_file(root() / ".git", "gitdir: /x");
  EXPECT_EQ(call("workspace_current").value["isRepo"], false);
}

TEST_F(WorkspaceCommands, LinkedFoldersAreRefused) {
  fsys::create_directory_symlink(root(), home.path() / "link");
  app.app.dialogs_.push_answer((home.path() / "link").string());
  EXPECT_EQ(call("workspace_pick").value, "Refusing to open a reparse-point directory");
}

TEST_F(WorkspaceCommands, TheRecentListKeepsTwelveMostRecentFirstAndIsSavedByteForByte) {
  std::vector<std::string> folders;
  for (int i = 0; i < 13; ++i) {
    folders.push_back((home.path() / ("f" + std::to_string(i))).string());
    fsys::create_directories(folders.back());
    app.app.dialogs_.push_answer(folders.back());
    ASSERT_TRUE(call("workspace_pick").ok);
  }
  app.app.dialogs_.push_answer(folders[5]);
  ASSERT_TRUE(call("workspace_pick").ok);
  auto recent = call("workspace_recent").value;
  ASSERT_EQ(recent.size(), 12u);
  EXPECT_EQ(recent[0].dump(), OrderedJson({{"path", folders[5]}, {"name", "f5"}, {"exists", true}}).dump());
  EXPECT_EQ(recent[1]["path"], folders[12]);
  EXPECT_EQ(recent[11]["path"], folders[1]);

  std::string expected = "{\n  \"folders\": [\n    \"" + folders[5] + "\"";
  for (int i = 12; i >= 1; --i) {
    if (i != 5) expected += ",\n    \"" + folders[i] + "\"";
  }
  expected += "\n  ]\n}";
  EXPECT_EQ(read_file(home.data_dir() / "workspaces.json"), expected);

  fsys::remove(folders[12]);
  EXPECT_EQ(call("workspace_recent").value[1]["exists"], false);
}

TEST_F(WorkspaceCommands, OnlyTheLibraryOrARecentFolderReopens) {
  constexpr const char* kRefused = "Open this folder with Open folder\u2026 first";
  EXPECT_EQ(call("workspace_open", {{"path", "work"}}).value, kRefused);
  EXPECT_EQ(call("workspace_open", {{"path", root().string()}}).value, kRefused);
  EXPECT_TRUE(call("workspace_current").value.is_null());

  fsys::create_directories(home.path() / "Sorvane");
  auto library = call("workspace_open", {{"path", (home.path() / "Sorvane/.").string()}});
  ASSERT_TRUE(library.ok) << library.value;
  EXPECT_EQ(library.value["name"], "Sorvane");

  open_root();
  auto reopened = call("workspace_open", {{"path", root().string() + "//"}});
  ASSERT_TRUE(reopened.ok) << reopened.value;
}

TEST_F(WorkspaceCommands, TwoSpellingsOfAFolderAreTwoEntriesButForgettingOneForgetsBoth) {
  open_root();
  app.app.dialogs_.push_answer(root().string() + "/");
  ASSERT_TRUE(call("workspace_pick").ok);
  EXPECT_EQ(call("workspace_recent").value.size(), 2u);
  ASSERT_TRUE(call("workspace_forget", {{"path", root().string()}}).ok);
  EXPECT_TRUE(call("workspace_recent").value.empty());
  EXPECT_EQ(read_file(home.data_dir() / "workspaces.json"), "{\n  \"folders\": []\n}");
}

TEST_F(WorkspaceCommands, TheLibraryOpensAsAFolderAndJoinsTheRecentList) {
  auto opened = call("workspace_open_library");
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["root"], (home.path() / "Sorvane").string());
  EXPECT_EQ(call("workspace_recent").value[0]["path"], (home.path() / "Sorvane").string());
}

TEST(WorkspaceState, WithoutADataFolderTheListLastsForTheRunAndTheRootNamesItself) {
  library::WorkspaceState state(std::nullopt, {});
  auto info = library::open_workspace(state, "/");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "/");
  EXPECT_EQ(library::workspace_root(state).value(), "/");
  EXPECT_EQ(*state.recent().lock_ignoring_poison(), std::vector<std::string>{"/"});
  EXPECT_TRUE(library::forget_recent_folder(state, "/"));
}

TEST_F(WorkspaceCommands, FolderCommandsNeedAnOpenFolder) {
  for (auto [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"workspace_tree", {{"expanded", Json::array()}}},
           {"workspace_read", {{"path", "a.md"}}},
           {"workspace_create", {{"parent", ""}, {"name", "a.md"}, {"folder", false}}},
           {"workspace_rename", {{"path", "a.md"}, {"newName", "b.md"}}},
           {"workspace_delete", {{"path", "a.md"}}}}) {
    EXPECT_EQ(call(cmd, args).value, "No folder is open") << cmd;
  }
}

TEST_F(WorkspaceCommands, TheTreeSortsFoldersFirstThenByLowerCaseThenByBytes) {
  for (const char* name : {"b.md", "A.md", "a.md", "target", "notes.png"}) write_file(root() / name, "");
  fsys::create_directories(root() / "docs");
  for (const char* hidden : {".gitignore", "ends.", "co:lon.md"}) write_file(root() / hidden, "");
  fsys::create_directories(root() / "node_modules/pkg");
  fsys::create_directories(root() / ".trash");
  fsys::create_directory_symlink(home.path(), root() / "link");
  open_root();
  auto tree = call("workspace_tree", {{"expanded", Json::array()}});
  ASSERT_TRUE(tree.ok) << tree.value;
  EXPECT_EQ(tree_paths(), (std::vector<std::string>{"docs", "A.md", "a.md", "b.md", "notes.png", "target"}));
  EXPECT_EQ(tree.value["entries"][0].dump(),
            OrderedJson({{"path", "docs"}, {"name", "docs"}, {"dir", true}, {"editable", false}, {"depth", 0}}).dump());
  EXPECT_EQ(tree.value["entries"][1]["editable"], true);
  EXPECT_EQ(tree.value["entries"][4]["editable"], false);
  EXPECT_EQ(tree.value["truncated"], false);
}

TEST_F(WorkspaceCommands, OnlyExpandedFoldersReachedByTheWalkAreListedDownToTwelveLevels) {
  fsys::path deep = root();
  Json expanded = Json::array();
  std::string rel;
  for (int level = 0; level < 13; ++level) {
    deep /= "d";
    rel += (level ? "/d" : "d");
    expanded.push_back(rel);
  }
  fsys::create_directories(deep);
  write_file(root() / "d/inner.md", "");
  open_root();
  auto paths = tree_paths(expanded);
  ASSERT_EQ(paths.size(), 13u);  // d at depths 0..11 plus inner.md
  auto tree = call("workspace_tree", {{"expanded", expanded}});
  EXPECT_EQ(tree.value["entries"][11]["depth"], 11);  // listed, but never opened
  EXPECT_EQ(paths[1], "d/d");
  EXPECT_EQ(paths.back(), "d/inner.md");

  // A path below a collapsed folder, and one that no longer exists, list nothing more.
  EXPECT_EQ(tree_paths({"d/d", "gone"}), std::vector<std::string>{"d"});
}

TEST_F(WorkspaceCommands, TheTreeStopsAtFiveThousandEntries) {
  for (int i = 0; i < 5000; ++i) write_file(root() / ("f" + std::to_string(i) + ".md"), "");
  open_root();
  auto exact = call("workspace_tree", {{"expanded", Json::array()}});
  EXPECT_EQ(exact.value["entries"].size(), 5000u);
  EXPECT_EQ(exact.value["truncated"], false);
  write_file(root() / "extra.md", "");
  auto over = call("workspace_tree", {{"expanded", Json::array()}});
  EXPECT_EQ(over.value["entries"].size(), 5000u);
  EXPECT_EQ(over.value["truncated"], true);
}

TEST_F(WorkspaceCommands, AFolderSwappedForALinkDuringWalksIsNeverFollowed) {
  fsys::create_directories(root() / "sub");
  write_file(root() / "sub/inside.md", "");
  fsys::create_directories(home.path() / "outside");
  write_file(home.path() / "outside/secret.md", "");
  fsys::create_directory_symlink(home.path() / "outside", root() / "swap-link");
  open_root();
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Swaps "sub" between the real folder and a link to outside, as fast as it can.
    for (int i = 0; i < 20000 && !stop; ++i) {
      fsys::rename(root() / "sub", root() / "sub-real");
      fsys::rename(root() / "swap-link", root() / "sub");
      fsys::rename(root() / "sub", root() / "swap-link");
      fsys::rename(root() / "sub-real", root() / "sub");
    }
  });
  for (int i = 0; i < 300; ++i) {
    for (const auto& path : tree_paths({"sub"})) ASSERT_NE(path, "sub/secret.md");
  }
  stop = true;
  swapper.join();
}

TEST_F(WorkspaceCommands, ReadingRegistersTheFileAndRefusesWhatTheEditorCannotTake) {
  fsys::create_directories(root() / "docs");
  write_file(root() / "docs/a.md", "alpha");
  write_file(root() / "image.png", "");
  write_file(root() / "latin.md", "caf\xe9");
  write_file(root() / "limit.txt", std::string(20 * 1024 * 1024, 'x'));
  write_file(root() / "over.txt", std::string(20 * 1024 * 1024 + 1, 'x'));
  mkfifo((root() / "pipe.md").c_str(), 0600);
  fsys::create_directories(home.path() / "outside");
  write_file(home.path() / "outside/x.md", "secret");
  fsys::create_directory_symlink(home.path() / "outside", root() / "link");
  open_root();

  auto read = call("workspace_read", {{"path", "docs/a.md"}});
  ASSERT_TRUE(read.ok) << read.value;
  EXPECT_EQ(read.value.dump(), OrderedJson({{"path", (root() / "docs/a.md").string()},
                                            {"relPath", "docs/a.md"},
                                            {"content", "alpha"}})
                                   .dump());
  ASSERT_TRUE(call("workspace_read", {{"path", "docs/a.md"}}).ok);
  EXPECT_TRUE(call("save_markdown_to", {{"path", (root() / "docs/a.md").string()}, {"content", "saved"}}).ok);
  EXPECT_EQ(read_file(root() / "docs/a.md"), "saved");
  EXPECT_EQ(call("workspace_read", {{"path", "limit.txt"}}).value["content"].get<std::string>().size(), 20u << 20);

  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"image.png", "Sorvane can't edit \"image.png\""},
      {"over.txt", "\"over.txt\" is too large to open in the editor"},
      {"latin.md", "\"latin.md\" is not a text file"},
      {"pipe.md", "Could not open \"pipe.md\": not a regular file"},
      {"link/x.md", "Could not open \"link\": Not a directory"},
      {"../work/docs/a.md", "\"../work/docs/a.md\" is not a path inside the open folder"},
      {"missing/a.md", "Could not open \"missing\": No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("workspace_read", {{"path", c.path}}).value, c.error) << c.path;
  EXPECT_EQ(call("save_markdown_to", {{"path", (root() / "latin.md").string()}, {"content", "x"}}).value,
            "Refusing to write a path that was not selected through Sorvane");
}

TEST_F(WorkspaceCommands, CreatingNeverTruncatesAndChecksNamesFirst) {
  fsys::create_directories(root() / "a");
  write_file(root() / "a/b.md", "keep");
  open_root();
  auto create = [&](const char* parent, const char* name, bool folder) {
    return call("workspace_create", {{"parent", parent}, {"name", name}, {"folder", folder}});
  };
  EXPECT_EQ(create("", "notes", false).value, "\"notes\" needs a .md, .tex or .txt extension");
  EXPECT_EQ(create("", "notes", true).value, "notes");
  EXPECT_EQ(create("", "refs.bib", false).value, "refs.bib");
  EXPECT_EQ(create("a", "c.md", false).value, "a/c.md");
  EXPECT_EQ(create("a", "b.md", false).value, "\"b.md\" already exists");
  EXPECT_EQ(read_file(root() / "a/b.md"), "keep");
  EXPECT_EQ(create("zz", "c.md", false).value, "Could not open \"zz\": No such file or directory");
  EXPECT_EQ(create("", ".hidden", true).value, "\".hidden\" is not a valid name");
  EXPECT_TRUE(fsys::is_directory(root() / "notes"));
  EXPECT_TRUE(fsys::is_regular_file(root() / "a/c.md"));
}

TEST_F(WorkspaceCommands, RenamingKeepsOtherItemsAndMovesRegistrationsBeneath) {
  fsys::create_directories(root() / "docs/sub");
  write_file(root() / "docs/a.md", "a");
  write_file(root() / "docs/b.md", "b");
  write_file(root() / "docs/sub/x.md", "x");
  open_root();
  EXPECT_EQ(call("workspace_rename", {{"path", "docs/a.md"}, {"newName", "A.md"}}).value, "docs/A.md");
  EXPECT_EQ(call("workspace_rename", {{"path", "docs/A.md"}, {"newName", "b.md"}}).value, "\"b.md\" already exists");
  EXPECT_EQ(call("workspace_rename", {{"path", "docs/b.md"}, {"newName", "b.md"}}).value, "docs/b.md");
  EXPECT_EQ(read_file(root() / "docs/b.md"), "b");

  ASSERT_TRUE(call("workspace_read", {{"path", "docs/sub/x.md"}}).ok);
  EXPECT_EQ(call("workspace_rename", {{"path", "docs"}, {"newName", "notes"}}).value, "notes");
  EXPECT_TRUE(call("save_markdown_to", {{"path", (root() / "notes/sub/x.md").string()}, {"content", "moved"}}).ok);
  EXPECT_EQ(read_file(root() / "notes/sub/x.md"), "moved");
  EXPECT_FALSE(call("save_markdown_to", {{"path", (root() / "docs/sub/x.md").string()}, {"content", "x"}}).ok);
}

TEST_F(WorkspaceCommands, DeletingMovesIntoTheRootTrashAndDropsRegistrations) {
  fsys::create_directories(root() / "docs");
  write_file(root() / "docs/a.md", "nested");
  write_file(root() / "a.md", "top");
  open_root();
  ASSERT_TRUE(call("workspace_read", {{"path", "docs/a.md"}}).ok);
  auto first = call("workspace_delete", {{"path", "docs/a.md"}});
  auto second = call("workspace_delete", {{"path", "a.md"}});
  ASSERT_TRUE(first.ok && second.ok) << first.value << second.value;
  EXPECT_TRUE(std::regex_match(first.value.get<std::string>(), std::regex(R"(\.trash/\d{13}-a\.md)")));
  EXPECT_NE(first.value, second.value);
  EXPECT_EQ(read_file(root() / first.value.get<std::string>()), "nested");
  EXPECT_EQ(read_file(root() / second.value.get<std::string>()), "top");
  EXPECT_FALSE(call("save_markdown_to", {{"path", (root() / "docs/a.md").string()}, {"content", "x"}}).ok);
  EXPECT_FALSE(fsys::exists(root() / ".git"));
  EXPECT_EQ(tree_paths({"docs"}), std::vector<std::string>{"docs"});
}

TEST_F(WorkspaceCommands, TheTrashIsExcludedFromGitOnce) {
  fsys::create_directories(root() / ".git/info");
  write_file(root() / ".git/info/exclude", "# local\n*.log");
  write_file(root() / "a.md", "");
  write_file(root() / "b.md", "");
  open_root();
  ASSERT_TRUE(call("workspace_delete", {{"path", "a.md"}}).ok);
  EXPECT_EQ(read_file(root() / ".git/info/exclude"), "# local\n*.log\n/.trash/\n");
  ASSERT_TRUE(call("workspace_delete", {{"path", "b.md"}}).ok);
  EXPECT_EQ(read_file(root() / ".git/info/exclude"), "# local\n*.log\n/.trash/\n");
}

TEST_F(WorkspaceCommands, GitStatusNeverListsTheTrashAfterADelete) {
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", root().string()});
    return testing::run_program(args, "", {"GIT_CONFIG_NOSYSTEM=1", "HOME=" + home.path().string()});
  };
  ASSERT_EQ(git({"init", "-q"}).status, 0);
  write_file(root() / "a.md", "a");
  write_file(root() / "keep.md", "k");
  ASSERT_EQ(git({"add", "."}).status, 0);
  ASSERT_EQ(git({"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-qm", "start"}).status, 0);
  open_root();
  ASSERT_TRUE(call("workspace_delete", {{"path", "a.md"}}).ok);
  auto status = git({"status", "--porcelain", "--untracked-files=all"});
  ASSERT_EQ(status.status, 0);
  EXPECT_EQ(status.output, " D a.md\n");
}

// Where ".git" is a file naming the git folder, the exclude line goes to the folder git reads
// it from: the shared one of all work trees for a linked work tree, the named one otherwise.
TEST_F(WorkspaceCommands, GitStatusNeverListsTheTrashWhereDotGitIsAFile) {
  auto git = [&](const fsys::path& at, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", at.string()});
    return testing::run_program(args, "", {"GIT_CONFIG_NOSYSTEM=1", "HOME=" + home.path().string()});
  };
  auto main_repo = home.path() / "main";
  auto separate = home.path() / "separate.git";
  auto commit_start = [&](const fsys::path& at) {
    write_file(at / "start.md", "s");
    ASSERT_EQ(git(at, {"add", "."}).status, 0);
    ASSERT_EQ(git(at, {"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-qm", "start"}).status, 0);
  };
  struct Case {
    const char* name;
    bool linked;         // a work tree added to main_repo, else a repository whose git folder is `separate`
    fsys::path exclude;  // the exclude file git reads for root()
  } cases[] = {
      {"linked work tree", true, main_repo / ".git/info/exclude"},
      {"separate git folder", false, separate / "info/exclude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(root());
    fsys::remove_all(main_repo);
    fsys::remove_all(separate);
    if (c.linked) {
      fsys::create_directories(main_repo);
      ASSERT_EQ(git(main_repo, {"init", "-q", "-b", "main"}).status, 0);
      commit_start(main_repo);
      ASSERT_EQ(git(main_repo, {"worktree", "add", "-q", root().string()}).status, 0);
    } else {
      fsys::create_directories(root());
      ASSERT_EQ(git(root(), {"init", "-q", "--separate-git-dir", separate.string()}).status, 0);
      commit_start(root());
    }
    ASSERT_TRUE(fsys::is_regular_file(fsys::symlink_status(root() / ".git")));
    write_file(root() / "a.md", "a");
    open_root();
    ASSERT_TRUE(call("workspace_delete", {{"path", "a.md"}}).ok);
    ASSERT_TRUE(call("workspace_delete", {{"path", "start.md"}}).ok);
    auto status = git(root(), {"status", "--porcelain", "--untracked-files=all"});
    ASSERT_EQ(status.status, 0) << status.output;
    EXPECT_EQ(status.output, " D start.md\n");
    EXPECT_TRUE(read_file(c.exclude).ends_with("\n/.trash/\n")) << read_file(c.exclude);
  }
}

// A file of the open folder reached through a dialog, as the writer meets it: saved with the save
// dialog, opened with the open dialog, or read from the tree; before or after the folder opened.
class FolderFilesThroughDialogs : public WorkspaceCommands {
 protected:
  testing::ProgramRun git(std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", root().string()});
    return testing::run_program(args, "", {"GIT_CONFIG_NOSYSTEM=1", "HOME=" + home.path().string()});
  }
  void make_repository() {
    ASSERT_EQ(git({"init", "-q"}).status, 0);
    write_file(root() / "start.md", "s");
    ASSERT_EQ(git({"add", "."}).status, 0);
    ASSERT_EQ(git({"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-qm", "start"}).status, 0);
  }
  // Registers `file` the way `how` says and answers the path the page holds for it.
  std::string pick(const std::string& how, const fsys::path& file, const std::string& rel) {
    if (how == "read from the tree") {
      auto read = call("workspace_read", {{"path", rel}});
      EXPECT_TRUE(read.ok) << read.value;
      return read.value["path"].get<std::string>();
    }
    app.app.dialogs_.push_answer(file.string());
    if (how == "opened through the dialog") {
      auto opened = call("open_markdown");
      EXPECT_TRUE(opened.ok) << opened.value;
      return opened.value["path"].get<std::string>();
    }
    auto saved = call("save_markdown", {{"content", "first"}, {"latex", false}});
    EXPECT_TRUE(saved.ok) << saved.value;
    return saved.value.get<std::string>();
  }
  std::vector<std::string> texts_in(const fsys::path& folder) {
    std::vector<std::string> texts;
    if (!fsys::exists(folder)) return texts;
    for (const auto& entry : fsys::directory_iterator(folder)) texts.push_back(read_file(entry.path()));
    return texts;
  }
  OrderedJson locate(const std::string& path) { return call("workspace_locate", {{"paths", Json::array({path})}}).value; }
  // The open folder's spelling through a link to the home folder.
  fsys::path spelled() const { return home.path() / "alias/work"; }
  // Saves drafts/a.md through the dialog by the real path, then opens the folder by the other
  // spelling; answers the path the dialog registered.
  std::string saved_then_opened_by_another_spelling() {
    fsys::create_directories(root() / "drafts");
    fsys::create_directory_symlink(home.path(), home.path() / "alias");
    app.app.dialogs_.push_answer((root() / "drafts/a.md").string());
    auto saved = call("save_markdown", {{"content", "first"}, {"latex", false}});
    EXPECT_TRUE(saved.ok) << saved.value;
    app.app.dialogs_.push_answer(spelled().string());
    EXPECT_TRUE(call("workspace_pick").ok);
    return saved.value.get<std::string>();
  }
};

TEST_F(FolderFilesThroughDialogs, KeepingMineMovesTheirVersionIntoTheFoldersOwnTrashWhichGitNeverLists) {
  struct Case {
    const char* how;
    bool folder_first;  // the folder is open before the file is picked
    const char* rel;
  } cases[] = {
      {"saved through the dialog", false, "drafts/post.md"},
      {"saved through the dialog", true, "drafts/post.md"},
      {"saved through the dialog", true, "post.md"},
      {"opened through the dialog", false, "drafts/post.md"},
      {"opened through the dialog", true, "drafts/deep/post.md"},
      {"read from the tree", true, "drafts/post.md"},
      // Places the folder's own commands never name, which the page cannot tell apart.
      {"saved through the dialog", true, ".notes/post.md"},
      {"opened through the dialog", false, "drafts/re:post.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.folder_first ? ", folder open first, " : ", folder opened after, ") + c.rel);
    fsys::remove_all(root());
    fsys::create_directories(root());
    make_repository();
    fsys::path file = root() / c.rel;
    fsys::create_directories(file.parent_path());
    write_file(file, "first");
    if (c.folder_first) open_root();
    std::string path = pick(c.how, file, c.rel);
    if (!c.folder_first) open_root();

    write_file(file, "their version");
    auto kept = call("save_markdown_to", {{"path", path}, {"content", "my version"}, {"replaceChanged", true}});
    ASSERT_TRUE(kept.ok) << kept.value;
    EXPECT_EQ(read_file(file), "my version");
    EXPECT_EQ(texts_in(root() / ".trash"), std::vector<std::string>{"their version"});
    // The answer says where it went.
    ASSERT_TRUE(kept.value.is_string()) << kept.value;
    fsys::path answered = kept.value.get<std::string>();
    EXPECT_EQ(answered.parent_path(), root() / ".trash");
    EXPECT_EQ(read_file(answered), "their version");
    EXPECT_FALSE(fsys::exists(file.parent_path() / ".trash") && file.parent_path() != root());
    EXPECT_EQ(read_file(root() / ".git/info/exclude").ends_with("\n/.trash/\n"), true);
    auto status = git({"status", "--porcelain", "--untracked-files=all"});
    ASSERT_EQ(status.status, 0);
    EXPECT_EQ(status.output, "?? " + std::string(c.rel) + "\n");
  }
}

TEST_F(FolderFilesThroughDialogs, KeepingMineOfAFileOutsideTheFolderKeepsTheirVersionBesideIt) {
  make_repository();
  fsys::path elsewhere = home.path() / "elsewhere";
  fsys::create_directories(elsewhere / "sub");
  // A link inside the folder to a folder outside it: a file reached through it lies outside.
  fsys::create_directory_symlink(elsewhere, root() / "linked");
  struct Case {
    const char* name;
    fsys::path picked;  // the path the dialog answers
    fsys::path real;    // where the file is
  } cases[] = {
      {"outside the folder", elsewhere / "a.md", elsewhere / "a.md"},
      {"through a link in the folder", root() / "linked/sub/b.md", elsewhere / "sub/b.md"},
  };
  open_root();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.app.dialogs_.push_answer(c.picked.string());
    auto saved = call("save_markdown", {{"content", "first"}, {"latex", false}});
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_EQ(locate(saved.value.get<std::string>())["files"], OrderedJson::array({nullptr}));
    write_file(c.real, "their version");
    auto kept = call("save_markdown_to", {{"path", saved.value.get<std::string>()}, {"content", "mine"}, {"replaceChanged", true}});
    ASSERT_TRUE(kept.ok) << kept.value;
    EXPECT_EQ(read_file(c.real), "mine");
    EXPECT_EQ(texts_in(c.real.parent_path() / ".trash"), std::vector<std::string>{"their version"});
    ASSERT_TRUE(kept.value.is_string()) << kept.value;
    fsys::path answered = kept.value.get<std::string>();
    EXPECT_EQ(answered.parent_path(), c.picked.parent_path() / ".trash");
    EXPECT_EQ(read_file(answered), "their version");
    // A file nobody else changed moves nothing, and the answer says so.
    auto plain = call("save_markdown_to", {{"path", saved.value.get<std::string>()}, {"content", "mine again"}, {"replaceChanged", true}});
    ASSERT_TRUE(plain.ok) << plain.value;
    EXPECT_TRUE(plain.value.is_null()) << plain.value;
  }
  EXPECT_FALSE(fsys::exists(root() / ".trash"));
  EXPECT_FALSE(fsys::exists(root() / ".git/info/exclude") &&
               read_file(root() / ".git/info/exclude").find("/.trash/") != std::string::npos);
}

TEST_F(FolderFilesThroughDialogs, LocatingAnswersTheFolderPlaceOfFilesPickedAnyWay) {
  fsys::create_directories(root() / "drafts");
  fsys::create_directories(root() / ".notes");
  fsys::create_directories(home.path() / "elsewhere");
  fsys::create_directory_symlink(home.path() / "elsewhere", root() / "linked");
  fsys::create_directories(home.path() / "elsewhere/sub");
  auto saved = [&](const fsys::path& at) {
    app.app.dialogs_.push_answer(at.string());
    auto answer = call("save_markdown", {{"content", "x"}, {"latex", false}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value.get<std::string>();
  };
  std::string inside = saved(root() / "drafts/a.md");
  std::string outside = saved(home.path() / "elsewhere/b.md");
  std::string linked = saved(root() / "linked/sub/c.md");
  std::string hidden = saved(root() / ".notes/d.md");
  std::string odd = saved(root() / "e.pdf");
  std::string never = (root() / "f.md").string();
  Json paths = Json::array({inside, outside, linked, hidden, odd, never});

  auto closed = call("workspace_locate", {{"paths", paths}});
  ASSERT_TRUE(closed.ok) << closed.value;
  EXPECT_TRUE(closed.value["root"].is_null());
  EXPECT_EQ(closed.value["files"], OrderedJson::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));

  open_root();
  auto located = call("workspace_locate", {{"paths", paths}});
  ASSERT_TRUE(located.ok) << located.value;
  EXPECT_EQ(located.value["root"], root().string());
  OrderedJson place = {{"path", inside}, {"relPath", "drafts/a.md"}};
  EXPECT_EQ(located.value["files"], OrderedJson::array({place, nullptr, nullptr, nullptr, nullptr, nullptr}));
}

// The folder opened by a path through a linked parent, the file picked by its real path: both
// name one place, and the folder's own commands reach the file by the folder's spelling.
TEST_F(FolderFilesThroughDialogs, AFilePickedByAnotherSpellingOfTheFolderIsReachedByTheFoldersSpelling) {
  std::string picked = saved_then_opened_by_another_spelling();
  fsys::path spelled = this->spelled();

  auto located = call("workspace_locate", {{"paths", Json::array({picked})}});
  ASSERT_TRUE(located.ok) << located.value;
  EXPECT_EQ(located.value["root"], spelled.string());
  std::string path = (spelled / "drafts/a.md").string();
  OrderedJson place = {{"path", path}, {"relPath", "drafts/a.md"}};
  EXPECT_EQ(located.value["files"], OrderedJson::array({place}));
  // What was last written there comes along: an outside change is still told apart.
  write_file(root() / "drafts/a.md", "theirs");
  EXPECT_FALSE(call("save_markdown_to", {{"path", path}, {"content", "mine"}}).ok);
  ASSERT_TRUE(call("save_markdown_to", {{"path", path}, {"content", "mine"}, {"replaceChanged", true}}).ok);
  EXPECT_EQ(texts_in(root() / ".trash"), std::vector<std::string>{"theirs"});
  ASSERT_EQ(call("workspace_rename", {{"path", "drafts"}, {"newName", "posts"}}).value, "posts");
  EXPECT_TRUE(call("save_markdown_to", {{"path", (spelled / "posts/a.md").string()}, {"content", "moved"}}).ok);
  EXPECT_EQ(read_file(root() / "posts/a.md"), "moved");
}

// A file on another file system mounted inside the folder cannot be renamed into the root's
// trash: the trash beside it keeps their version, and the answer says so.
TEST_F(FolderFilesThroughDialogs, KeepingMineOfAFileOnAnotherMountInsideTheFolderKeepsTheirVersionBesideIt) {
  fsys::path disk = root() / "disk";
  fsys::create_directories(disk);
  testing::SmallDisk mounted(disk, "64k");
  if (!mounted.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  make_repository();
  write_file(disk / "post.md", "first");
  open_root();
  std::string path = pick("opened through the dialog", disk / "post.md", "disk/post.md");
  write_file(disk / "post.md", "their version");
  auto kept = call("save_markdown_to", {{"path", path}, {"content", "mine"}, {"replaceChanged", true}});
  ASSERT_TRUE(kept.ok) << kept.value;
  EXPECT_EQ(read_file(disk / "post.md"), "mine");
  EXPECT_EQ(texts_in(disk / ".trash"), std::vector<std::string>{"their version"});
  ASSERT_TRUE(kept.value.is_string()) << kept.value;
  fsys::path answered = kept.value.get<std::string>();
  EXPECT_EQ(answered.parent_path(), disk / ".trash");
  EXPECT_TRUE(texts_in(root() / ".trash").empty());
}

// Their version is moved before mine is written; a write that then fails (here a file-size
// limit) leaves it in the folder's trash, which git must still not list.
TEST_F(FolderFilesThroughDialogs, AWriteThatFailsAfterTheirVersionWasMovedLeavesTheTrashOutOfGit) {
  make_repository();
  fsys::create_directories(root() / "drafts");
  write_file(root() / "drafts/post.md", "first");
  open_root();
  std::string path = pick("read from the tree", root() / "drafts/post.md", "drafts/post.md");
  write_file(root() / "drafts/post.md", "their version");
  testing::Settled kept;
  {
    // Room for the exclude line, not for my version.
    testing::FileSizeLimit limit(4096);
    kept = call("save_markdown_to", {{"path", path}, {"content", std::string(8192, 'm')}, {"replaceChanged", true}});
  }
  ASSERT_FALSE(kept.ok);
  EXPECT_EQ(kept.value, "Failed to write selected file: File too large");
  EXPECT_EQ(texts_in(root() / ".trash"), std::vector<std::string>{"their version"});
  EXPECT_TRUE(read_file(root() / ".git/info/exclude").ends_with("\n/.trash/\n"));
  auto status = git({"status", "--porcelain", "--untracked-files=all"});
  ASSERT_EQ(status.status, 0);
  EXPECT_EQ(status.output.find(".trash"), std::string::npos) << status.output;
}

// One place per file: a file picked by one spelling and placed in the open folder under the
// folder's spelling is one entry, whichever spelling a save comes through.
TEST_F(FolderFilesThroughDialogs, ASaveThroughEitherSpellingKeepsOneRecordOfTheLastSave) {
  std::string picked = saved_then_opened_by_another_spelling();
  std::string placed = (spelled() / "drafts/a.md").string();
  ASSERT_EQ(locate(picked)["files"][0]["path"], placed);

  // A save still on its way by the old spelling, then the next by the new one, and back.
  for (const auto& [first, second] : {std::pair{picked, placed}, std::pair{placed, picked}}) {
    auto one = call("save_markdown_to", {{"path", first}, {"content", "mine, " + first}});
    ASSERT_TRUE(one.ok) << one.value;
    auto two = call("save_markdown_to", {{"path", second}, {"content", "mine, " + second}});
    ASSERT_TRUE(two.ok) << two.value;
    EXPECT_EQ(read_file(root() / "drafts/a.md"), "mine, " + second);
  }
  // Another program's change is still told apart, through either spelling.
  write_file(root() / "drafts/a.md", "theirs");
  EXPECT_EQ(call("save_markdown_to", {{"path", picked}, {"content", "x"}}).value, std::string(kChangedOnDiskError));
  EXPECT_EQ(call("save_markdown_to", {{"path", placed}, {"content", "x"}}).value, std::string(kChangedOnDiskError));
  ASSERT_TRUE(call("save_markdown_to", {{"path", picked}, {"content", "mine"}, {"replaceChanged", true}}).ok);
  // What the folder's delete ends, ends for both spellings.
  ASSERT_TRUE(call("workspace_delete", {{"path", "drafts/a.md"}}).ok);
  for (const auto& spelling : {picked, placed}) {
    EXPECT_EQ(call("save_markdown_to", {{"path", spelling}, {"content", "again"}}).value,
              "Refusing to write a path that was not selected through Sorvane")
        << spelling;
  }
  EXPECT_FALSE(fsys::exists(root() / "drafts/a.md"));
}

// The folder's rename moves the spelling it renamed; the other spelling names the place the file
// left, and a save through it writes nothing there.
TEST_F(FolderFilesThroughDialogs, RenamingAFolderLeavesNoOtherSpellingOfItsFilesBehind) {
  std::string picked = saved_then_opened_by_another_spelling();
  ASSERT_EQ(locate(picked)["files"][0]["path"], (spelled() / "drafts/a.md").string());

  ASSERT_EQ(call("workspace_rename", {{"path", "drafts"}, {"newName", "posts"}}).value, "posts");
  EXPECT_EQ(call("save_markdown_to", {{"path", picked}, {"content", "old place"}}).value,
            "Refusing to write a path that was not selected through Sorvane");
  EXPECT_FALSE(fsys::exists(root() / "drafts"));
  ASSERT_TRUE(call("save_markdown_to", {{"path", (spelled() / "posts/a.md").string()}, {"content", "new place"}}).ok);
  EXPECT_EQ(read_file(root() / "posts/a.md"), "new place");
}

// A library document placed in the open folder by another spelling of the library: deleting or
// renaming it in the library ends its registration under both spellings, so no save can bring
// the old name back.
TEST_F(FolderFilesThroughDialogs, DeletingOrRenamingALibraryDocumentEndsItForEverySpelling) {
  fsys::create_directory_symlink(home.path(), home.path() / "alias");
  fsys::path library = home.path() / "Sorvane";
  fsys::path spelled = home.path() / "alias/Sorvane";
  struct Case {
    const char* what;
    Json command;
  } cases[] = {
      {"delete_doc", {{"name", "a.md"}}},
      {"rename_doc", {{"name", "a.md"}, {"newName", "b.md"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(call("workspace_close").ok);
    fsys::remove_all(library);
    ASSERT_TRUE(call("new_doc", {{"name", "a.md"}, {"content", "first"}}).ok);
    auto opened = call("open_doc", {{"name", "a.md"}});
    ASSERT_TRUE(opened.ok) << opened.value;
    std::string by_library = opened.value["path"];
    app.app.dialogs_.push_answer(spelled.string());
    ASSERT_TRUE(call("workspace_pick").ok);
    ASSERT_EQ(locate(by_library)["files"][0]["path"], (spelled / "a.md").string());
    std::string by_folder = (spelled / "a.md").string();

    auto done = call(c.what, c.command);
    ASSERT_TRUE(done.ok) << done.value;
    for (const auto& spelling : {by_library, by_folder}) {
      EXPECT_EQ(call("save_markdown_to", {{"path", spelling}, {"content", "brought back"}}).value,
                "Refusing to write a path that was not selected through Sorvane")
          << spelling;
    }
    EXPECT_FALSE(fsys::exists(library / "a.md"));
  }
  // The renamed document is saved under its new name.
  EXPECT_TRUE(call("save_markdown_to", {{"path", (library / "b.md").string()}, {"content", "renamed"}}).ok);
  EXPECT_EQ(read_file(library / "b.md"), "renamed");
}

}  // namespace
}  // namespace sorvane
