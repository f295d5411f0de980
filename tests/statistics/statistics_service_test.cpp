#include "statistics/statistics_service.h"

#include <gtest/gtest.h>

#include "statistics/store_support.h"

namespace sorvane::statistics {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using C = StatisticsErrorCode;
namespace fs = std::filesystem;

constexpr const char* kId1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kId2 = "22222222-2222-4222-8222-222222222222";

std::string nth_id(int n) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", n);
  return id;
}

struct ServiceTest : ::testing::Test {
  ScratchFolder scratch;
  fs::path folder = scratch / "statistics";
  std::shared_ptr<ClockReadings> clock = std::make_shared<ClockReadings>();
  std::shared_ptr<FaultPlan> faults = std::make_shared<FaultPlan>();
  StatisticsService service{folder, test_options(clock, faults)};
  int next_batch = 100;

  void SetUp() override { ASSERT_TRUE(statistics_change_preferences(service, {true, false})); }

  Result<StatisticsSnapshot, StatisticsError> record(std::uint64_t words, std::uint64_t graphemes,
                                                     std::string id = "") {
    if (id.empty()) id = nth_id(next_batch++);
    auto current = statistics_export_document(service);
    std::uint64_t epoch = current ? current->tracking_epoch : 0;
    return statistics_record_activity(service, {id, words, graphemes, epoch});
  }
  StatisticsSnapshot snapshot() {
    auto s = statistics_export_document(service);
    EXPECT_TRUE(s);
    return s ? *s : StatisticsSnapshot{};
  }
  std::uint64_t stored_generation() {
    auto opened = open_statistics_service(service);
    auto guard = lock_statistics_service(*opened->store);
    return (*guard)->state->generation;
  }
};

TEST_F(ServiceTest, BatchesAreCheckedBeforeAnythingIsCounted) {
  struct Case {
    std::uint64_t words, graphemes;
    std::string id;
    std::optional<C> error;
  };
  const Case cases[] = {
      {3, 2, kId1, C::ImpossibleActivityDelta},
      {0, 0, kId1, C::EmptyBatch},
      {5001, 6000, kId1, C::BatchLimitExceeded},
      {10, 50001, kId1, C::BatchLimitExceeded},
      {0, 0, "not a uuid", C::EmptyBatch},
      {1, 1, "not a uuid", C::InvalidBatchId},
      {1, 1, "1111111-1111-4111-8111-1111111111111", C::InvalidBatchId},
      {1, 1, "{11111111-1111-4111-8111-11111111111}", C::InvalidBatchId},
      {1, 1, "urn:uuid:11111111111141118111111111111111", C::InvalidBatchId},
      {1, 1, "urn:uuid:{11111111-1111-4111-8111-111111111111}", C::InvalidBatchId},
      {1, 1, "URN:UUID:11111111-1111-4111-8111-111111111111", C::InvalidBatchId},
      {5000, 50000, kId1, std::nullopt},
      {1, 1, "22222222222242228222222222222222", std::nullopt},
      {1, 1, "{33333333-3333-4333-8333-333333333333}", std::nullopt},
      {1, 1, "urn:uuid:44444444-4444-4444-8444-44444444AAAA", std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = record(c.words, c.graphemes, c.id);
    if (c.error) {
      ASSERT_FALSE(answer) << c.id;
      EXPECT_EQ(answer.error().code, *c.error) << c.id;
    } else {
      EXPECT_TRUE(answer) << c.id << ": " << statistics_error_message(answer.error());
    }
  }
  EXPECT_EQ(snapshot().lifetime.authored_words, 5003u);
  auto opened = open_statistics_service(service);
  auto guard = lock_statistics_service(*opened->store);
  EXPECT_EQ((*guard)->state->recent_batch_ids.back(), "44444444-4444-4444-8444-44444444aaaa");
}

TEST_F(ServiceTest, ARepeatedBatchIdInAnyCaseCountsOnce) {
  ASSERT_TRUE(record(10, 20, kId1));
  std::uint64_t generation = stored_generation();
  std::string upper = kId1;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  auto again = record(10, 20, upper);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->lifetime.authored_words, 10u);
  EXPECT_EQ(stored_generation(), generation);
}

TEST_F(ServiceTest, SessionsEndAfterThirtyMinutesOfSilence) {
  ASSERT_TRUE(record(1, 1));
  clock->elapsed += 1799900ms;
  ASSERT_TRUE(record(1, 1));
  EXPECT_EQ(snapshot().lifetime.total_sessions, 1u);
  clock->elapsed += 1800s;
  ASSERT_TRUE(record(1, 1));
  EXPECT_EQ(snapshot().lifetime.total_sessions, 2u);
  // A monotonic reading that went back continues the session.
  clock->elapsed -= 1h;
  ASSERT_TRUE(record(1, 1));
  EXPECT_EQ(snapshot().lifetime.total_sessions, 2u);
}

TEST_F(ServiceTest, ASessionQualifiesOnceAcrossBatches) {
  ASSERT_TRUE(record(20, 100));
  EXPECT_EQ(snapshot().lifetime.qualifying_sessions, 0u);
  ASSERT_TRUE(record(5, 10));
  ASSERT_TRUE(record(5, 10));
  auto s = snapshot();
  EXPECT_EQ(s.lifetime.qualifying_sessions, 1u);
  EXPECT_EQ(s.lifetime.max_session_words, 30u);
  EXPECT_EQ(s.lifetime.max_session_graphemes, 120u);
}

TEST_F(ServiceTest, ADayQualifiesOnceAndRaisesItsBests) {
  ASSERT_TRUE(record(10, 149));
  EXPECT_FALSE(snapshot().today.qualified);
  ASSERT_TRUE(record(0, 1));
  ASSERT_TRUE(record(10, 20));
  auto s = snapshot();
  EXPECT_EQ(s.today, (DailyStatistics{20, 170, true}));
  EXPECT_EQ(s.lifetime.qualifying_days, 1u);
  EXPECT_EQ(s.lifetime.max_day_graphemes, 170u);
  EXPECT_EQ(s.lifetime.max_qualifying_days_in_window.at("5"), 1u);
  clock->day = date(2026, 5, 11);
  ASSERT_TRUE(record(25, 25));
  s = snapshot();
  EXPECT_EQ(s.lifetime.qualifying_days, 2u);
  EXPECT_EQ(s.lifetime.max_qualifying_days_in_window.at("5"), 2u);
  EXPECT_EQ(s.recent_days.size(), 2u);
  EXPECT_EQ(s.achievements[0].unlocked_on, "2026-05-10");
}

TEST_F(ServiceTest, WithTrackingOffNothingIsCountedOrWarned) {
  ASSERT_TRUE(statistics_change_preferences(service, {false, false}));
  auto answer = record(10, 20);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, C::TrackingDisabled);
  PublishedArticleCount count = record_published_article(service);
  EXPECT_FALSE(count.statistics_recorded);
  EXPECT_FALSE(count.statistics_warning);
  EXPECT_EQ(snapshot().lifetime.medium_articles_pushed, 0u);
}

TEST_F(ServiceTest, APublishedArticleIsCountedWhenTrackingIsOn) {
  PublishedArticleCount count = record_published_article(service);
  EXPECT_TRUE(count.statistics_recorded);
  EXPECT_FALSE(count.statistics_warning);
  EXPECT_EQ(snapshot().lifetime.medium_articles_pushed, 1u);
}

TEST_F(ServiceTest, AnUnconfirmedArticleCountIsRecordedWithAWarning) {
  faults->fail(storage_op::kFlushDirectory, EIO);
  PublishedArticleCount count = record_published_article(service);
  EXPECT_TRUE(count.statistics_recorded);
  EXPECT_EQ(count.statistics_warning,
            "Article created and counted, but crash durability could not be verified: statistics storage failed "
            "during flush statistics directory: Input/output error");
}

TEST_F(ServiceTest, AFailedArticleCountIsNotRecordedAndWarns) {
  faults->fail(storage_op::kWriteTemporary, ENOSPC);
  PublishedArticleCount count = record_published_article(service);
  EXPECT_FALSE(count.statistics_recorded);
  EXPECT_EQ(count.statistics_warning,
            "Article created, but its statistics count could not be saved: statistics storage failed during "
            "write temporary state: No space left on device");
  faults->clear();
  EXPECT_EQ(snapshot().lifetime.medium_articles_pushed, 0u);
}

TEST_F(ServiceTest, AResetStartsANewEpochAndRefusesOldBatches) {
  ASSERT_TRUE(statistics_change_preferences(service, {true, true}));
  ASSERT_TRUE(record(30, 200));
  std::uint64_t old_epoch = snapshot().tracking_epoch;
  auto reset = statistics_reset_state(service);
  ASSERT_TRUE(reset);
  EXPECT_FALSE(reset->preferences.enabled);
  EXPECT_FALSE(reset->preferences.notifications_enabled);
  EXPECT_FALSE(reset->has_been_enabled);
  EXPECT_EQ(reset->lifetime, fresh_statistics_state().lifetime);
  EXPECT_NE(reset->tracking_epoch, old_epoch);
  ASSERT_TRUE(statistics_change_preferences(service, {true, false}));
  auto stale = statistics_record_activity(service, {kId2, 1, 1, old_epoch});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), StatisticsError::stale_tracking_epoch(reset->tracking_epoch, old_epoch));
  // The reset ended the session: the next batch begins a new one.
  ASSERT_TRUE(record(1, 1));
  EXPECT_EQ(snapshot().lifetime.total_sessions, 1u);
}

TEST_F(ServiceTest, UnchangedPreferencesWriteNothingAndEnablingIsRemembered) {
  std::uint64_t generation = stored_generation();
  ASSERT_TRUE(statistics_change_preferences(service, {true, false}));
  EXPECT_EQ(stored_generation(), generation);
  auto off = statistics_change_preferences(service, {false, true});
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->has_been_enabled);
  EXPECT_EQ(stored_generation(), generation + 1);
}

TEST_F(ServiceTest, TurningTrackingOffEndsTheSession) {
  ASSERT_TRUE(record(1, 1));
  ASSERT_TRUE(statistics_change_preferences(service, {false, false}));
  ASSERT_TRUE(statistics_change_preferences(service, {true, false}));
  ASSERT_TRUE(record(1, 1));
  EXPECT_EQ(snapshot().lifetime.total_sessions, 2u);
}

TEST_F(ServiceTest, AClockFarBackCountsLifetimeAndSessionButNoDay) {
  ASSERT_TRUE(record(5, 5));
  clock->day = date(2026, 1, 30);  // 100 days before the latest observed day
  auto answer = record(7, 7);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->lifetime.authored_words, 12u);
  EXPECT_EQ(answer->recent_days.size(), 1u);
  EXPECT_EQ(answer->recent_days.at("2026-05-10").authored_words, 5u);
  EXPECT_EQ(answer->today, DailyStatistics{});
}

TEST_F(ServiceTest, TheCurrentSnapshotWritesOnlyWhenTheDayMoves) {
  ASSERT_TRUE(record(5, 5));
  std::uint64_t generation = stored_generation();
  snapshot();
  EXPECT_EQ(stored_generation(), generation);
  clock->day = date(2026, 5, 12);
  EXPECT_EQ(snapshot().today, DailyStatistics{});
  EXPECT_EQ(stored_generation(), generation + 1);
  snapshot();
  EXPECT_EQ(stored_generation(), generation + 1);
}

TEST_F(ServiceTest, AFailedCommitLeavesTheSessionAndTheCountsAlone) {
  ASSERT_TRUE(record(5, 5));
  clock->elapsed += 10s;
  faults->fail(storage_op::kCommitGeneration, EIO);
  ASSERT_FALSE(record(100, 100));
  faults->clear();
  clock->elapsed += 1000s;
  ASSERT_TRUE(record(1, 1));
  auto s = snapshot();
  EXPECT_EQ(s.lifetime.authored_words, 6u);
  EXPECT_EQ(s.lifetime.total_sessions, 1u);
  // The session holds the two counted batches, not the failed one.
  EXPECT_EQ(s.lifetime.max_session_words, 6u);
}

TEST_F(ServiceTest, ABatchThatWouldPassTheSafeMaximumChangesNothing) {
  // A stored record whose lifetime words stand 10 below the maximum.
  PersistedState s = fresh_statistics_state();
  s.generation = 3;
  s.has_been_enabled = true;
  s.preferences.enabled = true;
  s.lifetime.authored_words = kSafeMax - 10;
  s.lifetime.authored_graphemes = kSafeMax - 10;
  ScratchFolder other;
  fs::create_directories(other / "statistics");
  write_file(other / "statistics/state-a.json", encode_persisted_state(s));
  StatisticsService full(other / "statistics", test_options(clock));
  auto answer = statistics_record_activity(full, {kId1, 20, 20, 0});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, C::ArithmeticOverflow);
  EXPECT_EQ(read_file(other / "statistics/state-a.json"), encode_persisted_state(s));
  EXPECT_FALSE(fs::exists(other / "statistics/state-b.json"));
}

TEST_F(ServiceTest, RecentBatchIdsKeepTheLast256) {
  for (int i = 0; i < 260; ++i) {
    ASSERT_TRUE(statistics_record_activity(service, {nth_id(i), 1, 1, 0}));
  }
  auto opened = open_statistics_service(service);
  auto guard = lock_statistics_service(*opened->store);
  const auto& ids = (*guard)->state->recent_batch_ids;
  ASSERT_EQ(ids.size(), 256u);
  EXPECT_EQ(ids.front(), nth_id(4));
  EXPECT_EQ(ids.back(), nth_id(259));
}

TEST(StatisticsServiceErrors, AServiceWithoutAFolderAnswersItsErrorEverywhere) {
  StatisticsService service(StatisticsError::io(kResolveDataDirOperation, "unknown path"));
  auto expected = StatisticsError::io("resolve application-local data directory", "unknown path");
  EXPECT_EQ(statistics_export_document(service).error(), expected);
  EXPECT_EQ(statistics_reset_state(service).error(), expected);
  EXPECT_EQ(statistics_record_activity(service, {kId1, 1, 1, 0}).error(), expected);
  EXPECT_EQ(statistics_change_preferences(service, {true, true}).error(), expected);
  EXPECT_EQ(record_published_article(service).statistics_warning,
            "Article created, but its statistics count could not be saved: statistics storage failed during "
            "resolve application-local data directory: unknown path");
  EXPECT_EQ(statistics_error_message(expected),
            "statistics storage failed during resolve application-local data directory: unknown path");
}

TEST(StatisticsServiceErrors, APoisonedServiceLockIsRefused) {
  ScratchFolder scratch;
  StatisticsService service(scratch / "statistics");
  service.store_slot().lock().guard.poison();
  EXPECT_EQ(statistics_export_document(service).error().code, C::Poisoned);
  EXPECT_EQ(statistics_reset_state(service).error().code, C::Poisoned);
}

TEST(StatisticsServiceErrors, AFailedOpeningIsTriedAgainByTheNextCommand) {
  ScratchFolder scratch;
  auto faults = std::make_shared<FaultPlan>();
  StatisticsService service(scratch / "statistics", test_options(std::make_shared<ClockReadings>(), faults));
  faults->fail(storage_op::kOpenLock, EACCES);
  EXPECT_EQ(statistics_export_document(service).error(), StatisticsError::io("open statistics lock", "Permission denied"));
  faults->clear();
  EXPECT_TRUE(statistics_export_document(service));
}

TEST(RequestReaders, AreStrict) {
  EXPECT_TRUE(read_record_activity_request(
      Json{{"batchId", kId1}, {"authoredWords", 1}, {"authoredGraphemes", 2}, {"trackingEpoch", 0}}));
  const Json bad[] = {
      Json{{"batchId", kId1}, {"authoredWords", 1}, {"authoredGraphemes", 2}},
      Json{{"batchId", kId1}, {"authoredWords", 1}, {"authoredGraphemes", 2}, {"trackingEpoch", 0}, {"x", 1}},
      Json{{"batchId", kId1}, {"authoredWords", -1}, {"authoredGraphemes", 2}, {"trackingEpoch", 0}},
      Json{{"batchId", kId1}, {"authoredWords", 1.5}, {"authoredGraphemes", 2}, {"trackingEpoch", 0}},
      Json{{"batchId", 7}, {"authoredWords", 1}, {"authoredGraphemes", 2}, {"trackingEpoch", 0}},
      Json{{"batchId", kId1}, {"authoredWords", "1"}, {"authoredGraphemes", 2}, {"trackingEpoch", 0}},
  };
  for (const auto& json : bad) EXPECT_FALSE(read_record_activity_request(json)) << json.dump();
  EXPECT_EQ(read_record_activity_request(Json{{"batchId", kId1}, {"authoredWords", 1}, {"authoredGraphemes", 2}})
                .error(),
            "missing field `trackingEpoch`");
  EXPECT_TRUE(read_statistics_preferences(Json{{"enabled", true}, {"notificationsEnabled", false}}));
  EXPECT_FALSE(read_statistics_preferences(Json{{"enabled", 1}, {"notificationsEnabled", false}}));
  EXPECT_FALSE(read_statistics_preferences(Json{{"enabled", true}}));
}

}  // namespace
}  // namespace sorvane::statistics
