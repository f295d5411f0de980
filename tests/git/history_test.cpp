#include "git/history.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "git/git_texts.h"
#include "git_fixture.h"

namespace sorvane::git {
namespace {

using testing::GitSandbox;
using testing::never_waiting_on;
using testing::import_commits;
using testing::ImportCommit;
using testing::read_file;
using testing::run_git;
using testing::write_file;

std::vector<std::string> summaries(const std::vector<GitCommit>& commits) {
  std::vector<std::string> out;
  for (const auto& c : commits) out.push_back(c.summary);
  return out;
}

std::vector<GitCommit> log_ok(const std::filesystem::path& root, std::optional<std::string> path,
                              std::optional<std::uint64_t> limit) {
  auto answer = log(root, path, limit);
  EXPECT_TRUE(answer) << (answer ? "" : answer.error());
  return answer ? *answer : std::vector<GitCommit>{};
}

TEST(GitLog, KeepsWithinItsLimits) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  std::vector<ImportCommit> commits;
  for (int i = 0; i < 510; ++i) commits.push_back({"c" + std::to_string(i), {{"n.md", std::to_string(i)}}});
  import_commits(root, commits);
  struct Case {
    std::optional<std::uint64_t> limit;
    std::size_t count;
  } cases[] = {{1000, 500}, {std::nullopt, 200}, {0, 0}, {3, 3}, {500, 500}};
  for (const auto& c : cases) EXPECT_EQ(log_ok(root, std::nullopt, c.limit).size(), c.count);
  EXPECT_EQ(summaries(log_ok(root, std::nullopt, 2)), (std::vector<std::string>{"c509", "c508"}));
}

TEST(GitLog, ADocumentsHistoryListsTheCommitsThatChangedIt) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  import_commits(root, {
                           {"root", {{"other.md", "o"}, {"a.md", "1"}, {"notes/n.md", "n"}}},
                           {"change a", {{"a.md", "2"}}},
                           {"only other", {{"other.md", "o2"}}},
                           {"change a again", {{"a.md", "3"}, {"other.md", "o3"}}},
                           {"delete a", {{"a.md", std::nullopt}}},
                       });
  auto history = log_ok(root, "a.md", 300);
  EXPECT_EQ(summaries(history), (std::vector<std::string>{"delete a", "change a again", "change a", "root"}));
  std::vector<std::uint64_t> changed;
  for (const auto& c : history) changed.push_back(c.files_changed);
  EXPECT_EQ(changed, (std::vector<std::uint64_t>{1, 2, 1, 3}));  // a root commit counts every file it holds
  EXPECT_TRUE(log_ok(root, "notes", 300).empty());                // a folder is no file
  EXPECT_EQ(summaries(log_ok(root, "notes/n.md", 300)), (std::vector<std::string>{"root"}));
  EXPECT_EQ(log_ok(root, "a.md", 2).size(), 2u);
}

TEST(GitLog, FillsEachFieldOfACommit) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  import_commits(root, {{"Title line\n  spread\nover lines\n\nBody paragraph\n", {{"a.md", "a"}}}});
  auto history = log_ok(root, std::nullopt, std::nullopt);
  ASSERT_EQ(history.size(), 1u);
  auto id = run_git(root, {"rev-parse", "HEAD"});
  id.pop_back();
  EXPECT_EQ(dump_json(to_json(history[0])),
            R"({"id":")" + id + R"(","short":")" + id.substr(0, 7) +
                R"(","summary":"Title line spread over lines","message":"Title line\n  spread\nover lines\n\nBody paragraph\n",)"
                R"("author":"Ada Writer","time":1700000000,"filesChanged":1})");
}

TEST(GitLog, MessagesThatAreNotTextOrMissingGiveEmptyTexts) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  import_commits(root, {{"", {{"a.md", "a"}}}, {"caf\xE9 au lait", {{"a.md", "b"}}}});
  auto history = log_ok(root, std::nullopt, std::nullopt);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].summary, "");
  EXPECT_EQ(history[0].message, "");
  EXPECT_EQ(history[1].summary, "");
}

TEST(GitLog, AHugeMessageIsShownAsABoundedExcerpt) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  const std::string line(20 << 20, 'w');
  std::string accents;
  for (int i = 0; i < 10000; ++i) accents += "\xC3\xA9";
  import_commits(root, {{line, {{"a.md", "a"}}},
                        {"Short title\n\n" + line + "\n", {{"a.md", "b"}}},
                        {accents, {{"a.md", "c"}}}});
  auto history = log_ok(root, std::nullopt, std::nullopt);
  ASSERT_EQ(history.size(), 3u);
  const std::string note = "\xE2\x80\xA6 (" + std::to_string(line.size()) + " bytes)";
  const std::string spread = "\xE2\x80\xA6 (" + std::to_string(line.size() + 14) + " bytes)";
  EXPECT_EQ(history[2].summary, std::string(kCommitSummaryExcerpt, 'w') + note);
  EXPECT_EQ(history[2].message, std::string(kCommitMessageExcerpt, 'w') + note);
  EXPECT_EQ(history[1].summary, "Short title");
  EXPECT_EQ(history[1].message, "Short title\n\n" + std::string(kCommitMessageExcerpt - 13, 'w') + spread);
  // Characters are counted, and none is cut in two.
  std::string kept;
  for (std::size_t i = 0; i < kCommitMessageExcerpt; ++i) kept += "\xC3\xA9";
  EXPECT_EQ(history[0].message, kept + "\xE2\x80\xA6 (20000 bytes)");
  for (const auto& commit : history) EXPECT_LT(dump_json(to_json(commit)).size(), 40000u);
}

// Every status refresh asks for the last commits: an author named with megabytes, made
// elsewhere, must not come back whole each time.
TEST(GitLog, AHugeAuthorNameIsShownAsABoundedExcerpt) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  const std::string name(20 << 20, 'n');
  const std::string email(20 << 20, 'e');
  import_commits(root, {{"huge author", {{"a.md", "a"}}, name + " <" + email + "@example.org>"},
                        {"plain author", {{"a.md", "b"}}, "Ada Writer <" + email + "@example.org>"}});
  auto history = log_ok(root, std::nullopt, std::nullopt);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].author, std::string(kCommitAuthorExcerpt, 'n') + "\xE2\x80\xA6 (" + std::to_string(name.size()) + " bytes)");
  EXPECT_EQ(history[0].author, "Ada Writer");
  for (const auto& commit : history) EXPECT_LT(dump_json(to_json(commit)).size(), 2000u);
}

TEST(GitLog, RefusesWhatItCannotRead) {
  GitSandbox sandbox;
  auto unborn = sandbox.repo("unborn");
  auto plain = sandbox.work() / "plain";
  std::filesystem::create_directories(plain);
  EXPECT_TRUE(log_ok(unborn, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(log_ok(unborn, "a.md", std::nullopt).empty());
  EXPECT_EQ(log(plain, std::nullopt, 5).error(), kNotARepository);
  EXPECT_EQ(log(plain, "../x", 5).error(), kNotARepository);  // the repository is checked first
  EXPECT_EQ(log(unborn, "../x", 5).error(), "\"../x\" is not a path inside the open folder");
}

TEST(GitFileAt, ReadsAFileAtAnyRevision) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  import_commits(root, {{"one", {{"a.md", "first\r\n"}, {"dir/b.md", "b"}}}, {"two", {{"a.md", "second\n"}}}});
  auto first = run_git(root, {"rev-parse", "HEAD~1"});
  first.pop_back();
  struct Case {
    std::string rev;
    std::string path;
    std::optional<std::string> text;
  } cases[] = {
      {"HEAD", "a.md", "second\n"},
      {"main", "a.md", "second\n"},
      {"HEAD~1", "a.md", "first\r\n"},
      {first, "a.md", "first\r\n"},
      {first.substr(0, 9), "a.md", "first\r\n"},
      {"HEAD", "dir/b.md", "b"},
      {"HEAD", "dir", std::nullopt},
      {"HEAD", "missing.md", std::nullopt},
      {"no-such-branch", "a.md", std::nullopt},
      {std::string("HEAD\0~1", 7), "a.md", std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = file_at(root, c.path, c.rev);
    ASSERT_TRUE(answer) << c.rev << ": " << answer.error();
    EXPECT_EQ(*answer, c.text) << c.rev << " " << c.path;
  }
  auto blob = file_at(root, "a.md", "HEAD:a.md");
  ASSERT_FALSE(blob);
  EXPECT_FALSE(blob.error().empty());
  EXPECT_EQ(file_at(root, "a/../a.md", "HEAD").error(), "\"a/../a.md\" is not a path inside the open folder");
}

TEST(GitFileAt, AnswersNullForContentThatIsNoText) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  const std::size_t limit = 20 * 1024 * 1024;
  import_commits(root, {{"files",
                         {{"image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
                          {"latin1.md", "caf\xE9"},
                          {"at-limit.md", std::string(limit, 'x')},
                          {"above-limit.md", std::string(limit + 1, 'x')}}}});
  EXPECT_EQ(file_at(root, "image.png", "HEAD").value(), std::nullopt);
  EXPECT_EQ(file_at(root, "latin1.md", "HEAD").value(), std::nullopt);
  EXPECT_EQ(file_at(root, "above-limit.md", "HEAD").value(), std::nullopt);
  auto at_limit = file_at(root, "at-limit.md", "HEAD");
  ASSERT_TRUE(at_limit && *at_limit);
  EXPECT_EQ((*at_limit)->size(), limit);

  auto unborn = sandbox.repo("unborn");
  EXPECT_EQ(file_at(unborn, "a.md", "HEAD").value(), std::nullopt);
}

// A file of some hundred megabytes in the history (a video beside the notes) is no text: its
// version is answered null without reading it into memory, which for a file of gigabytes
// could take the whole program down. Judged in a child process, by its peak memory.
TEST(GitFileAt, AHugeFileInTheHistoryIsNeverReadIntoMemory) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  const off_t huge = 300 * 1024 * 1024;
  {
    std::ofstream out(root / "video.md", std::ios::binary);
  }
  std::filesystem::resize_file(root / "video.md", static_cast<std::uintmax_t>(huge));
  run_git(root, {"add", "video.md"});
  run_git(root, {"commit", "-q", "-m", "video"});
  std::filesystem::remove(root / "video.md");

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    struct rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto answer = file_at(root, "video.md", "HEAD");
    ::getrusage(RUSAGE_SELF, &after);
    long peak = answer && !*answer ? after.ru_maxrss - before.ru_maxrss : -1;  // kilobytes
    (void)!::write(report[1], &peak, sizeof peak);
    ::_exit(0);
  }
  ::close(report[1]);
  long peak = 0;
  ASSERT_EQ(::read(report[0], &peak, sizeof peak), static_cast<ssize_t>(sizeof peak));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  ASSERT_NE(peak, -1) << "the huge file was answered as text, or not answered";
  EXPECT_LT(peak, 100 * 1024) << "growth of the peak memory in kilobytes";
}

TEST(GitDiscard, RestoresOnlyTheNamedFile) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"notes[12].md", "brackets\n"}, {"notes1.md", "one\n"}, {"notes2.md", "two\n"},
                                 {"a.md", "a\n"}, {"gone.md", "g\n"}});
  write_file(root / "notes[12].md", "edited\n");
  write_file(root / "notes1.md", "edited one\n");
  write_file(root / "notes2.md", "edited two\n");
  write_file(root / "a.md", "staged\n");
  run_git(root, {"add", "a.md"});
  write_file(root / "a.md", "staged and more\n");
  run_git(root, {"rm", "-q", "gone.md"});

  for (const char* path : {"notes[12].md", "a.md", "gone.md"}) {
    auto answer = discard(root, path);
    EXPECT_TRUE(answer) << path << ": " << (answer ? "" : answer.error());
  }
  EXPECT_EQ(read_file(root / "notes[12].md"), "brackets\n");
  EXPECT_EQ(read_file(root / "a.md"), "a\n");
  EXPECT_EQ(read_file(root / "gone.md"), "g\n");
  EXPECT_EQ(read_file(root / "notes1.md"), "edited one\n");
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), " M notes1.md\n M notes2.md\n");
}

TEST(GitDiscard, RefusesWhatTheLastCommitDoesNotHold) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"dir/a.md", "a"}});
  write_file(root / "new.md", "new");
  auto unborn = sandbox.repo("unborn");
  write_file(unborn / "a.md", "a");
  struct Case {
    std::filesystem::path root;
    const char* path;
    std::string error;
  } cases[] = {
      {root, "new.md", not_in_last_commit("new.md")},
      {root, "dir", not_in_last_commit("dir")},
      {unborn, "a.md", not_in_last_commit("a.md")},
      {root, "dir\\a.md", not_in_last_commit("dir\\a.md")},  // a backslash is part of a name, as for git
      {root, "dir/../dir/a.md", "\"dir/../dir/a.md\" is not a path inside the open folder"},
  };
  for (const auto& c : cases) {
    auto answer = discard(c.root, c.path);
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(read_file(root / "new.md"), "new");
}

// A tracked file replaced by a link to another file: git replaces the link with the file and
// leaves the other file alone; so does discard.
TEST(GitDiscard, ReplacesALinkWithTheFileRatherThanWriteThroughIt) {
  GitSandbox sandbox;
  auto unsaved = sandbox.work() / "unsaved.md";
  write_file(unsaved, "unsaved work\n");
  auto root = sandbox.repo("r", {{"a.md", "committed\n"}});
  auto oracle = sandbox.work() / "oracle";
  run_git(sandbox.work(), {"clone", "-q", root.string(), oracle.string()});
  for (const auto& repo : {root, oracle}) {
    std::filesystem::remove(repo / "a.md");
    std::filesystem::create_symlink(unsaved, repo / "a.md");
  }
  run_git(oracle, {"checkout", "HEAD", "--", "a.md"});

  ASSERT_TRUE(discard(root, "a.md"));
  EXPECT_EQ(read_file(unsaved), "unsaved work\n");
  for (const auto& repo : {root, oracle}) {
    EXPECT_FALSE(std::filesystem::is_symlink(repo / "a.md")) << repo;
    EXPECT_EQ(read_file(repo / "a.md"), "committed\n") << repo;
    EXPECT_EQ(run_git(repo, {"status", "--porcelain"}), "") << repo;
  }
}

// A tracked file replaced by a FIFO: git removes the FIFO and writes the file; the checkout
// alone would open the FIFO to write the file and wait for a reader.
TEST(GitDiscard, ReplacesAFifoWithTheFileWithoutWaitingOnIt) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "committed\n"}});
  auto oracle = sandbox.work() / "oracle";
  run_git(sandbox.work(), {"clone", "-q", root.string(), oracle.string()});
  for (const auto& repo : {root, oracle}) {
    std::filesystem::remove(repo / "a.md");
    ASSERT_EQ(::mkfifo((repo / "a.md").c_str(), 0644), 0);
  }
  run_git(oracle, {"checkout", "HEAD", "--", "a.md"});

  bool waited = false;
  auto answer = never_waiting_on(root / "a.md", waited, [&] {
    auto done = discard(root, "a.md");
    return done ? std::string("done") : done.error();
  });
  EXPECT_FALSE(waited);
  EXPECT_EQ(answer, "done");
  for (const auto& repo : {root, oracle}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(repo / "a.md"))) << repo;
    EXPECT_EQ(read_file(repo / "a.md"), "committed\n") << repo;
    EXPECT_EQ(run_git(repo, {"status", "--porcelain"}), "") << repo;
  }
}

// A committed file replaced by a folder of new notes: git's checkout deletes the folder with
// all it holds; discarding the file refuses and loses nothing. An empty folder goes.
TEST(GitDiscard, NeverDeletesAFolderOfFilesStandingAtThePath) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"a.md", "committed\n"}});
  auto oracle = sandbox.work() / "oracle";
  run_git(sandbox.work(), {"clone", "-q", root.string(), oracle.string()});
  for (const auto& repo : {root, oracle}) {
    std::filesystem::remove(repo / "a.md");
    write_file(repo / "a.md/notes.md", "new notes\n");
  }
  run_git(oracle, {"checkout", "HEAD", "--", "a.md"});
  EXPECT_FALSE(std::filesystem::exists(oracle / "a.md/notes.md"));

  auto refused = discard(root, "a.md");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "\"a.md\" is a folder now: move what it holds elsewhere first");
  EXPECT_EQ(read_file(root / "a.md/notes.md"), "new notes\n");

  std::filesystem::remove(root / "a.md/notes.md");
  ASSERT_TRUE(discard(root, "a.md"));
  EXPECT_EQ(read_file(root / "a.md"), "committed\n");
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), "");
}

// A committed folder replaced by a file of the same name: git's checkout deletes the file to
// make the folder again; discarding a file of the old folder refuses, names what stands in the
// way and loses nothing. Once the file has moved, the discard goes through.
TEST(GitDiscard, NamesAFileStandingWhereTheFolderOfThePathWas) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r", {{"notes/deep/a.md", "committed\n"}});
  auto oracle = sandbox.work() / "oracle";
  run_git(sandbox.work(), {"clone", "-q", root.string(), oracle.string()});
  struct Case {
    std::string file;  // what becomes a file
    std::string error;
  } cases[] = {
      {"notes", "\"notes\" is a file now, not the folder that held \"notes/deep/a.md\": move it elsewhere first"},
      {"notes/deep",
       "\"notes/deep\" is a file now, not the folder that held \"notes/deep/a.md\": move it elsewhere first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    for (const auto& repo : {root, oracle}) {
      std::filesystem::remove_all(repo / "notes");
      if (c.file != "notes") std::filesystem::create_directories(repo / "notes");
      write_file(repo / c.file, "a file of its own\n");
    }
    run_git(oracle, {"checkout", "HEAD", "--", "notes/deep/a.md"});
    EXPECT_EQ(read_file(oracle / "notes/deep/a.md"), "committed\n");

    auto refused = discard(root, "notes/deep/a.md");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(read_file(root / c.file), "a file of its own\n");
  }
  std::filesystem::remove(root / "notes/deep");
  ASSERT_TRUE(discard(root, "notes/deep/a.md"));
  EXPECT_EQ(read_file(root / "notes/deep/a.md"), "committed\n");
  EXPECT_EQ(run_git(root, {"status", "--porcelain"}), "");
}

// The reproduction: a committed folder replaced by a link to a folder outside the open folder.
TEST(GitDiscard, NeverWritesThroughALinkedFolderOutOfTheOpenFolder) {
  GitSandbox sandbox;
  auto outside = sandbox.work() / "outside";
  write_file(outside / "s.md", "outside\n");
  auto root = sandbox.repo("r", {{"clink/s.md", "A\n"}});
  auto oracle = sandbox.work() / "oracle";
  run_git(sandbox.work(), {"clone", "-q", root.string(), oracle.string()});
  for (const auto& repo : {root, oracle}) {
    std::filesystem::remove_all(repo / "clink");
    std::filesystem::create_directory_symlink(outside, repo / "clink");
  }
  run_git(oracle, {"checkout", "HEAD", "--", "clink/s.md"});
  EXPECT_EQ(read_file(outside / "s.md"), "outside\n");

  ASSERT_TRUE(discard(root, "clink/s.md"));
  EXPECT_EQ(read_file(outside / "s.md"), "outside\n");
  EXPECT_EQ(std::filesystem::directory_iterator(outside)->path().filename(), "s.md");
  for (const auto& repo : {root, oracle}) {
    EXPECT_FALSE(std::filesystem::is_symlink(repo / "clink")) << repo;
    EXPECT_EQ(read_file(repo / "clink/s.md"), "A\n") << repo;
    EXPECT_EQ(run_git(repo, {"status", "--porcelain"}), "") << repo;
  }
}

// Versions and history come from the repository, never from the disk: a link in the work tree
// changes nothing, as with git show and git log.
TEST(GitHistory, ReadsVersionsFromTheRepositoryWhateverLinksTheWorkTreeHolds) {
  GitSandbox sandbox;
  auto outside = sandbox.work() / "outside";
  write_file(outside / "s.md", "outside\n");
  auto root = sandbox.repo("r", {{"clink/s.md", "A\n"}});
  std::filesystem::remove_all(root / "clink");
  std::filesystem::create_directory_symlink(outside, root / "clink");
  auto version = file_at(root, "clink/s.md", "HEAD");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->value_or("<null>"), run_git(root, {"show", "HEAD:clink/s.md"}));
  auto history = log_ok(root, "clink/s.md", 10);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id + "\n", run_git(root, {"log", "--format=%H", "--", "clink/s.md"}));
}

}  // namespace
}  // namespace sorvane::git
