// The status walk on a system that fails it in ways a test cannot arrange on disk: folder
// listings that give no kinds (some NFS, FUSE and XFS mounts answer DT_UNKNOWN), and threads
// that cannot start (the process's limit reached). This program replaces readdir and
// pthread_create with its own, which pass every call through until a test asks for the fault.
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "git/status.h"

namespace {

std::atomic<bool> listings_without_kinds{false};
// Thread starts still let through before each further one is refused; -1 lets all through.
std::atomic<int> thread_starts_left{-1};
std::atomic<int> thread_starts_refused{0};

}  // namespace

extern "C" {

struct dirent* readdir(DIR* dir) {
  using Real = struct dirent* (*)(DIR*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readdir"));
  struct dirent* entry = real(dir);
  if (entry != nullptr && listings_without_kinds.load()) entry->d_type = DT_UNKNOWN;
  return entry;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) noexcept {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_create"));
  int left = thread_starts_left.load();
  while (left == 0 || (left > 0 && !thread_starts_left.compare_exchange_weak(left, left - 1))) {
    if (left == 0) {
      ++thread_starts_refused;
      return EAGAIN;
    }
  }
  return real(thread, attributes, start, argument);
}

}  // extern "C"

namespace sorvane::git {
namespace {

using testing::GitSandbox;
using testing::run_git;
using testing::write_file;

using Files = std::vector<std::pair<std::string, std::string>>;

Files files_of(const std::filesystem::path& root) {
  auto answer = status_of(root);
  EXPECT_TRUE(answer) << (answer ? "" : answer.error());
  Files files;
  if (answer) {
    for (const auto& file : answer->files) files.emplace_back(file.path, file.status);
  }
  return files;
}

// Every folder's .gitignore is read when the listings give no kinds (the kind is looked up),
// and every other answer stands: the status is the one the same tree gives with kinds.
TEST(StatusWalkFaults, ListingsWithoutKindsGiveTheSameAnswer) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{".gitignore", "*.log\n"},
                                 {"notes/.gitignore", "*.tmp\n!keep.tmp\n"},
                                 {"notes/a.md", "a\n"},
                                 {"gone.md", "g\n"},
                                 {"to-link.md", "l\n"},
                                 {"deep/er/b.md", "b\n"}});
  for (const char* path : {"debug.log", "notes/x.tmp", "notes/keep.tmp", "notes/new.md", "deep/er/new.log", "fresh/c.md"}) {
    write_file(root / path, "u\n");
  }
  write_file(root / "notes/a.md", "changed\n");
  std::filesystem::remove(root / "gone.md");
  std::filesystem::remove(root / "to-link.md");
  std::filesystem::create_symlink("notes/a.md", root / "to-link.md");
  std::filesystem::create_directories(root / "empty");

  const Files expected = {{"fresh/c.md", "untracked"},
                          {"gone.md", "deleted"},
                          {"notes/a.md", "modified"},
                          {"notes/keep.tmp", "untracked"},
                          {"notes/new.md", "untracked"},
                          {"to-link.md", "modified"}};
  EXPECT_EQ(files_of(root), expected);
  listings_without_kinds = true;
  auto without_kinds = files_of(root);
  listings_without_kinds = false;
  EXPECT_EQ(without_kinds, expected);
}

// A stat thread that cannot start leaves its share to the thread that asked: the answer is
// the same, and the program goes on (a thread left running behind a failed start would end
// it).
TEST(StatusWalkFaults, StatThreadsThatCannotStartLeaveTheirShareToTheCaller) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  constexpr int kFiles = 8000;  // enough for several stat threads
  for (int i = 0; i < kFiles; ++i) write_file(root / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i) + ".md"), "x\n");
  run_git(root, {"add", "-A"});
  run_git(root, {"commit", "-qm", "many"});
  for (int i : {0, kFiles / 2, kFiles - 1}) {
    write_file(root / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i) + ".md"), "changed\n");
  }
  auto expected = files_of(root);
  ASSERT_EQ(expected.size(), 3u);
  for (int allowed : {1, 0}) {
    thread_starts_refused = 0;
    thread_starts_left = allowed;
    auto answer = files_of(root);
    thread_starts_left = -1;
    EXPECT_EQ(answer, expected) << allowed << " thread starts allowed";
    EXPECT_GT(thread_starts_refused.load(), 0) << "no thread start was tried";
  }
}

}  // namespace
}  // namespace sorvane::git
