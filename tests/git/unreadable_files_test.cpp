// Files planted where libgit2 reads: a FIFO or a device, directly or at the end of a symbolic
// link inside the git folder, is named instead of waited on; a socket, which no open waits
// on, refuses nothing; and a folder is taken for a git folder only as libgit2 takes one.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "git/commit.h"
#include "git/git_texts.h"
#include "git/history.h"
#include "git/status.h"
#include "git/unreadable_files.h"
#include "git_fixture.h"

namespace sorvane::git {
namespace {

using testing::GitSandbox;
using testing::never_waiting_on;
using testing::run_git;
using testing::read_file;
using testing::write_file;

std::string refusal(const std::string& path) {
  return "Git can't read \"" + path + "\" in the open folder: it is not a regular file. Remove it and try again.";
}

// The loose object file of `rev` ("HEAD^{tree}" and the like), relative to the work tree.
std::string loose_object(const std::filesystem::path& root, const std::string& rev) {
  std::string id = run_git(root, {"rev-parse", rev});
  return ".git/objects/" + id.substr(0, 2) + "/" + id.substr(2, 38);
}

// A listening Unix socket at `path`, as an SSH control master leaves one; closed at once, the
// entry stays.
void plant_socket(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = path.string();
  ASSERT_LT(text.size(), sizeof address.sun_path) << text;
  std::copy(text.begin(), text.end(), address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << text;
  ::close(fd);
}

std::vector<std::pair<std::string, std::string>> files_of(const GitStatus& status) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : status.files) out.emplace_back(f.path, f.status);
  return out;
}

TEST(GitFileGuard, AFifoWhereLibgit2ReadsIsNamedWhetherPlantedOrReachedThroughALink) {
  enum class How { Fifo, LinkToFifo, LinkedFolder };
  struct Case {
    std::string planted;  // relative to the work tree; "@tree" and "@commit" name HEAD's objects
    How how;
    std::string named;    // the path the sentence names ("" : the planted one)
  };
  const Case cases[] = {
      {".git/HEAD", How::LinkToFifo, ""},
      {".git/config", How::LinkToFifo, ""},
      {".git/index", How::Fifo, ""},
      {".git/index", How::LinkToFifo, ""},
      {".git/packed-refs", How::LinkToFifo, ""},
      {".git/refs/heads/main", How::LinkToFifo, ""},
      {".git/refs/heads/main", How::Fifo, ""},
      {".git/info/exclude", How::LinkToFifo, ""},
      {".git/info/attributes", How::Fifo, ""},
      {".git/info/exclude", How::LinkedFolder, ""},
      {".git/objects/info/alternates", How::LinkToFifo, ""},
      {"@commit", How::Fifo, ""},
      {"@commit", How::LinkToFifo, ""},
      {"@tree", How::LinkToFifo, ""},
      {"notes/.gitignore", How::LinkToFifo, ""},
      {".gitattributes", How::LinkToFifo, ""},
  };
  for (const auto& c : cases) {
    GitSandbox sandbox;
    auto root = sandbox.repo("r", {{"notes/a.md", "a"}, {"b.md", "b"}});
    run_git(root, {"pack-refs", "--all", "--prune"});
    run_git(root, {"update-ref", "refs/heads/main", "HEAD"});  // a loose branch beside the packed one
    std::string planted = c.planted == "@commit" ? loose_object(root, "HEAD")
                          : c.planted == "@tree" ? loose_object(root, "HEAD^{tree}")
                                                 : c.planted;
    std::string named = c.named.empty() ? planted : c.named;
    auto fifo = sandbox.work() / "elsewhere" / "pipe";
    std::filesystem::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto at = root / planted;
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::remove(at);
    switch (c.how) {
      case How::Fifo:
        std::filesystem::remove(fifo);
        fifo = at;
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << planted;
        break;
      case How::LinkToFifo:
        std::filesystem::create_symlink(fifo, at);
        break;
      case How::LinkedFolder: {
        // The folder on the way is a link to a folder holding the FIFO under the same name.
        auto folder = at.parent_path();
        std::filesystem::remove_all(folder);
        std::filesystem::rename(fifo, fifo.parent_path() / at.filename());
        fifo = fifo.parent_path() / at.filename();
        std::filesystem::create_directory_symlink(fifo.parent_path(), folder);
        break;
      }
    }
    bool waited = false;
    auto answer = never_waiting_on(fifo, waited, [&] { return status_of(root); });
    EXPECT_FALSE(waited) << planted << ": the status waited on it";
    if (answer) {
      ADD_FAILURE() << planted << " (" << c.planted << "): let through";
      continue;
    }
    EXPECT_EQ(answer.error(), refusal(named)) << planted;
  }
}

// Files that the repository's own configuration names are read by libgit2 with the same
// blocking open: the files it includes (while the repository opens, so by every command), the
// attributes file (when a file is hashed or written) and the excludes file (when libgit2 walks
// the work tree, as a discard's checkout does). A FIFO there is named, as anywhere else.
TEST(GitFileGuard, AFifoThatTheConfigurationNamesIsNamedInsteadOfWaitedOn) {
  enum class Command { Status, Log, Discard };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> config;  // "@pipe" stands for the FIFO's path
    std::string pipe;   // "~/…" beneath the global folder, "/…" beneath the sandbox, else in the work tree
    Command command;
    std::string named;  // "" when the command goes on: libgit2 never reads that file
  };
  const Case cases[] = {
      {"an include beside the git folder", {{"include.path", "../elsewhere/pipe"}}, "elsewhere/pipe", Command::Status,
       "elsewhere/pipe"},
      {"an include by its whole path", {{"include.path", "@pipe"}}, "/outside/pipe", Command::Log, "@pipe"},
      {"an include in the home folder", {{"include.path", "~/pipe"}}, "~/pipe", Command::Status, "@pipe"},
      {"an include of an include", {{"include.path", "more.cfg"}}, "elsewhere/pipe", Command::Log, "elsewhere/pipe"},
      {"a conditional include", {{"includeIf.gitdir:**.path", "@pipe"}}, "/outside/pipe", Command::Status, "@pipe"},
      {"the attributes file, for a file that is hashed", {{"core.attributesFile", "@pipe"}}, "/outside/pipe",
       Command::Status, "@pipe"},
      {"the attributes file, for a discard", {{"core.attributesFile", "@pipe"}}, "/outside/pipe", Command::Discard,
       "@pipe"},
      {"the excludes file, for a discard", {{"core.excludesFile", "@pipe"}}, "/outside/pipe", Command::Discard, "@pipe"},
      {"a path that includes nothing", {{"submodule.notes.path", "@pipe"}, {"other.path", "@pipe"}}, "/outside/pipe",
       Command::Status, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GitSandbox sandbox;
    auto root = sandbox.repo("r", {{"a.md", "a\n"}, {"b.md", "b\n"}});
    std::filesystem::path pipe = c.pipe.starts_with("~/")  ? sandbox.global_config().parent_path() / c.pipe.substr(2)
                                 : c.pipe.starts_with("/") ? sandbox.work() / c.pipe.substr(1)
                                                           : root / c.pipe;
    for (auto [key, value] : c.config) run_git(root, {"config", key, value == "@pipe" ? pipe.string() : value});
    write_file(root / ".git/more.cfg", "[include]\n\tpath = ../elsewhere/pipe\n");
    // A change the status must hash to see (the same size, another time), and one to discard.
    write_file(root / "a.md", "A\n");
    write_file(root / "b.md", "changed\n");
    std::filesystem::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    bool waited = false;
    auto answer = never_waiting_on(pipe, waited, [&]() -> Status {
      auto outcome = [](const auto& result) -> Status {
        if (!result) return result.failure();
        return {};
      };
      switch (c.command) {
        case Command::Status: return outcome(status_of(root));
        case Command::Log: return outcome(log(root, std::nullopt, 5));
        case Command::Discard: return discard(root, "b.md");
      }
      return {};
    });
    EXPECT_FALSE(waited) << "the command waited on it";
    if (c.named.empty()) {
      EXPECT_TRUE(answer) << answer.error();
      continue;
    }
    if (answer) {
      ADD_FAILURE() << "let through";
      continue;
    }
    EXPECT_EQ(answer.error(), refusal(c.named == "@pipe" ? pipe.string() : c.named));
    EXPECT_EQ(read_file(root / "b.md"), "changed\n");
  }
}

// The configuration libgit2 reads is the one of the git folder it settles on, and an include
// is read beside the file that names it, as that file's path is spelled: the check looks where
// libgit2 will read, whatever links the paths pass through, or keeps libgit2 away. A FIFO
// included there is named, or the folder is no repository; nothing waits on it.
TEST(GitFileGuard, AFifoIncludedWhereLibgit2ReadsItsConfigurationNeverHoldsACommand) {
  struct Layout {
    std::filesystem::path root;
    std::filesystem::path fifo;
  };
  struct Case {
    const char* what;
    Layout (*make)(GitSandbox&);
    bool named;  // the FIFO is named; else the folder is no repository
  };
  // A repository elsewhere whose configuration includes a FIFO beside it; its own folders
  // (for a work tree) or a copy under another name (for a git folder).
  static auto fifo_included_by = [](const std::filesystem::path& git_dir) {
    run_git(git_dir.parent_path(), {"--git-dir=" + git_dir.string(), "config", "include.path", "pipe"});
    EXPECT_EQ(::mkfifo((git_dir / "pipe").c_str(), 0600), 0);
    return git_dir / "pipe";
  };
  static auto bare_copy = [](GitSandbox& sandbox, const std::string& name) {
    auto source = sandbox.work() / "source";
    if (!std::filesystem::exists(source)) sandbox.repo("source", {{"a.md", "a\n"}});
    auto bare = sandbox.work() / name;
    sandbox.git({"clone", "-q", "--bare", source.string(), bare.string()});
    return bare;
  };
  const Case cases[] = {
      {"a bare repository holding an empty .git folder",
       [](GitSandbox& sandbox) {
         auto bare = bare_copy(sandbox, "project.git");
         std::filesystem::create_directory(bare / ".git");
         return Layout{bare, fifo_included_by(bare)};
       },
       false},
      {"a bare repository holding a .git folder without objects",
       [](GitSandbox& sandbox) {
         auto bare = bare_copy(sandbox, "project.git");
         write_file(bare / ".git/HEAD", "ref: refs/heads/main\n");
         std::filesystem::create_directories(bare / ".git/refs");
         return Layout{bare, fifo_included_by(bare)};
       },
       false},
      {"a .git file whose path goes back out of a link",
       [](GitSandbox& sandbox) {
         // Read as text, "lnk/../g" is the harmless g beside the link; the system (and libgit2)
         // goes back from where the link leads.
         auto root = sandbox.work() / "r";
         auto real = bare_copy(sandbox, "elsewhere/g");
         run_git(real, {"--git-dir=" + real.string(), "config", "core.bare", "false"});
         auto decoy = bare_copy(sandbox, "r/g");
         std::filesystem::create_directories(sandbox.work() / "elsewhere/deep");
         std::filesystem::create_directory_symlink(sandbox.work() / "elsewhere/deep", root / "lnk");
         write_file(root / ".git", "gitdir: lnk/../g\n");
         (void)decoy;
         return Layout{root, fifo_included_by(real)};
       },
       true},
      {"a commondir whose path goes back out of a link",
       [](GitSandbox& sandbox) {
         auto root = sandbox.work() / "r";
         auto real = bare_copy(sandbox, "elsewhere/common");
         bare_copy(sandbox, "r/wt/common");
         std::filesystem::create_directories(sandbox.work() / "elsewhere/deep");
         std::filesystem::create_directory_symlink(sandbox.work() / "elsewhere/deep", root / "wt/lnk");
         write_file(root / "wt/HEAD", "ref: refs/heads/main\n");
         // libgit2 takes a relative commondir from the program's own folder: the whole path.
         write_file(root / "wt/commondir", (root / "wt/lnk/../common").string() + "\n");
         write_file(root / "wt/gitdir", (root / ".git").string() + "\n");
         write_file(root / ".git", "gitdir: wt\n");
         return Layout{root, fifo_included_by(real)};
       },
       true},
      {"a configuration included through a link, which includes beside the link",
       [](GitSandbox& sandbox) {
         // Both names lead to one file, whose relative include is read beside each name.
         auto root = sandbox.repo("r", {{"a.md", "a\n"}});
         auto inc = sandbox.work() / "inc";
         write_file(inc / "a/x", "[include]\n\tpath = y\n");
         write_file(inc / "a/y", "");
         std::filesystem::create_directories(inc / "b");
         std::filesystem::create_symlink("../a/x", inc / "b/x");
         EXPECT_EQ(::mkfifo((inc / "b/y").c_str(), 0600), 0);
         run_git(root, {"config", "--add", "include.path", (inc / "a/x").string()});
         run_git(root, {"config", "--add", "include.path", (inc / "b/x").string()});
         return Layout{root, inc / "b/y"};
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GitSandbox sandbox;
    auto [root, fifo] = c.make(sandbox);
    bool waited = false;
    auto answer = never_waiting_on(fifo, waited, [&] { return log(root, std::nullopt, 1); });
    EXPECT_FALSE(waited) << "the command waited on it";
    if (answer) {
      ADD_FAILURE() << "let through";
      continue;
    }
    EXPECT_EQ(answer.error(), c.named ? refusal(fifo.lexically_normal().string()) : std::string(kNotARepository));
  }
}

// A configuration file is read whole to find what it includes; one too large for that is
// refused rather than passed over, or a FIFO it includes at its end would hold the command.
TEST(GitFileGuard, AConfigurationTooLargeToReadIsRefused) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  {
    std::ofstream config(root / ".git/config", std::ios::app | std::ios::binary);
    const std::string comment = "# " + std::string(1 << 20, 'x') + "\n";
    for (int i = 0; i < 65; ++i) config << comment;
    config << "[include]\n\tpath = pipe\n";
  }
  ASSERT_EQ(::mkfifo((root / ".git/pipe").c_str(), 0600), 0);
  bool waited = false;
  auto answer = never_waiting_on(root / ".git/pipe", waited, [&] { return log(root, std::nullopt, 1); });
  EXPECT_FALSE(waited) << "the command waited on it";
  ASSERT_FALSE(answer) << "let through";
  EXPECT_EQ(answer.error(), config_too_large_text(".git/config"));
}

// libgit2 reads an included file again each time it is included: a few files including each
// other a few times each make far more text than any configuration holds (days of reading with
// more of them). That is refused by the same measure as one huge file; a configuration that
// includes small files a few times each is read.
TEST(GitFileGuard, AConfigurationThatIncludesTooMuchIsRefusedHoweverItIsSpread) {
  struct Case {
    const char* what;
    int levels;
    int width;
    std::size_t comment;  // bytes of comment in each included file
    bool refused;
  } cases[] = {
      {"six files each including the next four times", 6, 4, 60 * 1024, true},
      {"many small files each including the next twice", 9, 2, 0, false},
      {"a few files each including the next three times", 4, 3, 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GitSandbox sandbox;
    auto root = sandbox.repo("r", {{"a.md", "a\n"}});
    for (int level = 0; level < c.levels; ++level) {
      std::string text = "# " + std::string(c.comment, 'x') + "\n";
      for (int i = 0; level + 1 < c.levels && i < c.width; ++i) text += "[include]\n\tpath = f" + std::to_string(level + 1) + "\n";
      write_file(root / ".git" / ("f" + std::to_string(level)), text);
    }
    run_git(root, {"config", "include.path", "f0"});
    auto answer = log(root, std::nullopt, 1);
    if (c.refused) {
      ASSERT_FALSE(answer) << "let through";
      EXPECT_EQ(answer.error(), config_too_large_text(".git/config"));
    } else {
      EXPECT_TRUE(answer) << answer.error();
    }
  }
}

// A commit appends to the logs of HEAD and of its branch, opening each for writing: a FIFO
// there would hold it until some reader came. The status reads no log, so only a command
// that writes one shows whether the logs are looked at.
TEST(GitFileGuard, ACommitNamesAFifoWhereItWouldWriteALog) {
  for (const char* planted : {".git/logs/HEAD", ".git/logs/refs/heads/main"}) {
    GitSandbox sandbox;
    auto root = sandbox.repo("r", {{"a.md", "a"}});
    std::string head = run_git(root, {"rev-parse", "HEAD"});
    write_file(root / "a.md", "changed");
    std::filesystem::remove(root / planted);
    ASSERT_EQ(::mkfifo((root / planted).c_str(), 0600), 0) << planted;
    bool waited = false;
    auto answer = never_waiting_on(root / planted, waited, [&] { return commit(root, "edit", {"a.md"}, std::nullopt); });
    EXPECT_FALSE(waited) << planted << ": the commit waited on it";
    ASSERT_FALSE(answer) << planted << ": let through";
    EXPECT_EQ(answer.error(), refusal(planted));
    EXPECT_EQ(run_git(root, {"rev-parse", "HEAD"}), head) << planted;
  }
}

// A stored file is read only when a command needs it; a FIFO in its place is named then.
TEST(GitFileGuard, AStoredFileReadByACommandIsCheckedWhenItIsRead) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "a\n"}});
  std::string blob = loose_object(root, "HEAD:a.md");
  std::filesystem::remove(root / blob);
  ASSERT_EQ(::mkfifo((root / blob).c_str(), 0600), 0);
  EXPECT_TRUE(status_of(root)) << "the status needs no stored file";
  bool waited = false;
  auto answer = never_waiting_on(root / blob, waited, [&] { return file_at(root, "a.md", "HEAD"); });
  EXPECT_FALSE(waited);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), refusal(blob));
}

TEST(GitFileGuard, ASocketAnywhereIsNoReasonToRefuse) {
  const char* planted[] = {".git/annex/ssh/git@example.org", ".git/info/exclude", ".git/hooks/socket",
                           ".gitignore", "notes/.gitattributes", "notes/control.sock"};
  for (const char* path : planted) {
    GitSandbox sandbox;
    auto root = sandbox.repo("r", {{"notes/a.md", "a"}, {"b.md", "b"}});
    write_file(root / "b.md", "changed");
    write_file(root / "c.md", "new");
    plant_socket(root / path);
    auto answer = status_of(root);
    ASSERT_TRUE(answer) << path << ": " << answer.error();
    EXPECT_TRUE(answer->is_repo) << path;
    EXPECT_EQ(files_of(*answer), (std::vector<std::pair<std::string, std::string>>{{"b.md", "modified"}, {"c.md", "untracked"}}))
        << path;
  }
}

// libgit2 takes a folder for a git folder when it holds HEAD, objects and refs; one that only
// holds a file named HEAD is a plain folder, whatever else it holds.
TEST(GitFileGuard, AFolderWithAFileNamedHeadIsAPlainFolder) {
  GitSandbox sandbox;
  auto plain = sandbox.work() / "plain";
  write_file(plain / "HEAD", "the head of the chapter\n");
  write_file(plain / "objects/x.md", "x");
  std::filesystem::create_directories(plain / "deep");
  ASSERT_EQ(::mkfifo((plain / "deep/pipe").c_str(), 0600), 0);
  auto answer = status_of(plain);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->is_repo);
  EXPECT_TRUE(answer->files.empty());
}

// A ".git" that is itself a FIFO is named; a socket there is simply no repository.
TEST(GitFileGuard, ADotGitThatIsNoFolderOrFile) {
  GitSandbox sandbox;
  auto fifo = sandbox.work() / "fifo";
  std::filesystem::create_directories(fifo);
  ASSERT_EQ(::mkfifo((fifo / ".git").c_str(), 0600), 0);
  auto named = status_of(fifo);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error(), refusal(".git"));
  auto socket = sandbox.work() / "socket";
  plant_socket(socket / ".git");
  auto plain = status_of(socket);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->is_repo);
}

}  // namespace
}  // namespace sorvane::git
