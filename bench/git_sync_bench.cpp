// Pull and push of a 1,000-file repository over the loopback HTTPS git server, and a pull whose
// merge stops with 50 conflicting files, each beside the git CLI doing the same in the same run
// and against the same server. Every figure is taken alternating ours and the CLI's in one
// loop, so that the ratio is measured under one machine load; the benchmark's context line
// gives the machine's CPU count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "git/git_fixture.h"
#include "git/pull.h"
#include "git/push.h"
#include "git/remote_credentials.h"
#include "peers/git_peers.h"
#include "support/keyring_session.h"

namespace {
using namespace sorvane;
using testing::GitSandbox;
using testing::run_git;
using testing::write_file;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A page of text that differs per file and per round and does not compress away.
std::string page(int file, int round) {
  std::string text = "# Page " + std::to_string(file) + " round " + std::to_string(round) + "\n\n";
  std::uint64_t seed = static_cast<std::uint64_t>(file) * 7919 + static_cast<std::uint64_t>(round) * 104729 + 1;
  for (int line = 0; line < 12; ++line) {
    for (int c = 0; c < 80; ++c) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      text += "abcdefghijklmnopqrstuvwxyz      "[seed >> 59];
    }
    text += "\n";
  }
  return text;
}

void write_pages(const std::filesystem::path& root, int files, int round) {
  for (int f = 0; f < files; ++f) {
    write_file(root / ("part-" + std::to_string(f % 20)) / ("page-" + std::to_string(f) + ".md"), page(f, round));
  }
}

void commit_all(const std::filesystem::path& root, const std::string& message) {
  run_git(root, {"add", "-A"});
  run_git(root, {"commit", "-q", "-m", message});
}

// The server, the sandbox, and what the CLI needs to trust the server.
struct Loopback {
  GitSandbox sandbox;
  testing::GitHttpsPeer peer;
  Loopback() { credentials.endpoints.ca_bundle = peer.ca(); }
  // What our pull and push bring to the server: no login, and its authority trusted.
  git::GitCredentials credentials;
  std::map<std::string, std::string> cli_env() const { return {{"GIT_SSL_CAINFO", peer.ca()}}; }
  // A fresh clone of the bare repository at `from` whose origin is the server's `repo`.
  std::filesystem::path clone_at(const std::filesystem::path& from, const std::string& name, const std::string& repo) {
    auto dir = sandbox.work() / name;
    std::filesystem::remove_all(dir);
    run_git(sandbox.work(), {"clone", "-q", from.string(), dir.string()});
    run_git(dir, {"remote", "set-url", "origin", peer.url(repo)});
    return dir;
  }
};

constexpr int kFiles = 1000;

// The server's repository has two commits of 1,000 files, every file changed by the second;
// "old.git" beside it holds only the first, so that a clone of it pulls the whole change.
struct ThousandFiles : Loopback {
  std::filesystem::path old_bare, bare;
  std::string second;
  ThousandFiles() {
    auto source = sandbox.repo("source");
    write_pages(source, kFiles, 0);
    commit_all(source, "first");
    old_bare = sandbox.work() / "old.git";
    run_git(sandbox.work(), {"clone", "-q", "--bare", source.string(), old_bare.string()});
    write_pages(source, kFiles, 1);
    commit_all(source, "second");
    bare = testing::publish_bare(peer.repos(), "thousand.git", source);
    second = run_git(bare, {"rev-parse", "main"});
    second.pop_back();
  }
};

ThousandFiles& thousand_files() {
  static ThousandFiles fixture;
  return fixture;
}

void BM_PullThousandFilesRatioToCli(benchmark::State& state) {
  auto& fx = thousand_files();
  double ours = 0, cli = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mine = fx.clone_at(fx.old_bare, "pull-ours", "thousand.git");
    auto theirs = fx.clone_at(fx.old_bare, "pull-cli", "thousand.git");
    state.ResumeTiming();
    auto t0 = Clock::now();
    auto pulled = git::pull(mine, fx.credentials, std::nullopt);
    ours += ms_since(t0);
    if (!pulled || pulled->outcome != "fast-forward") {
      state.SkipWithError(pulled ? pulled->outcome.c_str() : pulled.error().c_str());
      break;
    }
    auto t1 = Clock::now();
    run_git(theirs, {"pull", "-q", "--ff-only", "origin", "main"}, fx.cli_env());
    cli += ms_since(t1);
  }
  state.counters["ours_ms"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["cli_ms"] = benchmark::Counter(cli, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = ours / cli;
}
BENCHMARK(BM_PullThousandFilesRatioToCli)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PushThousandFilesRatioToCli(benchmark::State& state) {
  auto& fx = thousand_files();
  // Two clones at the server's head, each with a commit that changes all 1,000 files.
  auto mine = fx.clone_at(fx.bare, "push-ours", "thousand.git");
  auto theirs = fx.clone_at(fx.bare, "push-cli", "thousand.git");
  write_pages(mine, kFiles, 2);
  commit_all(mine, "ours");
  write_pages(theirs, kFiles, 3);
  commit_all(theirs, "theirs");
  // Before each push the server's branch goes back, and the clone forgets it had pushed.
  auto rewind = [&](const std::filesystem::path& clone) {
    run_git(fx.bare, {"update-ref", "refs/heads/main", fx.second});
    run_git(clone, {"update-ref", "refs/remotes/origin/main", fx.second});
  };
  double ours = 0, cli = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rewind(mine);
    state.ResumeTiming();
    auto t0 = Clock::now();
    auto pushed = git::push(mine, fx.credentials);
    ours += ms_since(t0);
    if (!pushed) {
      state.SkipWithError(pushed.error().c_str());
      break;
    }
    state.PauseTiming();
    rewind(theirs);
    state.ResumeTiming();
    auto t1 = Clock::now();
    run_git(theirs, {"push", "-q", "origin", "main"}, fx.cli_env());
    cli += ms_since(t1);
  }
  state.counters["ours_ms"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["cli_ms"] = benchmark::Counter(cli, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = ours / cli;
}
BENCHMARK(BM_PushThousandFilesRatioToCli)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kConflicts = 50;

// 50 files that this computer and the server changed in the same lines; each pull merges them
// into 50 conflicts. The clones go back to their own commit before each pull.
struct FiftyConflicts : Loopback {
  std::filesystem::path mine, theirs;
  std::string mine_head, theirs_head;
  FiftyConflicts() {
    auto source = sandbox.repo("source");
    write_pages(source, kConflicts, 0);
    commit_all(source, "first");
    auto bare = testing::publish_bare(peer.repos(), "fifty.git", source);
    write_pages(source, kConflicts, 1);
    commit_all(source, "there");
    run_git(source, {"push", "-q", bare.string(), "main"});
    auto base = sandbox.work() / "base.git";
    run_git(sandbox.work(), {"clone", "-q", "--bare", bare.string(), base.string()});
    run_git(base, {"update-ref", "refs/heads/main", "main~1"});
    mine = clone_at(base, "merge-ours", "fifty.git");
    theirs = clone_at(base, "merge-cli", "fifty.git");
    for (const auto& clone : {mine, theirs}) {
      write_pages(clone, kConflicts, 2);
      commit_all(clone, "here");
    }
    mine_head = head(mine);
    theirs_head = head(theirs);
  }
  static std::string head(const std::filesystem::path& clone) {
    auto id = run_git(clone, {"rev-parse", "HEAD"});
    id.pop_back();
    return id;
  }
  // Leaves the merge and goes back to the clone's own commit, as before the pull.
  static void rewind(const std::filesystem::path& clone, const std::string& own) {
    if (std::filesystem::exists(clone / ".git/MERGE_HEAD")) run_git(clone, {"merge", "--abort"});
    run_git(clone, {"reset", "-q", "--hard", own});
    run_git(clone, {"update-ref", "-d", "refs/remotes/origin/main"});
  }
};

void BM_PullFiftyConflictsRatioToCli(benchmark::State& state) {
  static FiftyConflicts fx;
  double ours = 0, cli = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FiftyConflicts::rewind(fx.mine, fx.mine_head);
    FiftyConflicts::rewind(fx.theirs, fx.theirs_head);
    state.ResumeTiming();
    auto t0 = Clock::now();
    auto pulled = git::pull(fx.mine, fx.credentials, std::nullopt);
    ours += ms_since(t0);
    if (!pulled || pulled->conflicts.size() != kConflicts) {
      state.SkipWithError("expected 50 conflicts");
      break;
    }
    auto t1 = Clock::now();
    // The CLI ends with status 1 when the merge stops with conflicts.
    auto run = testing::run_program(
        {"git", "-C", fx.theirs.string(), "pull", "-q", "--no-rebase", "--no-edit", "origin", "main"}, "",
        {"GIT_SSL_CAINFO=" + fx.peer.ca()});
    cli += ms_since(t1);
    if (run.status == 0 || !std::filesystem::exists(fx.theirs / ".git/MERGE_HEAD")) {
      state.SkipWithError("the CLI's merge did not stop with conflicts");
      break;
    }
  }
  state.counters["ours_ms"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["cli_ms"] = benchmark::Counter(cli, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = ours / cli;
}
BENCHMARK(BM_PullFiftyConflictsRatioToCli)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
