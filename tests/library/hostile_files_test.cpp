// The library, the open folder and the data folder under a hostile file system: FIFOs and
// links where files belong, huge sparse files, a file-size limit, a full disk, and leftovers
// of interrupted saves. Some cases run the headless entry as its own process, so that a hang
// or a fatal signal is seen as such.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/capability_fs.h"
#include "support/fake_app.h"
#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

namespace fsys = std::filesystem;
using testing::read_file;
using testing::write_file;

// What a run of the headless entry gave: how it ended and what it printed.
struct CallRun {
  bool exited = false;  // false: killed by a signal, or stopped after the time limit
  int code = -1;
  int signal = 0;
  std::string output;
};

// Runs the headless entry with `request` on its standard input, in HOME=`home`, under a
// file-size limit when one is given; stops it after `limit` (then exited is false).
CallRun run_call(const fsys::path& home, const std::string& request, std::optional<rlim_t> file_size = std::nullopt,
                 std::chrono::seconds limit = std::chrono::seconds(30)) {
  fsys::path input = home / "request.json";
  write_file(input, request);
  fsys::path output = home / "reply.json";
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(input.c_str(), O_RDONLY);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // As a shell leaves it: the default action of SIGXFSZ ends the process.
    ::signal(SIGXFSZ, SIG_DFL);
    if (file_size) {
      rlimit rl{*file_size, *file_size};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ::execl(SORVANE_CALL, SORVANE_CALL, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  CallRun run;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.output = read_file(output);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.output = read_file(output);
  return run;
}

std::vector<std::string> names_in(const fsys::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fsys::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void make_sparse(const fsys::path& file, off_t size) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

void age(const fsys::path& file, int seconds) {
  timespec when[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), when, AT_SYMLINK_NOFOLLOW);
}

TEST(DataFolder, ARecentFileThatIsAFifoALinkOrHugeNeverHangsOrExhaustsTheStart) {
  testing::TempHome home;
  fsys::create_directories(home.data_dir());
  fsys::path recent = home.data_dir() / "workspaces.json";

  ASSERT_EQ(::mkfifo(recent.c_str(), 0600), 0);
  auto fifo = run_call(home.path(), R"({"cmd": "list_docs"})");
  ASSERT_TRUE(fifo.exited) << "a FIFO in place of workspaces.json hung the start";
  EXPECT_EQ(fifo.code, 0);
  EXPECT_TRUE(fifo.output.starts_with(R"({"ok":)")) << fifo.output;

  fsys::remove(recent);
  fsys::create_symlink("/dev/zero", recent);
  auto zero = run_call(home.path(), R"({"cmd": "workspace_recent"})");
  ASSERT_TRUE(zero.exited) << "signal " << zero.signal;
  EXPECT_EQ(zero.output, "{\"ok\":[]}\n");

  // A link to a good file is not followed either; a file past the size cap is not read.
  write_file(home.path() / "good.json", R"({"folders": ["/x"]})");
  fsys::remove(recent);
  fsys::create_symlink(home.path() / "good.json", recent);
  EXPECT_TRUE(testing::HeadlessApp().call("workspace_recent").value.empty());
  fsys::remove(recent);
  write_file(recent, R"({"folders": ["/x"]})" + std::string(2 * 1024 * 1024, ' '));
  EXPECT_TRUE(testing::HeadlessApp().call("workspace_recent").value.empty());
  write_file(recent, R"({"folders": ["/x"]})");
  // A save of the list that a kill interrupted left its temporary file; the next start removes it.
  fsys::path left = home.data_dir() / ".sorvane-0123456789abcdef.tmp";
  write_file(left, R"({"folders": [)");
  age(left, 120);
  EXPECT_EQ(testing::HeadlessApp().call("workspace_recent").value.size(), 1u);
  EXPECT_FALSE(fsys::exists(left));
}

TEST(FileSizeLimit, ANewDocumentPastTheLimitFailsClearlyAndLeavesNothing) {
  testing::TempHome home;
  std::string content(1024 * 1024, 'x');
  auto run = run_call(home.path(), dump_json(OrderedJson({{"cmd", "new_doc"},
                                                          {"args", {{"name", "big.md"}, {"content", content}}}})),
                      rlim_t(64 * 1024));
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output, "{\"err\":\"Could not write \\\"big.md\\\": File too large\"}\n");
  EXPECT_EQ(names_in(home.path() / "Sorvane"), std::vector<std::string>{});
}

class HostileLibrary : public ::testing::Test {
 protected:
  void SetUp() override { fsys::create_directories(library()); }
  fsys::path library() const { return home.path() / "Sorvane"; }
  testing::Settled call(const std::string& cmd, Json args = Json::object()) { return app.call(cmd, std::move(args)); }
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    auto listing = call("list_docs");
    for (const auto& doc : listing.value["docs"]) names.push_back(doc["name"]);
    return names;
  }

  testing::TempHome home;
  testing::HeadlessApp app;
};

TEST_F(HostileLibrary, HugeSparseFilesAreRefusedBeforeAnyByteIsRead) {
  make_sparse(library() / "big.md", off_t(2) << 30);
  make_sparse(library() / "edge.md", 20 * 1024 * 1024 + 1);
  write_file(library() / "fits.md", std::string(20 * 1024 * 1024, 'x'));
  EXPECT_EQ(call("open_doc", {{"name", "big.md"}}).value, "\"big.md\" is too large to open in the editor");
  EXPECT_EQ(call("open_doc", {{"name", "edge.md"}}).value, "\"edge.md\" is too large to open in the editor");
  EXPECT_EQ(call("duplicate_doc", {{"name", "big.md"}}).value, "\"big.md\" is too large to open in the editor");
  EXPECT_EQ(call("rename_doc", {{"name", "big.md"}, {"newName", "b.md"}}).value,
            "\"big.md\" is too large to open in the editor");
  EXPECT_TRUE(fsys::exists(library() / "big.md"));
  EXPECT_EQ(call("open_doc", {{"name", "fits.md"}}).value["content"].get<std::string>().size(), 20u * 1024 * 1024);

  // The same through an open dialog, and for an image beside a document.
  app.app.dialogs_.push_answer((library() / "big.md").string());
  EXPECT_EQ(call("open_markdown").value, "\"" + (library() / "big.md").string() + "\" is too large to open in the editor");
  fsys::create_directories(library() / "assets");
  make_sparse(library() / "assets/huge.png", off_t(2) << 30);
  EXPECT_EQ(call("read_local_image", {{"path", "assets/huge.png"}, {"baseDir", library().string()}}).value,
            "\"assets/huge.png\" is too large to open in the editor");
}

TEST_F(HostileLibrary, ALinkedDocumentIsRefusedBeforeItIsRenamed) {
  write_file(home.path() / "elsewhere.md", "outside");
  fsys::create_symlink(home.path() / "elsewhere.md", library() / "link.md");
  mkfifo((library() / "pipe.md").c_str(), 0600);
  EXPECT_EQ(call("rename_doc", {{"name", "link.md"}, {"newName", "moved.md"}}).value,
            "Could not open \"link.md\": Too many levels of symbolic links");
  EXPECT_EQ(call("rename_doc", {{"name", "pipe.md"}, {"newName", "moved.md"}}).value,
            "Could not open \"pipe.md\": not a regular file");
  EXPECT_EQ(names_in(library()), (std::vector<std::string>{"link.md", "pipe.md"}));
}

TEST_F(HostileLibrary, AFailedCreateLeavesNoDocumentBehind) {
  ASSERT_TRUE(call("new_doc", {{"name", "a.md"}, {"content", std::string(8192, 'a')}}).ok);
  {
    testing::FileSizeLimit limit(4096);
    EXPECT_EQ(call("new_doc", {{"name", "big.md"}, {"content", std::string(8192, 'x')}}).value,
              "Could not write \"big.md\": File too large");
    EXPECT_EQ(call("duplicate_doc", {{"name", "a.md"}}).value, "Could not write \"a-copy.md\": File too large");
  }
  EXPECT_EQ(names_in(library()), std::vector<std::string>{"a.md"});
  EXPECT_EQ(listed(), std::vector<std::string>{"a.md"});
}

TEST_F(HostileLibrary, AFullDiskLeavesNoPartialOrEmptyDocument) {
  if (::mount("tmpfs", library().c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fsys::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{library()};
  ASSERT_TRUE(call("new_doc", {{"name", "a.md"}, {"content", std::string(40 * 1024, 'a')}}).ok);
  auto full = call("new_doc", {{"name", "b.md"}, {"content", std::string(40 * 1024, 'b')}});
  EXPECT_EQ(full.value, "Could not write \"b.md\": No space left on device");
  EXPECT_EQ(call("duplicate_doc", {{"name", "a.md"}}).value, "Could not write \"a-copy.md\": No space left on device");
  EXPECT_EQ(names_in(library()), std::vector<std::string>{"a.md"});
}

TEST_F(HostileLibrary, StaleTemporariesOfOurOwnNamingGoWhenTheLibraryIsListed) {
  write_file(home.path() / "outside.md", "keep");
  const char* stale = ".sorvane-0123456789abcdef.tmp";
  const char* fresh = ".sorvane-fedcba9876543210.tmp";
  const char* linked = ".sorvane-00000000000000aa.tmp";
  const char* foreign = ".sorvane-notours.tmp";
  write_file(library() / stale, "half");
  write_file(library() / fresh, "being written");
  write_file(library() / foreign, "someone else's");
  fsys::create_symlink(home.path() / "outside.md", library() / linked);
  fsys::create_directories(library() / ".sorvane-00000000000000bb.tmp");
  for (const char* name : {stale, foreign, linked, ".sorvane-00000000000000bb.tmp"}) age(library() / name, 120);
  age(home.path() / "outside.md", 120);

  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(names_in(library()), (std::vector<std::string>{".sorvane-00000000000000aa.tmp",
                                                          ".sorvane-00000000000000bb.tmp", fresh, foreign}));
  EXPECT_EQ(read_file(home.path() / "outside.md"), "keep");
}

TEST_F(HostileLibrary, TheFolderTreeListsOnlyFoldersAndRegularFiles) {
  fsys::path root = home.path() / "work";
  fsys::create_directories(root / "docs");
  write_file(root / "a.md", "");
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = (root / "socket.md").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::mknod((root / "null.md").c_str(), S_IFCHR | 0600, ::makedev(1, 3));  // only where permitted
  write_file(root / ".sorvane-0123456789abcdef.tmp", "left by a kill");
  age(root / ".sorvane-0123456789abcdef.tmp", 120);

  app.app.dialogs_.push_answer(root.string());
  ASSERT_TRUE(call("workspace_pick").ok);
  std::vector<std::string> paths;
  auto tree = call("workspace_tree", {{"expanded", Json::array()}});
  ASSERT_TRUE(tree.ok) << tree.value;
  for (const auto& entry : tree.value["entries"]) {
    paths.push_back(entry["path"]);
  }
  ::close(sock);
  EXPECT_EQ(paths, (std::vector<std::string>{"docs", "a.md"}));
  EXPECT_FALSE(fsys::exists(root / ".sorvane-0123456789abcdef.tmp"));
  EXPECT_EQ(call("workspace_read", {{"path", "pipe.md"}}).value, "Could not open \"pipe.md\": not a regular file");
}

}  // namespace
}  // namespace sorvane
