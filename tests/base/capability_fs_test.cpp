#include "base/capability_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane::fs {
namespace {

namespace fsys = std::filesystem;
using testing::read_file;
using testing::write_file;

// Every behaviour must hold on kernels with openat2 and on those where the walk stands in.
class CapabilityFs : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    detail::use_openat2(GetParam());
    fsys::create_directories(root() / "inner/deeper");
    write_file(root() / "inner/note.md", "hello");
    fsys::create_directories(home.path() / "outside");
    write_file(home.path() / "outside/secret.md", "secret");
    auto opened = open_directory(root());
    ASSERT_TRUE(opened);
    dir = std::move(*opened);
  }
  void TearDown() override { detail::use_openat2(true); }
  fsys::path root() const { return home.path() / "root"; }

  testing::TempHome home;
  OwnedFd dir;
};

TEST_P(CapabilityFs, OpensPlainNamesBeneathTheFolder) {
  auto file = open_file_beneath(dir.get(), "inner/note.md", FileAccess::Read);
  ASSERT_TRUE(file);
  EXPECT_EQ(*read_all(file->get()), "hello");
}

TEST_P(CapabilityFs, RefusesEveryWayOut) {
  fsys::create_directory_symlink(home.path() / "outside", root() / "link");
  fsys::create_symlink(home.path() / "outside/secret.md", root() / "inner/alias.md");
  for (const char* path : {"../outside/secret.md", "inner/../../outside/secret.md", "/etc/hostname",
                           "link/secret.md", "inner/alias.md", "link"}) {
    auto file = open_beneath(dir.get(), path, O_RDONLY);
    EXPECT_FALSE(file) << path;
  }
}

TEST_P(CapabilityFs, FifosFoldersAndDevicesNeverOpenAsFiles) {
  ASSERT_EQ(mkfifo((root() / "pipe.md").c_str(), 0600), 0);
  for (auto access : {FileAccess::Read, FileAccess::Update, FileAccess::Replace, FileAccess::Open}) {
    auto fifo = open_file_beneath(dir.get(), "pipe.md", access);
    ASSERT_FALSE(fifo);
    auto folder = open_file_beneath(dir.get(), "inner", access);
    EXPECT_FALSE(folder);
  }
  auto fifo = open_file_beneath(dir.get(), "pipe.md", FileAccess::Read);
  EXPECT_EQ(fifo.error().message(), kNotRegularFile);
  EXPECT_TRUE(fifo.error().is_not_regular_file());
  // Told by its text: a copy of the description at another address is the same refusal.
  static const char copy[] = "not a regular file";
  EXPECT_TRUE((SysError{EINVAL, copy}.is_not_regular_file()));
  EXPECT_FALSE((SysError{ENOENT, nullptr}.is_not_regular_file()));
}

TEST_P(CapabilityFs, ReplaceEmptiesAndCreateNewRefusesAnExistingName) {
  auto replaced = open_file_beneath(dir.get(), "inner/note.md", FileAccess::Replace);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(read_file(root() / "inner/note.md"), "");
  auto again = open_file_beneath(dir.get(), "inner/note.md", FileAccess::CreateNew);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(EEXIST));
}

TEST_P(CapabilityFs, MakesFoldersWithTheirParentsButNotThroughLinks) {
  ASSERT_TRUE(make_directories_beneath(dir.get(), "a/b/c"));
  EXPECT_TRUE(fsys::is_directory(root() / "a/b/c"));
  EXPECT_TRUE(make_directories_beneath(dir.get(), "a/b/c"));  // an existing folder is fine
  fsys::create_directory_symlink(home.path() / "outside", root() / "link");
  EXPECT_FALSE(make_directories_beneath(dir.get(), "link/x"));
  EXPECT_FALSE(fsys::exists(home.path() / "outside/x"));
}

INSTANTIATE_TEST_SUITE_P(OpenPaths, CapabilityFs, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Openat2" : "Walk"; });

class CapabilityFsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(home.path() / "doc.md", "old content");
    dir = std::move(*open_directory(home.path()));
  }
  testing::TempHome home;
  OwnedFd dir;
};

TEST_F(CapabilityFsFiles, AtomicReplaceSwapsTheWholeContentAndKeepsTheMode) {
  auto file = replace_file_atomically(dir.get(), "doc.md", "new", 0640);
  ASSERT_TRUE(file);
  EXPECT_EQ(read_file(home.path() / "doc.md"), "new");
  EXPECT_EQ(fsys::status(home.path() / "doc.md").permissions(),
            fsys::perms::owner_read | fsys::perms::owner_write | fsys::perms::group_read);
  struct stat by_name, by_handle;
  ::stat((home.path() / "doc.md").c_str(), &by_name);
  ::fstat(file->get(), &by_handle);
  EXPECT_EQ(by_name.st_ino, by_handle.st_ino);
}

TEST_F(CapabilityFsFiles, AFailedAtomicWriteLeavesTheOldContentAndNoTemporaryFile) {
  std::string big(64 * 1024, 'x');
  {
    testing::FileSizeLimit limit(4096);
    auto file = replace_file_atomically(dir.get(), "doc.md", big, 0644);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().step, AtomicWriteError::Step::Write);
    EXPECT_TRUE(file.error().error.is(EFBIG));
  }
  EXPECT_EQ(read_file(home.path() / "doc.md"), "old content");
  std::vector<std::string> names;
  for (const auto& entry : fsys::directory_iterator(home.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"doc.md"});
}

TEST_F(CapabilityFsFiles, ReadingPastTheLimitFailsWithoutReadingOnFurther) {
  write_file(home.path() / "ten.txt", "0123456789");
  for (auto [limit, ok] : {std::pair{10u, true}, std::pair{9u, false}}) {
    auto file = open_file_beneath(dir.get(), "ten.txt", FileAccess::Read);
    auto text = read_all(file->get(), limit);
    EXPECT_EQ(text.ok(), ok) << limit;
    if (!ok) {
      EXPECT_TRUE(text.error().is(EFBIG));
    }
  }
}

TEST_F(CapabilityFsFiles, RenameWithoutReplaceRefusesAnExistingTarget) {
  write_file(home.path() / "other.md", "other");
  auto renamed = rename_entry(dir.get(), "doc.md", dir.get(), "other.md", RenameMode::NoReplace);
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().is(EEXIST));
  EXPECT_EQ(read_file(home.path() / "other.md"), "other");
  EXPECT_TRUE(rename_entry(dir.get(), "doc.md", dir.get(), "third.md", RenameMode::NoReplace));
  EXPECT_EQ(read_file(home.path() / "third.md"), "old content");
}

TEST_F(CapabilityFsFiles, ListingTellsKindsWithoutFollowingLinks) {
  fsys::create_directory(home.path() / "folder");
  fsys::create_symlink(home.path() / "folder", home.path() / "link");
  mkfifo((home.path() / "pipe").c_str(), 0600);
  for (auto detail : {ListDetail::Kind, ListDetail::Stat}) {
    auto entries = list_directory(dir.get(), detail);
    ASSERT_TRUE(entries);
    std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries->size(), 4u);
    EXPECT_EQ((*entries)[0].kind, EntryKind::File);
    EXPECT_EQ((*entries)[1].kind, EntryKind::Directory);
    EXPECT_EQ((*entries)[2].kind, EntryKind::Symlink);
    EXPECT_EQ((*entries)[3].kind, EntryKind::Other);
    if (detail == ListDetail::Stat) {
      EXPECT_EQ((*entries)[0].size, 11u);
    }
  }
}

TEST_F(CapabilityFsFiles, ANewFileAppearsWholeUnderTheFirstFreeNameOrNotAtAll) {
  std::vector<std::string> names{"doc.md", "doc-2.md", "doc-3.md"};
  auto created = create_file_atomically(dir.get(), names, "fresh");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name, "doc-2.md");
  EXPECT_EQ(read_file(home.path() / "doc-2.md"), "fresh");
  EXPECT_EQ(read_file(home.path() / "doc.md"), "old content");
  write_file(home.path() / "doc-3.md", "taken");
  auto full = create_file_atomically(dir.get(), names, "more");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().step, CreateFileError::Step::Create);
  EXPECT_TRUE(full.error().error.is(EEXIST));
  {
    testing::FileSizeLimit limit(4096);
    std::vector<std::string> fresh{"big.md"};
    auto big = create_file_atomically(dir.get(), fresh, std::string(64 * 1024, 'x'));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().step, CreateFileError::Step::Write);
    EXPECT_EQ(big.error().name, "big.md");
  }
  std::vector<std::string> left;
  for (const auto& entry : fsys::directory_iterator(home.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"doc-2.md", "doc-3.md", "doc.md"}));
}

TEST(TemporaryNames, OnlyOurOwnExactNamingCounts) {
  EXPECT_TRUE(is_temporary_name(".sorvane-0123456789abcdef.tmp"));
  for (const char* name : {".sorvane-0123456789ABCDEF.tmp", ".sorvane-0123456789abcde.tmp", "sorvane-0123456789abcdef.tmp",
                           ".sorvane-0123456789abcdef.tmp~", ".sorvane-0123456789abcdeg.tmp", "notes.md"}) {
    EXPECT_FALSE(is_temporary_name(name)) << name;
  }
}

TEST_F(CapabilityFsFiles, EveryDescriptorIsCloseOnExec) {
  auto file = open_file_beneath(dir.get(), "doc.md", FileAccess::Read);
  for (int fd : {dir.get(), file->get()}) {
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
}

}  // namespace
}  // namespace sorvane::fs
