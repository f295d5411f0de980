// Real failures of a real writer: killed at each step of a commit and at random moments, a
// second process holding the lock, and a disk that fills up mid-commit.
#include <gtest/gtest.h>

#include <fstream>

#include "statistics/store_support.h"
#include "statistics/crash_loop.h"
#include "support/fs_helpers.h"

namespace sorvane::statistics {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool strace_can_trace() {
  return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

TEST(StatisticsLock, ASecondProcessHoldingTheLockMakesEveryCommandAnswerLocked) {
  ScratchFolder scratch;
  fs::path folder = scratch / "statistics";
  ASSERT_TRUE(prepare_crash_store(folder));
  const std::string before = read_file(folder / kSlotAFile) + read_file(folder / kSlotBFile);
  WriterProcess holder({statistics_writer_path(), "hold", folder.string()});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.read_line(), "ready");

  StatisticsService service{folder};
  EXPECT_EQ(statistics_export_document(service).error().code, StatisticsErrorCode::Locked);
  EXPECT_EQ(statistics_reset_state(service).error().code, StatisticsErrorCode::Locked);
  EXPECT_EQ(statistics_error_message(statistics_export_document(service).error()),
            "statistics are already in use by another process");
  EXPECT_EQ(read_file(folder / kSlotAFile) + read_file(folder / kSlotBFile), before);

  holder.close_input();
  EXPECT_TRUE(WIFEXITED(holder.wait()));
  // The failed openings were not kept: the next command opens normally.
  auto snapshot = statistics_export_document(service);
  ASSERT_TRUE(snapshot) << statistics_error_message(snapshot.error());
  EXPECT_EQ(snapshot->lifetime.authored_words, 1u);
  ASSERT_TRUE(statistics_record_activity(service, {"aaaaaaaa-0000-4000-8000-000000000002", 1, 2, 0}));
}

// The writer's syscalls of one commit, in order: openat(write.tmp) write fsync renameat
// fsync(folder). A tracer kills it on entering one of them during its third commit.
struct KillPoint {
  const char* step;
  const char* syscall;
  int nth_of_syscall;  // 0: the third openat of write.tmp, found by a dry run
  std::uint64_t commits_that_survive;
};

class KilledMidCommit : public ::testing::TestWithParam<KillPoint> {};

// How many openat calls the writer makes up to its third write.tmp creation, on a copy of the
// prepared folder (the count depends only on which files exist).
int openat_calls_until_third_commit(const fs::path& folder, const fs::path& scratch) {
  fs::path copy = scratch / "dry-run";
  fs::copy(folder, copy, fs::copy_options::recursive);
  fs::path trace = scratch / "dry-run.trace";
  std::string command = "strace -qq -e trace=openat -o " + trace.string() + " " + statistics_writer_path() +
                        " record " + copy.string() + " 3 >/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(trace);
  std::string line;
  int calls = 0, creations = 0;
  while (std::getline(in, line)) {
    if (line.find("openat(") == std::string::npos) continue;
    ++calls;
    if (line.find("\"write.tmp\"") != std::string::npos && ++creations == 3) return calls;
  }
  return -1;
}

TEST_P(KilledMidCommit, TheStoreOpensWithTheLastConfirmedCommitOrTheOneInFlight) {
  if (!strace_can_trace()) GTEST_SKIP() << "strace cannot trace processes here (ptrace refused)";
  const KillPoint& point = GetParam();
  ScratchFolder scratch;
  fs::path folder = scratch / "statistics";
  ASSERT_TRUE(prepare_crash_store(folder));
  const std::uint64_t start = reopen(folder)->words;

  int nth = point.nth_of_syscall;
  if (nth == 0) nth = openat_calls_until_third_commit(folder, scratch.path());
  ASSERT_GT(nth, 0);
  std::string inject = std::string(point.syscall) + ":signal=KILL:when=" + std::to_string(nth);
  WriterProcess writer({"strace", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + point.syscall, "-e",
                        "inject=" + inject, statistics_writer_path(), "record", folder.string(), "10"});
  ASSERT_TRUE(writer.started());
  std::vector<std::string> lines = writer.drain();
  writer.wait();
  ASSERT_EQ(last_confirmed(lines), start + 2) << "the writer was not killed in its third commit";

  auto after = reopen(folder);
  ASSERT_TRUE(after) << statistics_error_message(after.error());
  EXPECT_EQ(after->words, start + point.commits_that_survive) << point.step;
  EXPECT_FALSE(after->temporary_left) << point.step;
  // And the store goes on working after the crash.
  StatisticsService service{folder};
  auto snapshot = statistics_export_document(service);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(statistics_record_activity(service, {"bbbbbbbb-0000-4000-8000-000000000001", 1, 2,
                                                   snapshot->tracking_epoch}));
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, KilledMidCommit,
    ::testing::Values(KillPoint{"create temporary state", "openat", 0, 2},
                      KillPoint{"write temporary state", "write", 3, 2},
                      KillPoint{"flush temporary state", "fsync", 5, 2},
                      KillPoint{"commit statistics generation", "renameat", 3, 2},
                      KillPoint{"flush statistics directory", "fsync", 6, 3}),
    [](const auto& info) {
      std::string name = info.param.step;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

// A killed process loses nothing that it wrote, but a machine that loses power loses what was
// not flushed: a backup renamed before its bytes reached the disk can come back empty under its
// final name. What the writer asks of the kernel, in order, is the one thing that tells.
TEST(BackupFlush, TheBackupsBytesReachTheDiskBeforeItsNameAndTheNameBeforeTheAnswer) {
  if (!strace_can_trace()) GTEST_SKIP() << "strace cannot trace processes here (ptrace refused)";
  ScratchFolder scratch;
  fs::path folder = scratch / "statistics";
  ASSERT_TRUE(prepare_crash_store(folder));
  fs::path target = scratch / "backups";
  fs::create_directory(target);
  target = fs::canonical(target);
  fs::path trace = scratch / "backup.trace";
  WriterProcess writer({"strace", "-qq", "-y", "-o", trace.string(), "-e",
                        "trace=openat,write,fsync,fdatasync,sync_file_range,renameat,renameat2",
                        statistics_writer_path(), "backup", folder.string(), target.string()});
  ASSERT_TRUE(writer.started());
  std::vector<std::string> lines = writer.drain();
  writer.wait();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0].starts_with(target.string() + "/sorvane-statistics-")) << lines[0];

  std::vector<std::string> calls;
  {
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
  }
  auto is_flush = [](const std::string& call) {
    return call.starts_with("fsync(") || call.starts_with("fdatasync(");
  };
  const std::string final_name = lines[0].substr(target.string().size() + 1);
  std::size_t rename = calls.size();
  std::string temporary;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    if (!call.starts_with("renameat") || call.find("\"" + final_name + "\"") == std::string::npos) continue;
    auto open_quote = call.find("\".sorvane-");
    ASSERT_NE(open_quote, std::string::npos) << call;
    temporary = call.substr(open_quote + 1, call.find('"', open_quote + 1) - open_quote - 1);
    rename = i;
    break;
  }
  ASSERT_LT(rename, calls.size()) << "no rename to " << final_name;
  const std::string temporary_fd = "<" + (target / temporary).string() + ">";
  std::size_t last_write = calls.size();
  for (std::size_t i = 0; i < rename; ++i) {
    if (calls[i].starts_with("write(") && calls[i].find(temporary_fd) != std::string::npos) last_write = i;
  }
  ASSERT_LT(last_write, rename) << "the backup's bytes were not written through " << temporary_fd;
  bool file_flushed = false;
  for (std::size_t i = last_write + 1; i < rename; ++i) {
    if (is_flush(calls[i]) && calls[i].find(temporary_fd) != std::string::npos) file_flushed = true;
  }
  EXPECT_TRUE(file_flushed) << "the backup was renamed before it was flushed";
  bool folder_flushed = false;
  for (std::size_t i = rename + 1; i < calls.size(); ++i) {
    if (is_flush(calls[i]) && calls[i].find("<" + target.string() + ">") != std::string::npos) folder_flushed = true;
  }
  EXPECT_TRUE(folder_flushed) << "the backup folder was not flushed after the rename";
}

TEST(StatisticsRandomKills, EveryKillLeavesTheLastConfirmedCommit) {
  ScratchFolder scratch;
  fs::path folder = scratch / "statistics";
  ASSERT_TRUE(prepare_crash_store(folder));
  auto failure = run_random_kills(folder, 25, 20261214);
  EXPECT_FALSE(failure) << *failure;
}

// A disk that fills up mid-commit, made by a file-size limit (no privilege needed): the commit
// fails part-way through writing its state.
TEST(FullDisk, ACommitThatDoesNotFitChangesNothingAndTheNextOneWorks) {
  ScratchFolder scratch;
  fs::path folder = scratch / "statistics";
  StatisticsService service{folder};
  ASSERT_TRUE(statistics_change_preferences(service, {true, false}));
  for (int i = 0; i < 3; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "cccccccc-0000-4000-8000-%012d", i);
    ASSERT_TRUE(statistics_record_activity(service, {id, 10, 20, 0}));
  }
  const std::string a = read_file(folder / kSlotAFile), b = read_file(folder / kSlotBFile);
  const StatisticsSnapshot before = *statistics_export_document(service);
  ASSERT_GT(a.size(), 64u);
  {
    sorvane::testing::FileSizeLimit full_disk(64);
    auto full = statistics_record_activity(service, {"dddddddd-0000-4000-8000-000000000001", 10, 20, 0});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().code, StatisticsErrorCode::Io);
    EXPECT_EQ(full.error().message, "File too large") << full.error().operation;
  }
  EXPECT_EQ(read_file(folder / kSlotAFile), a);
  EXPECT_EQ(read_file(folder / kSlotBFile), b);
  EXPECT_FALSE(fs::exists(folder / kTemporaryFile));
  EXPECT_EQ(*statistics_export_document(service), before);

  auto retried = statistics_record_activity(service, {"dddddddd-0000-4000-8000-000000000001", 10, 20, 0});
  ASSERT_TRUE(retried) << statistics_error_message(retried.error());
  EXPECT_EQ(retried->lifetime.authored_words, 40u);
}

}  // namespace
}  // namespace sorvane::statistics
