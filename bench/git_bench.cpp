// git_status beside `git status --porcelain` on the same tree in the same run: a 5,000-file
// tree with 100 changes; 20,000 files with 100,000 loose objects more in the git folder; a
// chain of 1,000 nested folders, tracked as a clone has it, and one that is untracked. Then a
// document's history (path, 300) on 2,000 commits.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "git/git_fixture.h"
#include "git/history.h"
#include "git/status.h"

namespace {
using namespace sorvane;
using testing::GitSandbox;
using testing::ImportCommit;
using testing::run_git;
using testing::write_file;

// Ages a file so that neither git nor libgit2 treats it as racily clean (written in the same
// second as the index), which would make both hash it on every run.
void age(const std::filesystem::path& file) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 600;
  times[1] = times[0];
  utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// Runs `git status --porcelain -uall` in `root`, its output dropped. Started with posix_spawn,
// which shares this process's memory until git runs instead of marking it copy-on-write as a
// fork does: after a fork this (large) process pays a page fault for every page it writes
// next, which would be charged to whatever it times after the CLI.
void spawn_git_status(const std::filesystem::path& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string dir = "--git-dir=" + (root / ".git").string();
  std::string tree = "--work-tree=" + root.string();
  std::vector<char*> argv{const_cast<char*>("git"), dir.data(), tree.data(), const_cast<char*>("status"),
                          const_cast<char*>("--porcelain"), const_cast<char*>("-uall"), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// `folders` folders of 100 documents, each a few hundred bytes, committed.
void commit_documents(const std::filesystem::path& root, int folders) {
  for (int d = 0; d < folders; ++d) {
    for (int f = 0; f < 100; ++f) {
      auto file = root / ("part-" + std::to_string(d)) / ("doc-" + std::to_string(f) + ".md");
      write_file(file, "# Document " + std::to_string(d * 100 + f) + "\n\n" + std::string(300, 'x') + "\n");
      age(file);
    }
  }
  run_git(root, {"add", "-A"});
  run_git(root, {"commit", "-q", "-m", "tree"});
}

// 100 changes to those documents: 60 edits (the i-th in the folder `edited_folder(i)`), 20
// deletions, 20 new files. The CLI refreshes the index it reads; that happens here, once, before
// either is timed.
template <typename EditedFolder>
void change_hundred_documents(const std::filesystem::path& root, EditedFolder edited_folder) {
  for (int i = 0; i < 60; ++i) {
    auto file = root / ("part-" + std::to_string(edited_folder(i))) / ("doc-" + std::to_string(i) + ".md");
    write_file(file, "edited " + std::to_string(i) + "\n");
    age(file);
  }
  for (int i = 0; i < 20; ++i) std::filesystem::remove(root / ("part-" + std::to_string(i)) / "doc-99.md");
  for (int i = 0; i < 20; ++i) write_file(root / "new" / ("n-" + std::to_string(i) + ".md"), "new\n");
  run_git(root, {"status", "--porcelain"});
}

struct StatusTree {
  GitSandbox sandbox;
  std::filesystem::path root = sandbox.repo("tree");
  StatusTree() {
    commit_documents(root, 50);
    change_hundred_documents(root, [](int i) { return i % 50; });
  }
};

StatusTree& status_tree() {
  static StatusTree tree;
  return tree;
}

void BM_GitStatus(benchmark::State& state) {
  auto& tree = status_tree();
  for (auto _ : state) {
    auto answer = git::status_of(tree.root);
    if (!answer || answer->files.size() != 100) state.SkipWithError("unexpected status");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_GitStatus)->Unit(benchmark::kMillisecond);

void BM_GitStatusPorcelainCli(benchmark::State& state) {
  auto& tree = status_tree();
  for (auto _ : state) benchmark::DoNotOptimize(run_git(tree.root, {"status", "--porcelain"}));
}
BENCHMARK(BM_GitStatusPorcelainCli)->Unit(benchmark::kMillisecond);

// Times ours and the CLI alternately, so that the ratio is taken under the same machine load.
void ratio_to_cli(benchmark::State& state, const std::filesystem::path& root, std::size_t expected) {
  using Clock = std::chrono::steady_clock;
  double ours = 0;
  double cli = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto answer = git::status_of(root);
    auto t1 = Clock::now();
    spawn_git_status(root);
    auto t2 = Clock::now();
    if (!answer || answer->files.size() != expected) state.SkipWithError("unexpected status");
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    cli += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  state.counters["ours_ms"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["cli_ms"] = benchmark::Counter(cli, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = ours / cli;
}

void BM_GitStatusRatioToCli(benchmark::State& state) { ratio_to_cli(state, status_tree().root, 100); }
BENCHMARK(BM_GitStatusRatioToCli)->Unit(benchmark::kMillisecond);

// 20,000 documents in 200 folders, 100 of them changed, and 100,000 loose objects that no
// commit names (what a year of automatic commits leaves before anything packs them).
struct LargeTree {
  GitSandbox sandbox;
  std::filesystem::path root = sandbox.repo("large");
  LargeTree() {
    commit_documents(root, 200);
    git_repository* raw = nullptr;
    git_odb* odb = nullptr;
    if (git_repository_open(&raw, root.c_str()) != 0 || git_repository_odb(&odb, raw) != 0) std::abort();
    for (int i = 0; i < 100000; ++i) {
      std::string text = "an older version " + std::to_string(i) + "\n";
      git_oid id;
      if (git_odb_write(&id, odb, text.data(), text.size(), GIT_OBJECT_BLOB) != 0) std::abort();
    }
    git_odb_free(odb);
    git_repository_free(raw);
    change_hundred_documents(root, [](int i) { return i * 3; });
  }
};

void BM_GitStatusLargeTreeRatioToCli(benchmark::State& state) {
  static LargeTree tree;
  ratio_to_cli(state, tree.root, 100);
}
BENCHMARK(BM_GitStatusLargeTreeRatioToCli)->Unit(benchmark::kMillisecond);

// A chain of 1,000 nested folders with a document in each; three changes at depth.
struct Chain {
  GitSandbox sandbox;
  std::filesystem::path root = sandbox.repo("chain");
  explicit Chain(bool tracked) {
    std::filesystem::path folder = root;
    for (int level = 1; level <= 1000; ++level) {
      folder /= "d";
      write_file(folder / "f.md", std::to_string(level) + "\n");
      age(folder / "f.md");
    }
    if (!tracked) {
      write_file(root / "a.md", "a\n");
      run_git(root, {"add", "a.md"});
      run_git(root, {"commit", "-q", "-m", "a"});
      return;
    }
    run_git(root, {"add", "-A"});
    run_git(root, {"commit", "-q", "-m", "chain"});
    std::filesystem::path at = root;
    for (int level = 1; level <= 1000; ++level) {
      at /= "d";
      if (level == 1000) write_file(at / "f.md", "changed at the bottom\n");
      if (level == 500) write_file(at / "new.md", "new half way\n");
      if (level == 300) std::filesystem::remove(at / "f.md");
    }
    run_git(root, {"status", "--porcelain"});
  }
};

void BM_GitStatusDeepChainRatioToCli(benchmark::State& state) {
  static Chain chain(true);
  ratio_to_cli(state, chain.root, 3);
}
BENCHMARK(BM_GitStatusDeepChainRatioToCli)->Unit(benchmark::kMillisecond);

void BM_GitStatusUntrackedDeepChainRatioToCli(benchmark::State& state) {
  static Chain chain(false);
  ratio_to_cli(state, chain.root, 1000);
}
BENCHMARK(BM_GitStatusUntrackedDeepChainRatioToCli)->Unit(benchmark::kMillisecond);

struct LongHistory {
  GitSandbox sandbox;
  std::filesystem::path root = sandbox.repo("history");
  LongHistory() {
    // 2,000 commits over 200 files in 10 folders; the document changes in every 7th commit.
    std::vector<ImportCommit> commits;
    std::vector<std::pair<std::string, std::optional<std::string>>> first;
    for (int f = 0; f < 200; ++f) first.push_back({"d" + std::to_string(f % 10) + "/f" + std::to_string(f) + ".md", "0"});
    first.push_back({"doc.md", "0"});
    commits.push_back({"start", first});
    for (int i = 1; i < 2000; ++i) {
      std::string file = i % 7 == 0 ? "doc.md" : "d" + std::to_string(i % 10) + "/f" + std::to_string(i % 200) + ".md";
      commits.push_back({"change " + std::to_string(i), {{file, std::to_string(i)}}});
    }
    testing::import_commits(root, commits);
  }
};

void BM_GitLogPath300(benchmark::State& state) {
  static LongHistory history;
  for (auto _ : state) {
    auto answer = git::log(history.root, std::string("doc.md"), 300);
    if (!answer || answer->size() != 286) state.SkipWithError("unexpected history");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_GitLogPath300)->Unit(benchmark::kMillisecond);

}  // namespace
