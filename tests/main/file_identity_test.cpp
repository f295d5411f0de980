// Saves under hostile conditions: a file's identity (owner, group, mode, attributes, other
// links) survives a save, a read-only folder still lets a writable file be saved, and kills
// in the middle of saves never cost a document its text.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>

#include "base/file_replace.h"
#include "main/authorized_paths.h"
#include "support/fake_app.h"
#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

namespace fsys = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::vector<std::string> names_in(const fsys::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fsys::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporaries_in(const fsys::path& folder) {
  std::vector<std::string> out;
  for (const auto& name : names_in(folder)) {
    if (fs::is_temporary_name(name)) out.push_back(name);
  }
  return out;
}

// A POSIX access ACL in the kernel's attribute form: the owner rw, the user `reader` r, the
// owning group nothing, mask r, others nothing.
std::string access_acl(uid_t reader) {
  std::string out;
  auto put16 = [&](std::uint16_t v) { out.push_back(char(v & 0xff)), out.push_back(char(v >> 8)); };
  auto put32 = [&](std::uint32_t v) { put16(std::uint16_t(v & 0xffff)), put16(std::uint16_t(v >> 16)); };
  auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) { put16(tag), put16(perm), put32(id); };
  put32(2);                          // version
  entry(0x01, 6, 0xffffffff);        // owner
  entry(0x02, 4, reader);            // named user
  entry(0x04, 0, 0xffffffff);        // owning group
  entry(0x10, 4, 0xffffffff);        // mask
  entry(0x20, 0, 0xffffffff);        // others
  return out;
}

std::optional<std::string> attribute(const fsys::path& file, const char* name) {
  char value[512];
  ssize_t size = ::getxattr(file.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

class FileIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    fsys::create_directories(docs);
    write_file(docs / "a.md", "alpha text");
  }
  std::string path(const char* name) const { return (docs / name).string(); }
  fsys::path copies() const { return home.data_dir() / "before-save"; }
  void register_file(const char* name) {
    auto handles = open_selected_file(path(name), fs::FileAccess::Update);
    ASSERT_TRUE(handles) << handles.error();
    ASSERT_TRUE(authorize_selected_path(registry, path(name), handles->file.get(), handles->folder.get()));
  }
  struct stat stat_of(const char* name) const {
    struct stat st {};
    ::lstat(path(name).c_str(), &st);
    return st;
  }

  testing::TempHome home;
  fsys::path docs = home.path() / "docs";
  AuthorizedPaths registry;
};

TEST_F(FileIdentity, ASaveKeepsModeAttributesAclAndWherePermittedTheOwner) {
  bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(path("a.md").c_str(), 0640), 0);
  bool attributes = ::setxattr(path("a.md").c_str(), "user.origin", "field notes", 11, 0) == 0;
  std::string acl = access_acl(kNobody);
  bool has_acl = ::setxattr(path("a.md").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  if (root) {
    ASSERT_EQ(::chown(path("a.md").c_str(), kNobody, kNogroup), 0);
  }
  struct stat before = stat_of("a.md");
  register_file("a.md");

  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "new text"));
  struct stat after = stat_of("a.md");
  EXPECT_EQ(read_file(docs / "a.md"), "new text");
  EXPECT_NE(after.st_ino, before.st_ino) << "a single-link file in a writable folder is replaced atomically";
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (attributes) {
    EXPECT_EQ(attribute(docs / "a.md", "user.origin"), "field notes");
  }
  if (has_acl) {
    EXPECT_EQ(attribute(docs / "a.md", "system.posix_acl_access"), acl);
  }
  EXPECT_TRUE(temporaries_in(docs).empty());
}

TEST_F(FileIdentity, AFolderDefaultAclNeverWidensAFileThatHadNone) {
  ASSERT_EQ(::chmod(path("a.md").c_str(), 0600), 0);
  std::string acl = access_acl(kNobody);
  // The folder's default ACL would give every new file in it an ACL of its own.
  if (::setxattr(docs.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs on this file system";
  }
  register_file("a.md");
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "private"));
  EXPECT_FALSE(attribute(docs / "a.md", "system.posix_acl_access"));
  EXPECT_EQ(stat_of("a.md").st_mode & 07777, 0600u);
}

TEST_F(FileIdentity, AFileWithAnotherLinkIsRewrittenInPlaceSoEveryLinkSeesTheNewText) {
  ASSERT_EQ(::link(path("a.md").c_str(), path("b.md").c_str()), 0);
  struct stat before = stat_of("a.md");
  register_file("a.md");
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "shared and longer than before"));
  ASSERT_TRUE(save_selected_file(registry, path("a.md"), "short"));
  EXPECT_EQ(read_file(docs / "a.md"), "short");
  EXPECT_EQ(read_file(docs / "b.md"), "short");
  EXPECT_EQ(stat_of("a.md").st_ino, before.st_ino);
  EXPECT_EQ(stat_of("a.md").st_nlink, 2u);
  // The copy of the old text lives only while the new text is written.
  EXPECT_TRUE(names_in(copies()).empty());
  EXPECT_TRUE(temporaries_in(docs).empty());
}

TEST_F(FileIdentity, AFileSizeLimitDuringAnInPlaceWriteKeepsTheOldText) {
  ASSERT_EQ(::link(path("a.md").c_str(), path("b.md").c_str()), 0);
  register_file("a.md");
  testing::FileSizeLimit limit(64);
  auto saved = save_selected_file(registry, path("a.md"), std::string(200, 'n'));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write selected file: File too large");
  EXPECT_EQ(read_file(docs / "b.md"), "alpha text");
  EXPECT_TRUE(names_in(copies()).empty());
}

TEST_F(FileIdentity, WithoutRoomForTheCopyAnInPlaceSaveIsRefusedAndChangesNothing) {
  ASSERT_EQ(::link(path("a.md").c_str(), path("b.md").c_str()), 0);
  register_file("a.md");
  testing::FileSizeLimit limit(4);  // the 10-byte copy cannot be made
  auto saved = save_selected_file(registry, path("a.md"), "new");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to write selected file: could not keep a copy of the old text: "))
      << saved.error();
  EXPECT_EQ(read_file(docs / "a.md"), "alpha text");
}

// A small file system that fills up in the middle of an in-place write.
TEST_F(FileIdentity, AFullDiskDuringAnInPlaceWriteKeepsTheOldText) {
  fsys::path disk = home.path() / "disk";
  fsys::create_directories(disk);
  testing::SmallDisk mounted(disk, "64k");
  if (!mounted.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string original(16 * 1024, 'o');
  write_file(disk / "doc.md", original);
  ASSERT_EQ(::link((disk / "doc.md").c_str(), (disk / "other.md").c_str()), 0);
  auto handles = open_selected_file((disk / "doc.md").string(), fs::FileAccess::Update);
  ASSERT_TRUE(handles);
  ASSERT_TRUE(authorize_selected_path(registry, (disk / "doc.md").string(), handles->file.get(), handles->folder.get()));
  auto saved = save_selected_file(registry, (disk / "doc.md").string(), std::string(80 * 1024, 'n'));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write selected file: No space left on device");
  EXPECT_EQ(read_file(disk / "other.md"), original);
  EXPECT_EQ(names_in(disk), (std::vector<std::string>{"doc.md", "other.md"}));
  EXPECT_TRUE(names_in(copies()).empty());
}

// Runs `body` in a child process as an unprivileged user when we are root (root may write
// any folder), so that a read-only folder is read-only to it; answers what `body` answered.
std::string run_unprivileged(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string answer;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
      answer = "could not drop privileges";
    } else {
      answer = body();
    }
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipe_fds[0]);
  ::waitpid(pid, nullptr, 0);
  return answer;
}

// A temporary tree that the unprivileged user of run_unprivileged can reach, with a folder that
// is not theirs to write; removed, with everything in it, at the end.
struct ReadOnlyTree {
  explicit ReadOnlyTree(const char* folder)
      : base([] {
          std::string pattern = (fsys::temp_directory_path() / "sorvane-ro-XXXXXX").string();
          return fsys::path(::mkdtemp(pattern.data()));
        }()),
        read_only(base / folder) {
    fsys::create_directories(read_only);
    fsys::create_directories(base / "data");
    ::chmod(base.c_str(), 0755);
  }
  ~ReadOnlyTree() {
    std::error_code ignored;
    fsys::permissions(read_only, fsys::perms::owner_all, ignored);
    fsys::remove_all(base, ignored);
  }
  // Gives the user the data folder and the paths `theirs` beneath the base, and closes the
  // read-only folder to them; answers whether that went.
  bool close(std::initializer_list<const char*> theirs) const {
    if (::geteuid() != 0) return ::chmod(read_only.c_str(), 0555) == 0;
    std::vector<fsys::path> given(theirs.begin(), theirs.end());
    given.emplace_back("data");
    for (const auto& mine : given) {
      if (::chown((base / mine).c_str(), kNobody, kNogroup) != 0) return false;
    }
    return ::chmod(read_only.c_str(), 0755) == 0;
  }

  fsys::path base;
  fsys::path read_only;
};

// In the unprivileged child: the data folder of the tree, and `path` registered as the dialogs
// register a file (`content` as last read). Answers the failure, or nothing.
std::string register_unprivileged(const ReadOnlyTree& tree, AuthorizedPaths& registry, const std::string& path,
                                  std::optional<std::string_view> content = std::nullopt) {
  ::setenv("XDG_DATA_HOME", (tree.base / "data").c_str(), 1);
  auto handles = open_selected_file(path, fs::FileAccess::Update);
  if (!handles) return handles.error();
  auto added = authorize_selected_path(registry, path, handles->file.get(), handles->folder.get(), content);
  return added ? std::string() : added.error();
}

TEST(ReadOnlyFolder, AWritableFileInAFolderWeMayNotWriteIsSavedInPlace) {
  // A tree the unprivileged user can reach: the folder is not theirs, the file is.
  ReadOnlyTree tree("docs");
  const fsys::path& base = tree.base;
  write_file(base / "docs/a.md", "old");
  ASSERT_TRUE(tree.close({"docs/a.md"}));
  struct stat before {};
  ::lstat((base / "docs/a.md").c_str(), &before);

  std::string answer = run_unprivileged([&]() -> std::string {
    AuthorizedPaths registry;
    std::string path = (base / "docs/a.md").string();
    if (auto refused = register_unprivileged(tree, registry, path); !refused.empty()) return refused;
    auto saved = save_selected_file(registry, path, "new and longer");
    return saved ? "saved" : saved.error();
  });
  EXPECT_EQ(answer, "saved");
  EXPECT_EQ(read_file(base / "docs/a.md"), "new and longer");
  struct stat after {};
  ::lstat((base / "docs/a.md").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_TRUE(names_in(base / "data/com.ashgrove.sorvane/before-save").empty());
}

// Keep mine of a file inside the open folder, whose root the writer may not write: the trash
// beside the file keeps the other version, as it does with no folder open.
TEST(ReadOnlyFolder, KeepingMineWithAnOpenFolderWhoseRootWeMayNotWriteUsesTheTrashBesideTheFile) {
  ReadOnlyTree tree("work");
  const fsys::path& base = tree.base;
  fsys::create_directories(base / "work/drafts");
  write_file(base / "work/drafts/post.md", "first");
  ASSERT_TRUE(tree.close({"work/drafts", "work/drafts/post.md"}));

  std::string answer = run_unprivileged([&]() -> std::string {
    AuthorizedPaths registry;
    std::string path = (base / "work/drafts/post.md").string();
    if (auto refused = register_unprivileged(tree, registry, path, "first"); !refused.empty()) return refused;
    auto dir = open_selected_directory((base / "work").string());
    if (!dir) return dir.error();
    library::Workspace folder{base / "work", std::move(*dir)};
    write_file(path, "their version");
    auto kept = save_selected_file(registry, path, "my version", {}, OutsideChange::MoveToTrash, &folder);
    if (!kept) return kept.error();
    if (!*kept) return "nothing moved";
    return ((*kept)->trash == TrashedTo::BesideFile ? "beside: " : "open folder's: ") + (*kept)->path;
  });
  ASSERT_TRUE(answer.starts_with("beside: " + (base / "work/drafts/.trash").string() + "/")) << answer;
  EXPECT_EQ(read_file(answer.substr(std::string("beside: ").size())), "their version");
  EXPECT_EQ(read_file(base / "work/drafts/post.md"), "my version");
  EXPECT_FALSE(fsys::exists(base / "work/.trash"));
}

TEST(ForeignOwner, AFileWeMayWriteButNotOwnKeepsItsOwnerByAnInPlaceWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user to own the file";
  std::string pattern = (fsys::temp_directory_path() / "sorvane-owner-XXXXXX").string();
  fsys::path base = ::mkdtemp(pattern.data());
  struct Cleanup {
    fsys::path path;
    ~Cleanup() {
      std::error_code ignored;
      fsys::remove_all(path, ignored);
    }
  } cleanup{base};
  ::chmod(base.c_str(), 0755);
  fsys::create_directories(base / "docs");
  fsys::create_directories(base / "data");
  write_file(base / "docs/shared.md", "old");
  // Root's file, writable by the group the unprivileged user is in; the folder is theirs.
  ASSERT_EQ(::chown((base / "docs/shared.md").c_str(), 0, kNogroup), 0);
  ASSERT_EQ(::chmod((base / "docs/shared.md").c_str(), 0664), 0);
  ASSERT_EQ(::chown((base / "docs").c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(::chown((base / "data").c_str(), kNobody, kNogroup), 0);
  struct stat before {};
  ::lstat((base / "docs/shared.md").c_str(), &before);

  std::string answer = run_unprivileged([&]() -> std::string {
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    AuthorizedPaths registry;
    std::string path = (base / "docs/shared.md").string();
    auto handles = open_selected_file(path, fs::FileAccess::Update);
    if (!handles) return handles.error();
    if (auto added = authorize_selected_path(registry, path, handles->file.get(), handles->folder.get()); !added) {
      return added.error();
    }
    auto saved = save_selected_file(registry, path, "new");
    return saved ? "saved" : saved.error();
  });
  EXPECT_EQ(answer, "saved");
  EXPECT_EQ(read_file(base / "docs/shared.md"), "new");
  struct stat after {};
  ::lstat((base / "docs/shared.md").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(names_in(base / "docs"), std::vector<std::string>{"shared.md"});
}

// Saves two texts in turn, for ever, in a child process (no threads: forked from a test
// that started none), until the parent kills it.
pid_t start_saving_forever(const std::string& path, const std::string& first, const std::string& second) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  AuthorizedPaths registry;
  auto handles = open_selected_file(path, fs::FileAccess::Update);
  if (!handles || !authorize_selected_path(registry, path, handles->file.get(), handles->folder.get())) ::_exit(2);
  for (unsigned i = 0;; ++i) {
    if (!save_selected_file(registry, path, i % 2 ? second : first)) ::_exit(3);
  }
}

class KillLoop : public FileIdentity {
 protected:
  // Kills a saving child `rounds` times at random moments; after each kill the document
  // must be whole, or (in place) the newest kept copy must be.
  void run(int rounds, int longest_delay_us) {
    std::string original = read_file(docs / "a.md");
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> delay_us(200, longest_delay_us);
    for (int round = 0; round < rounds; ++round) {
      pid_t pid = start_saving_forever(path("a.md"), first, second);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself with " << WEXITSTATUS(status);
      std::string text = read_file(docs / "a.md");
      if (text == original || text == first || text == second) continue;
      auto kept = names_in(copies());
      ASSERT_FALSE(kept.empty()) << "round " << round << ": a torn document of " << text.size()
                                 << " bytes and no copy of its old text";
      std::string copy = read_file(copies() / kept.back());
      EXPECT_TRUE(copy == original || copy == first || copy == second) << "round " << round;
      write_file(docs / "a.md", copy);  // as the writer would put it back
    }
  }

  std::string first = std::string(64 * 1024, 'a') + "\n";
  std::string second = std::string(96 * 1024, 'b') + "\n";
};

TEST_F(KillLoop, TwoHundredKillsDuringSavesLeaveTheDocumentWholeAndTheNextOpenCleansUp) {
  run(200, 6000);
  // Leftover temporaries of interrupted saves age; the next open of the folder removes them.
  auto left = temporaries_in(docs);
  for (const auto& name : left) {
    timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ::utimensat(AT_FDCWD, (docs / name).c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
  testing::ScriptedDialogs dialogs;
  dialogs.push_answer(path("a.md"));
  auto picked = pick_file_to_open(dialogs, {"Open", {}, "", {}}, fs::FileAccess::Update);
  ASSERT_TRUE(picked && *picked) << (picked ? "" : picked.error());
  EXPECT_TRUE(temporaries_in(docs).empty()) << left.size() << " were left";
  EXPECT_EQ(names_in(docs), std::vector<std::string>{"a.md"});
}

TEST_F(KillLoop, KillsDuringInPlaceSavesAlwaysLeaveTheOldTextSomewhereWhole) {
  ASSERT_EQ(::link(path("a.md").c_str(), path("b.md").c_str()), 0);
  // Larger texts, so that kills land inside the write itself and not only around it.
  first = std::string(1 << 20, 'a');
  second = std::string(5 << 18, 'b');
  run(40, 20000);
  EXPECT_EQ(stat_of("a.md").st_ino, stat_of("b.md").st_ino) << "the links never split";
}

}  // namespace
}  // namespace sorvane
