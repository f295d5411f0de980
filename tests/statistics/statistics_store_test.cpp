#include "statistics/statistics_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "statistics/store_support.h"

namespace sorvane::statistics {
namespace {

using namespace testing;
using C = StatisticsErrorCode;
namespace fs = std::filesystem;

struct StoreTest : ::testing::Test {
  ScratchFolder scratch;
  fs::path folder = scratch / "data/statistics";
  std::shared_ptr<ClockReadings> clock = std::make_shared<ClockReadings>();
  std::shared_ptr<FaultPlan> faults = std::make_shared<FaultPlan>();

  std::unique_ptr<StatisticsStore> open() {
    auto store = open_statistics_store(folder, test_options(clock, faults));
    EXPECT_TRUE(store) << statistics_error_message(store.error());
    return store ? std::move(*store) : nullptr;
  }
  Result<std::unique_ptr<StatisticsStore>, StatisticsError> try_open() {
    return open_statistics_store(folder, test_options(clock, faults));
  }
  void put(const char* name, std::string_view bytes) {
    fs::create_directories(folder);
    write_file(folder / name, bytes);
  }
  // Commits the adopted record with one more word counted.
  Result<CommitOutcome, StatisticsError> commit_more(StatisticsStore& store) {
    auto guard = lock_statistics_service(store);
    EXPECT_TRUE(guard);
    auto record = loaded_statistics_state(**guard);
    if (!record) return record.failure();
    record->lifetime.authored_words += 1;
    record->lifetime.authored_graphemes += 1;
    return commit_statistics_state(store, **guard, *record, clock->day);
  }
  StoreState state_of(StatisticsStore& store) { return *store.state_lock().lock_ignoring_poison(); }
  std::uint64_t generation_in(const char* name) {
    auto decoded = decode_persisted_state(read_file(folder / name));
    EXPECT_TRUE(decoded.state) << name;
    return decoded.state ? decoded.state->generation : 0;
  }
};

TEST_F(StoreTest, AnEmptyFolderStartsFreshAndAlternatesSlots) {
  auto store = open();
  EXPECT_TRUE(fs::is_regular_file(folder / "lock"));
  EXPECT_FALSE(fs::exists(folder / "state-a.json"));
  EXPECT_EQ(state_of(*store).state, fresh_statistics_state());
  ASSERT_TRUE(commit_more(*store));
  EXPECT_EQ(generation_in("state-a.json"), 1u);
  EXPECT_FALSE(fs::exists(folder / "state-b.json"));
  ASSERT_TRUE(commit_more(*store));
  EXPECT_EQ(generation_in("state-b.json"), 2u);
  EXPECT_EQ(generation_in("state-a.json"), 1u);
  ASSERT_TRUE(commit_more(*store));
  EXPECT_EQ(generation_in("state-a.json"), 3u);
  EXPECT_FALSE(fs::exists(folder / "write.tmp"));
}

TEST_F(StoreTest, TheNewerGenerationIsAdoptedAndTheOtherSlotWrittenNext) {
  put("state-a.json", generation_bytes(5, 0, 50));
  put("state-b.json", generation_bytes(6, 0, 60));
  auto store = open();
  EXPECT_EQ(state_of(*store).active_slot, GenerationSlot::B);
  EXPECT_EQ(state_of(*store).state->lifetime.authored_words, 60u);
  ASSERT_TRUE(commit_more(*store));
  EXPECT_EQ(generation_in("state-a.json"), 7u);
}

TEST_F(StoreTest, EqualGenerationsMustHoldTheSameRecord) {
  put("state-a.json", generation_bytes(5, 0, 50));
  put("state-b.json", generation_bytes(5, 0, 50));
  EXPECT_EQ(state_of(*open()).active_slot, GenerationSlot::B);
}

TEST_F(StoreTest, EqualGenerationsWithDifferentRecordsFailUntilAReset) {
  put("state-a.json", generation_bytes(5, 0, 50));
  put("state-b.json", generation_bytes(5, 0, 51));
  auto store = open();
  auto guard = lock_statistics_service(*store);
  ASSERT_TRUE(guard);
  EXPECT_EQ(loaded_statistics_state(**guard).error().code, C::CorruptState);
  auto replaced = replace_statistics_state(*store, **guard, fresh_statistics_state(), StatisticsError::of(C::CorruptState));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->tracking_epoch, 1u);
  EXPECT_EQ(read_file(folder / "state-a.json"), read_file(folder / "state-b.json"));
  EXPECT_EQ(generation_in("state-a.json"), 6u);
  EXPECT_TRUE(loaded_statistics_state(**guard));
}

TEST_F(StoreTest, ANewerSchemaInEitherSlotBlocksTheStore) {
  put("state-a.json", generation_bytes(5));
  put("state-b.json", R"({"schemaVersion":3,"generation":9})");
  auto store = open();
  auto guard = lock_statistics_service(*store);
  EXPECT_EQ(loaded_statistics_state(**guard).error(), StatisticsError::future_schema(3, 2));
  // A reset still replaces both slots.
  ASSERT_TRUE(replace_statistics_state(*store, **guard, fresh_statistics_state(), StatisticsError::of(C::CorruptState)));
  EXPECT_TRUE(loaded_statistics_state(**guard));
  EXPECT_EQ(generation_in("state-b.json"), 6u);
}

TEST_F(StoreTest, AnUnreadableSlotBesideAMissingOneIsTheStoresError) {
  put("state-b.json", generation_bytes(5));
  faults->fail(storage_op::kOpenGeneration, EACCES);
  auto store = open();
  auto guard = lock_statistics_service(*store);
  EXPECT_EQ(loaded_statistics_state(**guard).error(),
            StatisticsError::io("open generation", "Permission denied"));
}

TEST_F(StoreTest, ADamagedSlotIsIgnoredWhileTheOtherLoads) {
  put("state-a.json", generation_bytes(5, 3));
  put("state-b.json", R"({"schemaVersion":2,"trackingEpoch":41,"days":"broken"})");
  auto store = open();
  auto guard = lock_statistics_service(*store);
  ASSERT_TRUE(loaded_statistics_state(**guard));
  EXPECT_EQ((*guard)->active_slot, GenerationSlot::A);
  // The damaged slot's epoch is never handed out again.
  auto replaced = replace_statistics_state(*store, **guard, fresh_statistics_state(), StatisticsError::of(C::CorruptState));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->tracking_epoch, 42u);
}

TEST_F(StoreTest, ASlotOfTheSizeLimitIsReadAndOneByteMoreIsCorrupt) {
  std::string bytes = generation_bytes(5);
  bytes.resize(kMaxGenerationBytes, ' ');
  put("state-a.json", bytes);
  EXPECT_TRUE(loaded_statistics_state(state_of(*open())));
}

TEST_F(StoreTest, ASlotOneBytePastTheLimitIsCorrupt) {
  std::string bytes = generation_bytes(5);
  bytes.resize(kMaxGenerationBytes + 1, ' ');
  put("state-a.json", bytes);
  EXPECT_EQ(loaded_statistics_state(state_of(*open())).error().code, C::CorruptState);
}

TEST_F(StoreTest, ALeftoverTemporaryFileIsRemovedAtOpening) {
  put("write.tmp", "half a generation");
  open();
  EXPECT_FALSE(fs::exists(folder / "write.tmp"));
}

TEST_F(StoreTest, UnsafeEntriesStopTheOpening) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a temporary file that is a folder", [&] { fs::create_directories(folder / "write.tmp"); }},
      {"a slot that is a link", [&] { fs::create_directories(folder); fs::create_symlink("/etc/hostname", folder / "state-a.json"); }},
      {"a lock that is a link", [&] { fs::create_directories(folder); fs::create_symlink("elsewhere", folder / "lock"); }},
      {"a lock that is a folder", [&] { fs::create_directories(folder / "lock"); }},
      {"statistics as a plain file", [&] { fs::create_directories(folder.parent_path()); write_file(folder, "x"); }},
      {"statistics as a link to a folder",
       [&] { fs::create_directories(scratch / "elsewhere"); fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(scratch / "elsewhere", folder); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(scratch / "data");
    fs::remove_all(scratch / "elsewhere");
    c.make();
    auto store = try_open();
    ASSERT_FALSE(store) << c.what;
    EXPECT_EQ(store.error().code, C::UnsafeStorageEntry) << c.what;
  }
}

TEST_F(StoreTest, AnExhaustedGenerationCounterIsResetToZeroInBothSlots) {
  put("state-a.json", generation_bytes(kSafeMax, 4));
  auto store = open();
  auto commit = commit_more(*store);
  ASSERT_FALSE(commit);
  EXPECT_EQ(commit.error().code, C::ArithmeticOverflow);
  auto guard = lock_statistics_service(*store);
  ASSERT_TRUE(replace_statistics_state(*store, **guard, fresh_statistics_state(), StatisticsError::of(C::CorruptState)));
  EXPECT_EQ(generation_in("state-a.json"), 0u);
  EXPECT_EQ(generation_in("state-b.json"), 0u);
  EXPECT_EQ((*guard)->state->tracking_epoch, 5u);
}

TEST_F(StoreTest, AnExhaustedEpochDrawsARandomOne) {
  put("state-a.json", generation_bytes(3, kSafeMax));
  auto store = open();
  auto guard = lock_statistics_service(*store);
  auto replaced = replace_statistics_state(*store, **guard, fresh_statistics_state(), StatisticsError::of(C::CorruptState));
  ASSERT_TRUE(replaced);
  EXPECT_GE(replaced->tracking_epoch, 1u);
  EXPECT_LT(replaced->tracking_epoch, kSafeMax);
}

TEST_F(StoreTest, AReplacementThatBreaksARuleAnswersTheFallback) {
  auto store = open();
  auto guard = lock_statistics_service(*store);
  PersistedState broken = fresh_statistics_state();
  broken.lifetime.authored_words = 5;  // more words than graphemes
  auto replaced = replace_statistics_state(*store, **guard, broken, StatisticsError::import_file_invalid("nope"));
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), StatisticsError::import_file_invalid("nope"));
  EXPECT_FALSE(fs::exists(folder / "state-a.json"));
}

TEST_F(StoreTest, AnUpgradedGenerationIsMarkedForRewrite) {
  std::string v1 = generation_bytes(2);
  v1.replace(v1.find("\"schemaVersion\":2"), 17, "\"schemaVersion\":1");
  v1.replace(v1.find("\"mediumArticlesPushed\":0,"), 25, "");
  put("state-a.json", v1);
  auto store = open();
  EXPECT_TRUE(state_of(*store).needs_rewrite);
  ASSERT_TRUE(commit_more(*store));
  EXPECT_FALSE(state_of(*store).needs_rewrite);
}

TEST_F(StoreTest, APoisonedStateLockIsRefused) {
  auto store = open();
  store->state_lock().lock().guard.poison();
  auto guard = lock_statistics_service(*store);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().code, C::Poisoned);
}

// ---- injected storage failures -------------------------------------------------------------

TEST_F(StoreTest, EveryOpeningStepReportsItsOperation) {
  const char* operations[] = {storage_op::kCreateDirectory,   storage_op::kInspectDirectory,
                              storage_op::kInspectEntry,      storage_op::kOpenLock,
                              storage_op::kInspectLock,       storage_op::kInspectOpenLock,
                              storage_op::kLockStore,         storage_op::kRemoveInterrupted};
  for (const char* operation : operations) {
    fs::remove_all(scratch / "data");
    faults->clear();
    faults->fail(operation, EIO);
    auto store = try_open();
    ASSERT_FALSE(store) << operation;
    EXPECT_EQ(store.error(), StatisticsError::io(operation, "Input/output error"));
    faults->clear();
    EXPECT_TRUE(try_open()) << "after " << operation;
  }
}

TEST_F(StoreTest, EveryReadingStepBecomesTheLoadError) {
  const char* operations[] = {storage_op::kInspectGeneration, storage_op::kOpenGeneration,
                              storage_op::kInspectOpenGeneration, storage_op::kReadGeneration};
  for (const char* operation : operations) {
    fs::remove_all(folder);
    put("state-a.json", generation_bytes(1));
    faults->clear();
    faults->fail(operation, EIO);
    auto store = open();
    EXPECT_EQ(loaded_statistics_state(state_of(*store)).error(), StatisticsError::io(operation, "Input/output error"));
  }
}

TEST_F(StoreTest, AFailedWriteStepLeavesTheStoreAsItWasAndTheNextCommitWorks) {
  const char* operations[] = {storage_op::kInspectEntry,    storage_op::kRemoveStale,
                              storage_op::kCreateTemporary, storage_op::kWriteTemporary,
                              storage_op::kFlushTemporary,  storage_op::kReplaceInactive,
                              storage_op::kCommitGeneration};
  for (const char* operation : operations) {
    fs::remove_all(folder);
    faults->clear();
    auto store = open();
    ASSERT_TRUE(commit_more(*store));
    ASSERT_TRUE(commit_more(*store));
    const std::string a = read_file(folder / "state-a.json"), b = read_file(folder / "state-b.json");
    const StoreState before = state_of(*store);
    faults->fail(operation, ENOSPC);
    auto commit = commit_more(*store);
    ASSERT_FALSE(commit) << operation;
    EXPECT_EQ(commit.error(), StatisticsError::io(operation, "No space left on device"));
    EXPECT_EQ(state_of(*store).state, before.state) << operation;
    EXPECT_EQ(state_of(*store).active_slot, before.active_slot) << operation;
    EXPECT_EQ(read_file(folder / "state-a.json"), a) << operation;
    EXPECT_EQ(read_file(folder / "state-b.json"), b) << operation;
    EXPECT_FALSE(fs::exists(folder / "write.tmp")) << operation;
    faults->clear();
    ASSERT_TRUE(commit_more(*store)) << operation;
    EXPECT_EQ(generation_in("state-a.json"), 3u) << operation;
  }
}

TEST_F(StoreTest, AFailedCleanUpLeavesATemporaryFileThatTheNextWriteRemoves) {
  auto store = open();
  faults->fail(storage_op::kWriteTemporary, EIO);
  faults->fail(storage_op::kCleanTemporary, EIO);
  EXPECT_EQ(commit_more(*store).error(), StatisticsError::io("write temporary state", "Input/output error"));
  EXPECT_TRUE(fs::exists(folder / "write.tmp"));
  faults->clear();
  ASSERT_TRUE(commit_more(*store));
  EXPECT_FALSE(fs::exists(folder / "write.tmp"));
}

TEST_F(StoreTest, AFailedFolderFlushKeepsTheCommitAndWarns) {
  auto store = open();
  faults->fail(storage_op::kFlushDirectory, EIO);
  auto commit = commit_more(*store);
  ASSERT_TRUE(commit);
  ASSERT_TRUE(commit->durability_warning);
  EXPECT_EQ(*commit->durability_warning, StatisticsError::io("flush statistics directory", "Input/output error"));
  EXPECT_EQ(generation_in("state-a.json"), 1u);
  EXPECT_EQ(state_of(*store).state->generation, 1u);
}

TEST_F(StoreTest, EveryCommitFlushesTheFileThenTheFolderAndNeverDeletesTheSlot) {
  auto store = open();
  ASSERT_TRUE(commit_more(*store));
  ASSERT_TRUE(commit_more(*store));
  ASSERT_TRUE(commit_more(*store));
  EXPECT_EQ(faults->times_seen(storage_op::kFlushTemporary), 3);
  EXPECT_EQ(faults->times_seen(storage_op::kFlushDirectory), 3);
  EXPECT_EQ(faults->times_seen(storage_op::kCommitGeneration), 3);
}

}  // namespace
}  // namespace sorvane::statistics
