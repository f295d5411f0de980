#include "statistics/day_window.h"
#include "statistics/export_document.h"

#include <gtest/gtest.h>

#include "statistics/state_fixtures.h"

namespace sorvane::statistics {
namespace {

using testing::date;
using testing::sample_state;

TEST(DayWindow, ARecordWithoutActivityStaysAsItIs) {
  PersistedState s = fresh_statistics_state();
  ASSERT_TRUE(advance_statistics_day(s, date(2026, 5, 10)));
  EXPECT_EQ(s, fresh_statistics_state());
  StatisticsSnapshot snap = build_statistics_snapshot(s, date(2026, 5, 10));
  EXPECT_EQ(snap.today, DailyStatistics{});
  ASSERT_EQ(snap.achievements.size(), 100u);
  for (const auto& a : snap.achievements) EXPECT_FALSE(a.unlocked_on) << a.id;
}

TEST(DayWindow, AFirstDayEntrySetsTheLatestDay) {
  PersistedState s = fresh_statistics_state();
  s.days["2026-05-10"] = {1, 1, false};
  ASSERT_TRUE(advance_statistics_day(s, date(2026, 5, 10)));
  EXPECT_EQ(s.latest_observed_day, "2026-05-10");
}

struct MoveCase {
  const char* what;
  CalendarDate today;
  std::string latest_after;
  std::vector<std::string> kept;
  bool today_in_window;
};

TEST(DayWindow, MovesForwardWithTheCalendarAndNeverBack) {
  const MoveCase cases[] = {
      {"same day", date(2026, 5, 10), "2026-05-10", {"2026-02-10", "2026-05-10"}, true},
      {"clock moved back three days", date(2026, 5, 7), "2026-05-10", {"2026-02-10", "2026-05-10"}, true},
      {"clock 89 days back", date(2026, 2, 10), "2026-05-10", {"2026-02-10", "2026-05-10"}, true},
      {"clock 90 days back", date(2026, 2, 9), "2026-05-10", {"2026-02-10", "2026-05-10"}, false},
      {"one day on drops the oldest", date(2026, 5, 11), "2026-05-11", {"2026-05-10"}, true},
      {"90 days on drops the last", date(2026, 8, 8), "2026-08-08", {}, true},
      {"89 days on keeps it", date(2026, 8, 7), "2026-08-07", {"2026-05-10"}, true},
  };
  for (const auto& c : cases) {
    PersistedState s = fresh_statistics_state();
    s.latest_observed_day = "2026-05-10";
    s.days["2026-02-10"] = {1, 1, false};
    s.days["2026-05-10"] = {1, 1, false};
    auto in_window = today_in_day_window(s, c.today);
    ASSERT_TRUE(in_window);
    EXPECT_EQ(*in_window, c.today_in_window) << c.what;
    ASSERT_TRUE(advance_statistics_day(s, c.today));
    EXPECT_EQ(s.latest_observed_day, c.latest_after) << c.what;
    std::vector<std::string> kept;
    for (const auto& [key, day] : s.days) kept.push_back(key);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

TEST(DayWindow, ABrokenLatestDayChangesNothing) {
  PersistedState s = sample_state();
  s.latest_observed_day = "2026-5-10";
  PersistedState before = s;
  auto advanced = advance_statistics_day(s, date(2026, 6, 1));
  ASSERT_FALSE(advanced);
  EXPECT_EQ(advanced.error().code, StatisticsErrorCode::CorruptState);
  EXPECT_EQ(s, before);
  EXPECT_FALSE(today_in_day_window(s, date(2026, 6, 1)));
}

TEST(WindowBests, KeepTheirValuesWhenTheDaysLeave) {
  PersistedState s = fresh_statistics_state();
  s.latest_observed_day = "2026-01-10";
  for (unsigned d = 1; d <= 10; ++d) s.days[statistics_day_key(date(2026, 1, d))] = {25, 25, true};
  ASSERT_TRUE(update_window_bests(s));
  auto& bests = s.lifetime.max_qualifying_days_in_window;
  EXPECT_EQ(bests["5"], 5u);
  EXPECT_EQ(bests["8"], 8u);
  EXPECT_EQ(bests["14"], 10u);
  ASSERT_TRUE(advance_statistics_day(s, date(2026, 9, 1)));
  EXPECT_TRUE(s.days.empty());
  ASSERT_TRUE(update_window_bests(s));
  EXPECT_EQ(bests["5"], 5u);
  EXPECT_EQ(bests["90"], 10u);
  s.lifetime.max_qualifying_days_in_window.erase("21");
  EXPECT_FALSE(update_window_bests(s));
}

TEST(Unlocks, DateNewlyReachedTrophiesAndKeepOldOnes) {
  PersistedState s = fresh_statistics_state();
  s.lifetime.authored_words = 1;
  s.lifetime.authored_graphemes = 1;
  unlock_reached_trophies(s, "2026-05-10");
  EXPECT_EQ(s.unlocked, (std::map<std::string, std::string>{{"character.first_mark", "2026-05-10"},
                                                            {"write.first_spark", "2026-05-10"}}));
  s.lifetime.authored_words = 2500;
  s.lifetime.authored_graphemes = 2500;
  unlock_reached_trophies(s, "2026-05-11");
  EXPECT_EQ(s.unlocked["write.first_spark"], "2026-05-10");
  EXPECT_EQ(s.unlocked["volume.two_thousand_five_hundred"], "2026-05-11");
  EXPECT_FALSE(s.unlocked.contains("volume.five_thousand"));
}

TEST(Snapshot, ShowsTodayProgressCappedAtTargetsAndUnlockDates) {
  PersistedState s = sample_state();
  StatisticsSnapshot snap = build_statistics_snapshot(s, date(2026, 5, 9));
  EXPECT_EQ(snap.today, (DailyStatistics{10, 60, false}));
  EXPECT_EQ(snap.tracking_epoch, 3u);
  EXPECT_EQ(snap.recent_days, s.days);
  ASSERT_EQ(snap.achievements.size(), 100u);
  EXPECT_EQ(snap.achievements[0], (AchievementProgress{"write.first_spark", 1, 1, "2026-05-01"}));
  EXPECT_EQ(snap.achievements[5], (AchievementProgress{"volume.five_thousand", 2600, 5000, std::nullopt}));
  for (std::size_t i = 0; i < snap.achievements.size(); ++i) {
    EXPECT_EQ(snap.achievements[i].id, trophies::trophy_catalog()[i].id);
  }
  EXPECT_EQ(build_statistics_snapshot(s, date(2026, 5, 11)).today, DailyStatistics{});
}

TEST(Snapshot, WritesItsKeysInTheFixedOrder) {
  PersistedState s = fresh_statistics_state();
  std::string json = dump_json(to_json(build_statistics_snapshot(s, date(2026, 5, 9))));
  EXPECT_TRUE(json.starts_with(
      R"({"schemaVersion":2,"trackingEpoch":0,"hasBeenEnabled":false,"preferences":{"enabled":false,"notificationsEnabled":false},"today":{"authoredWords":0,"authoredGraphemes":0,"qualified":false},"lifetime":{"authoredWords":0,)"))
      << json;
  EXPECT_NE(json.find(R"("recentDays":{},"achievements":[{"id":"write.first_spark","current":0,"target":1,"unlockedOn":null},)"),
            std::string::npos);
}

}  // namespace
}  // namespace sorvane::statistics
