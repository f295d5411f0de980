#include "main/authorized_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_app.h"
#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

namespace fsys = std::filesystem;
using testing::open_fd_count;
using testing::read_file;
using testing::write_file;

TEST(SelectedPathKey, ComparesComponentByComponentKeepingCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/Docs/a.md", "/Docs/./a.md", true},
      {"/Docs/a.md", "/Docs//a.md", true},
      {"/Docs/a.md", "/Docs/a.md/", true},
      {"/Docs/a.md", "/docs/a.md", false},
      {"/Docs/a.md", "/Docs/b/../a.md", false},
      {"./a.md", "a.md", false},
      {"/", "//", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selected_path_key(c.a) == selected_path_key(c.b), c.same) << c.a << " vs " << c.b;
  }
  EXPECT_TRUE(selected_path_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(selected_path_within("/a/b", "/a/b"));
  EXPECT_FALSE(selected_path_within("/a/bc", "/a/b"));
}

TEST(DefaultExtension, IsAddedOnlyToNamesWithoutOne) {
  struct Case {
    const char* chosen;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"/d/notes", "md", "/d/notes.md"},     {"/d/notes.txt", "md", "/d/notes.txt"},
      {"/d/.notes", "md", "/d/.notes.md"},   {"/d/report", "pdf", "/d/report.pdf"},
      {"/d/report.PDF", "pdf", "/d/report.PDF"}, {"/d/notes.", "md", "/d/notes."},
      {"/d.x/notes", "tex", "/d.x/notes.tex"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.chosen, c.ext), c.expected) << c.chosen;
}

TEST(ResolveSelectedPath, TakesPlainPathsAndLocalFileUrls) {
  struct Case {
    const char* answer;
    const char* expected;  // null: the error below
  } cases[] = {
      {"/home/a/notes.md", "/home/a/notes.md"},
      {"file:///home/a/my%20notes.md", "/home/a/my notes.md"},
      {"file://localhost/home/a/x.md", "/home/a/x.md"},
      {"file://server/share/x.md", nullptr},
      {"file:relative", nullptr},
      {"file:///bad%zz", nullptr},
  };
  for (const auto& c : cases) {
    auto path = resolve_selected_path(c.answer);
    if (c.expected) {
      ASSERT_TRUE(path) << c.answer;
      EXPECT_EQ(*path, c.expected);
    } else {
      ASSERT_FALSE(path) << c.answer;
      EXPECT_EQ(path.error(), "Could not resolve the selected path: URL is not a valid path");
    }
  }
  auto invalid = resolve_selected_path("/home/a/\xff.md");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Could not resolve the selected path: the path is not valid UTF-8");
}

class SelectedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    docs = home.path() / "docs";
    fsys::create_directories(docs);
    write_file(docs / "a.md", "alpha text");
    baseline = open_fd_count();
  }
  std::string path(const char* name) const { return (docs / name).string(); }

  testing::TempHome home;
  fsys::path docs;
  int baseline = 0;
  AuthorizedPaths registry;
  testing::ScriptedDialogs dialogs;
};

TEST_F(SelectedFiles, LinkedFoldersAreRefusedAsFoldersAndAsParents) {
  fsys::create_directory_symlink(docs, home.path() / "linked");
  // However the link's own name is spelled: a trailing "/" or "/." would follow it.
  for (const char* spelled : {"linked", "linked/", "linked//", "linked/.", "linked/./", "./linked/"}) {
    auto folder = open_selected_directory((home.path() / spelled).string());
    ASSERT_FALSE(folder) << spelled;
    EXPECT_EQ(folder.error(), "Refusing to open a reparse-point directory") << spelled;
  }
  ASSERT_TRUE(open_selected_directory(docs.string() + "/"));
  auto file = open_selected_file((home.path() / "linked/a.md").string(), fs::FileAccess::Read);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Refusing to open a reparse-point directory");
  EXPECT_EQ(open_fd_count(), baseline);
}

TEST_F(SelectedFiles, OpenFailuresNameTheStepAndLeaveNoDescriptorOpen) {
  mkfifo(path("pipe.md").c_str(), 0600);
  fsys::create_directory(docs / "sub.md");
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {path("pipe.md"), "Could not securely open selected file: not a regular file"},
      {path("sub.md"), "Could not securely open selected file: not a regular file"},
      {path("missing.md"), "Could not securely open selected file: No such file or directory"},
      {(docs / "a.md/x.md").string(), "Could not open selected directory: Not a directory"},
      {(home.path() / "nowhere/x.md").string(), "Inspect selected directory: No such file or directory"},
      {"/", "Selected file has no filename"},
      {"a.md", "Selected file has no parent directory"},
  };
  for (const auto& c : cases) {
    auto opened = open_selected_file(c.path, fs::FileAccess::Read);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error(), c.error) << c.path;
    EXPECT_EQ(open_fd_count(), baseline) << c.path;
  }
}

TEST_F(SelectedFiles, PickingAFileWithInvalidUtf8ClosesBothHandles) {
  write_file(docs / "latin1.md", "caf\xe9");
  dialogs.push_answer(path("latin1.md"));
  auto picked = pick_file_to_open(dialogs, {"Open", {}, "", {}}, fs::FileAccess::Update);
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error(), "Failed to read file: stream did not contain valid UTF-8");
  EXPECT_EQ(open_fd_count(), baseline);
}

TEST_F(SelectedFiles, CancellingEitherDialogAnswersNothing) {
  dialogs.push_answer(std::nullopt);
  auto picked = pick_file_to_open(dialogs, {"Open", {}, "", {}}, fs::FileAccess::Read);
  ASSERT_TRUE(picked);
  EXPECT_FALSE(*picked);
  dialogs.push_answer(std::nullopt);
  auto saved = pick_file_to_save(dialogs, {"Save", {}, "x.md", {}}, "md", "text");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved);
}

TEST_F(SelectedFiles, SavingAddsTheDefaultExtensionAndAsksBeforeReplacingThatFile) {
  dialogs.push_answer(path("report"));
  auto saved = pick_file_to_save(dialogs, {"Export PDF", {}, "report.pdf", {}}, "pdf", "%PDF");
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->path, path("report.pdf"));
  EXPECT_EQ(read_file(docs / "report.pdf"), "%PDF");

  // "report" again: report.pdf now exists and the dialog never asked about it.
  dialogs.push_answer(path("report"));
  dialogs.push_confirm(false);
  auto declined = pick_file_to_save(dialogs, {"Export PDF", {}, "report.pdf", {}}, "pdf", "other");
  ASSERT_TRUE(declined);
  EXPECT_FALSE(*declined);
  EXPECT_EQ(read_file(docs / "report.pdf"), "%PDF");
  EXPECT_EQ(dialogs.shown().back(), "confirm: \"report.pdf\" already exists. Do you want to replace it?");

  dialogs.push_answer(path("report.PDF"));
  auto kept = pick_file_to_save(dialogs, {"Export PDF", {}, "report.pdf", {}}, "pdf", "upper");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->path, path("report.PDF"));
}

TEST_F(SelectedFiles, ASaveDialogWriteThatFailsKeepsTheOldFile) {
  write_file(docs / "big.md", "old");
  dialogs.push_answer(path("big.md"));
  testing::FileSizeLimit limit(1024);
  auto saved = pick_file_to_save(dialogs, {"Save", {}, "big.md", {}}, "md", std::string(8192, 'x'));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write file: File too large");
  EXPECT_EQ(read_file(docs / "big.md"), "old");
}

TEST_F(SelectedFiles, ASaveDialogWriteThatFailsLeavesNoNewFileBehind) {
  dialogs.push_answer(path("new.md"));
  testing::FileSizeLimit limit(1024);
  auto saved = pick_file_to_save(dialogs, {"Save", {}, "new.md", {}}, "md", std::string(8192, 'x'));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write file: File too large");
  EXPECT_FALSE(fsys::exists(docs / "new.md"));
  EXPECT_EQ(open_fd_count(), baseline);
}

TEST_F(SelectedFiles, RegistrationRefusesRelativePathsAndFolders) {
  auto handles = open_selected_file(path("a.md"), fs::FileAccess::Update);
  ASSERT_TRUE(handles);
  auto relative = authorize_selected_path(registry, "docs/a.md", handles->file.get(), handles->folder.get());
  EXPECT_EQ(relative.error(), "Selected paths must be absolute");
  auto folder = authorize_selected_path(registry, path("a.md"), handles->folder.get(), handles->folder.get());
  EXPECT_EQ(folder.error(), "Selected path is not a regular file");
  EXPECT_TRUE(registry.selected_files.lock_ignoring_poison()->empty());
}

TEST_F(SelectedFiles, RegisteringTwiceKeepsOneEntryAndClosesTheOlderHandles) {
  for (int round = 0; round < 2; ++round) {
    auto handles = open_selected_file(path("a.md"), fs::FileAccess::Update);
    ASSERT_TRUE(handles);
    ASSERT_TRUE(authorize_selected_path(registry, path("a.md"), handles->file.get(), handles->folder.get()));
  }
  EXPECT_EQ(registry.selected_files.lock_ignoring_poison()->size(), 1u);
  EXPECT_EQ(registry.selected_directories.lock_ignoring_poison()->size(), 1u);
  // One file entry (file and folder duplicates) and one folder entry stay open.
  EXPECT_EQ(open_fd_count(), baseline + 3);
  forget_selected_file(registry, path("never.md"));
  forget_selected_file(registry, (docs / "./a.md").string());
  EXPECT_EQ(open_fd_count(), baseline + 1);
}

class RegisteredSave : public SelectedFiles {
 protected:
  void SetUp() override {
    SelectedFiles::SetUp();
    auto handles = open_selected_file(path("a.md"), fs::FileAccess::Update);
    ASSERT_TRUE(handles);
    ASSERT_TRUE(authorize_selected_path(registry, path("a.md"), handles->file.get(), handles->folder.get()));
  }
};

TEST_F(RegisteredSave, APathNeverSelectedIsRefused) {
  write_file(docs / "typed.md", "keep");
  auto saved = save_selected_file(registry, path("typed.md"), "x");
  EXPECT_EQ(saved.error(), "Refusing to write a path that was not selected through Sorvane");
  EXPECT_EQ(read_file(docs / "typed.md"), "keep");
}

TEST_F(RegisteredSave, AShorterTextLeavesNoOldBytes) {
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "ab"));
  EXPECT_EQ(read_file(docs / "a.md"), "ab");
  ASSERT_TRUE(save_selected_file(registry, (docs / "./a.md").string(), "second"));
  EXPECT_EQ(read_file(docs / "a.md"), "second");
}

TEST_F(RegisteredSave, AFullDiskKeepsTheOldDocument) {
  testing::FileSizeLimit limit(4);
  auto saved = save_selected_file(registry, path("a.md"), "a much longer text than four bytes");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write selected file: File too large");
  EXPECT_EQ(read_file(docs / "a.md"), "alpha text");
}

TEST_F(RegisteredSave, AFileReplacedByAnotherProgramIsWrittenAtItsNameNotThroughTheStaleHandle) {
  // Another editor saved by writing a new file and moving the old one aside.
  fsys::rename(docs / "a.md", docs / "a.md~");
  write_file(docs / "a.md", "their version");
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "our version"));
  EXPECT_EQ(read_file(docs / "a.md"), "our version");
  EXPECT_EQ(read_file(docs / "a.md~"), "alpha text");
}

TEST_F(RegisteredSave, ANameThatBecameAFifoIsNeverOpened) {
  fsys::remove(docs / "a.md");
  mkfifo(path("a.md").c_str(), 0600);
  auto saved = save_selected_file(registry, path("a.md"), "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write selected file: not a regular file");
}

TEST_F(RegisteredSave, RegistrationsMoveWithTheirFolderAndDropWithIt) {
  fsys::rename(docs, home.path() / "notes");
  move_selected_paths(registry, docs.string(), (home.path() / "notes").string());
  EXPECT_FALSE(save_selected_file(registry, path("a.md"), "x"));
  ASSERT_TRUE(save_selected_file(registry, (home.path() / "notes/a.md").string(), "moved"));
  EXPECT_EQ(read_file(home.path() / "notes/a.md"), "moved");
  EXPECT_TRUE(selected_directory(registry, (home.path() / "notes").string()));

  drop_selected_paths(registry, (home.path() / "notes").string());
  EXPECT_TRUE(registry.selected_files.lock_ignoring_poison()->empty());
  EXPECT_TRUE(registry.selected_directories.lock_ignoring_poison()->empty());
  EXPECT_EQ(open_fd_count(), baseline);
}

// Registered the way the commands register: with the text just read, so another program's
// change can be told from the program's own.
class WatchedSave : public SelectedFiles {
 protected:
  void SetUp() override {
    SelectedFiles::SetUp();
    auto handles = open_selected_file(path("a.md"), fs::FileAccess::Update);
    ASSERT_TRUE(handles);
    ASSERT_TRUE(authorize_selected_path(registry, path("a.md"), handles->file.get(), handles->folder.get(),
                                        read_file(docs / "a.md")));
  }

  DiskCheck check(bool adopt = false) {
    auto disk = check_selected_file(registry, path("a.md"), adopt);
    EXPECT_TRUE(disk) << disk.error();
    return disk ? *disk : DiskCheck{};
  }

  // The texts of the versions in the ".trash" folder beside the document.
  std::vector<std::string> trashed() {
    std::vector<std::string> texts;
    if (!fsys::exists(docs / ".trash")) return texts;
    for (const auto& entry : fsys::directory_iterator(docs / ".trash")) {
      texts.push_back(entry.is_symlink() ? "link to " + fsys::read_symlink(entry.path()).string() : read_file(entry.path()));
    }
    return texts;
  }
};

TEST_F(WatchedSave, OwnSavesAndAnIdenticalRewriteCountAsTheSameFile) {
  EXPECT_EQ(check().state, DiskState::Same);
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "ours"));
  EXPECT_EQ(check().state, DiskState::Same);
  // A sync tool writing the same bytes as a new file.
  fsys::remove(docs / "a.md");
  write_file(docs / "a.md", "ours");
  EXPECT_EQ(check().state, DiskState::Same);
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "ours again"));
  EXPECT_EQ(read_file(docs / "a.md"), "ours again");
}

TEST_F(WatchedSave, AnOutsideChangeIsNeverWrittenOverWhetherInPlaceOrByRename) {
  struct Case {
    const char* how;
    bool in_place;
  } cases[] = {{"in place", true}, {"by rename", false}};
  for (const auto& c : cases) {
    SetUp();
    if (c.in_place) {
      write_file(docs / "a.md", "their version");
    } else {
      write_file(docs / "a.tmp", "their version");
      fsys::rename(docs / "a.tmp", docs / "a.md");
    }
    auto disk = check();
    EXPECT_EQ(disk.state, DiskState::Changed) << c.how;
    EXPECT_EQ(disk.content, std::optional<std::string>("their version")) << c.how;
    auto saved = save_selected_file(registry, path("a.md"), "our version");
    ASSERT_FALSE(saved) << c.how;
    EXPECT_EQ(saved.error(), kChangedOnDiskError);
    EXPECT_EQ(read_file(docs / "a.md"), "their version") << c.how;
    write_file(docs / "a.md", "alpha text");
  }
}

TEST_F(WatchedSave, KeepingOursMovesTheirsIntoTheTrashBesideTheFile) {
  struct Case {
    const char* how;
    bool in_place;
  } cases[] = {{"in place", true}, {"by rename", false}};
  for (const auto& c : cases) {
    SetUp();
    fsys::remove_all(docs / ".trash");
    if (c.in_place) {
      write_file(docs / "a.md", "their version");
    } else {
      write_file(docs / "a.tmp", "their version");
      fsys::rename(docs / "a.tmp", docs / "a.md");
    }
    ASSERT_TRUE(save_selected_file(registry, path("a.md"), "our version", {}, OutsideChange::MoveToTrash)) << c.how;
    EXPECT_EQ(read_file(docs / "a.md"), "our version") << c.how;
    EXPECT_EQ(trashed(), std::vector<std::string>{"their version"}) << c.how;
    // Ours is now what the program last wrote: the next save needs no choice.
    ASSERT_TRUE(save_selected_file(registry, path("a.md"), "our next version")) << c.how;
    EXPECT_EQ(trashed(), std::vector<std::string>{"their version"}) << c.how;
  }
}

TEST_F(WatchedSave, TakingTheirsLetsTheNextSaveWriteOverIt) {
  write_file(docs / "a.md", "their version");
  auto disk = check(true);
  EXPECT_EQ(disk.content, std::optional<std::string>("their version"));
  EXPECT_EQ(check().state, DiskState::Same);
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "their version, edited"));
  EXPECT_TRUE(trashed().empty());
}

TEST_F(WatchedSave, ADeletedFileIsMissingAndWrittenAgain) {
  fsys::remove(docs / "a.md");
  EXPECT_EQ(check().state, DiskState::Missing);
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "back"));
  EXPECT_EQ(read_file(docs / "a.md"), "back");
  EXPECT_EQ(check().state, DiskState::Same);
}

TEST_F(WatchedSave, ALinkOrFifoAtTheNameIsAChangeWithoutTextAndOnlyTheLinkGoesToTheTrash) {
  write_file(home.path() / "secret.txt", "not yours");
  fsys::remove(docs / "a.md");
  fsys::create_symlink(home.path() / "secret.txt", docs / "a.md");
  auto disk = check(true);
  EXPECT_EQ(disk.state, DiskState::Changed);
  EXPECT_FALSE(disk.content);
  EXPECT_EQ(save_selected_file(registry, path("a.md"), "x").error(), kChangedOnDiskError);
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "ours", {}, OutsideChange::MoveToTrash));
  EXPECT_EQ(read_file(docs / "a.md"), "ours");
  EXPECT_FALSE(fsys::is_symlink(docs / "a.md"));
  EXPECT_EQ(read_file(home.path() / "secret.txt"), "not yours");
  EXPECT_EQ(trashed(), std::vector<std::string>{"link to " + (home.path() / "secret.txt").string()});

  fsys::remove(docs / "a.md");
  ASSERT_EQ(mkfifo(path("a.md").c_str(), 0600), 0);
  EXPECT_EQ(check().state, DiskState::Changed);
  EXPECT_EQ(save_selected_file(registry, path("a.md"), "x").error(), kChangedOnDiskError);
}

TEST_F(WatchedSave, AFullDiskLeavesTheFingerprintOfWhatIsReallyThere) {
  {
    testing::FileSizeLimit limit(4);
    EXPECT_FALSE(save_selected_file(registry, path("a.md"), "a much longer text than four bytes"));
  }
  EXPECT_EQ(check().state, DiskState::Same);
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "a much longer text than four bytes"));
}

}  // namespace
}  // namespace sorvane
