#include "statistics/persisted_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "statistics/state_fixtures.h"

namespace sorvane::statistics {
namespace {

using testing::date;
using testing::sample_state;
using C = StatisticsErrorCode;

const char kFreshEncoding[] =
    R"({"schemaVersion":2,"generation":0,"trackingEpoch":0,"hasBeenEnabled":false,)"
    R"("preferences":{"enabled":false,"notificationsEnabled":false},)"
    R"("lifetime":{"authoredWords":0,"authoredGraphemes":0,"qualifyingSessions":0,"qualifyingDays":0,)"
    R"("totalSessions":0,"mediumArticlesPushed":0,"maxSessionWords":0,"maxSessionGraphemes":0,)"
    R"("maxDayWords":0,"maxDayGraphemes":0,"maxQualifyingDaysInWindow":)"
    R"({"10":0,"14":0,"21":0,"30":0,"45":0,"5":0,"60":0,"7":0,"8":0,"90":0}},)"
    R"("days":{},"unlocked":{},"latestObservedDay":null,"recentBatchIds":[]})";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(DayKey, AcceptsOnlyTheExactZeroPaddedForm) {
  EXPECT_EQ(statistics_day_key(date(2026, 3, 7)), "2026-03-07");
  EXPECT_TRUE(read_day_key("2026-03-07"));
  EXPECT_TRUE(read_day_key("2024-02-29"));
  for (const char* bad : {"2026-3-07", "2026-03-7", "2026-02-30", "2026-13-01", "2026-00-10", " 2026-03-07",
                          "2026-03-07 ", "2026/03/07", "+026-03-07", "", "20260307"}) {
    EXPECT_FALSE(read_day_key(bad)) << bad;
    auto parsed = parse_statistics_day_key(bad);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, C::CorruptState);
  }
  // Keys sort as their days do, across months and years.
  EXPECT_LT(statistics_day_key(date(2026, 3, 7)), statistics_day_key(date(2026, 12, 1)));
  EXPECT_LT(statistics_day_key(date(2026, 9, 30)), statistics_day_key(date(2026, 10, 1)));
  EXPECT_LT(statistics_day_key(date(2025, 12, 31)), statistics_day_key(date(2026, 1, 1)));
}

TEST(FreshState, EncodesByteExactAndPassesTheRules) {
  PersistedState fresh = fresh_statistics_state();
  EXPECT_EQ(encode_persisted_state(fresh), kFreshEncoding);
  EXPECT_TRUE(check_statistics_state(fresh));
  EXPECT_EQ(catalog_window_keys(), (std::vector<std::string>{"10", "14", "21", "30", "45", "5", "60", "7", "8", "90"}));
}

TEST(Encoding, RoundTripsAPopulatedRecord) {
  PersistedState s = sample_state();
  ASSERT_TRUE(check_statistics_state(s)) << statistics_error_message(check_statistics_state(s).error());
  std::string bytes = encode_persisted_state(s);
  EXPECT_EQ(bytes.find(' '), std::string::npos);
  auto decoded = decode_persisted_state(bytes);
  ASSERT_TRUE(decoded.state);
  EXPECT_FALSE(decoded.upgraded);
  EXPECT_EQ(decoded.observed_epoch, 3u);
  EXPECT_TRUE(persisted_state_equals(*decoded.state, s));
  EXPECT_EQ(encode_persisted_state(*decoded.state), bytes);
}

struct DecodeCase {
  const char* what;
  std::string bytes;
  std::optional<C> error;  // none: decodes
  std::uint64_t observed_epoch = 0;
};

TEST(Decoding, FollowsTheStepsInOrder) {
  const std::string fresh = kFreshEncoding;
  const std::string v1 = replaced(replaced(fresh, R"("schemaVersion":2)", R"("schemaVersion":1)"),
                                  R"("mediumArticlesPushed":0,)", "");
  const DecodeCase cases[] = {
      {"not JSON", "{\"schemaVersion\":2", C::CorruptState},
      {"trailing bytes", fresh + "x", C::CorruptState},
      {"an array", "[]", C::CorruptState},
      {"schema 1 is upgraded", v1, std::nullopt},
      {"schema 1 that already counts articles", replaced(fresh, R"("schemaVersion":2)", R"("schemaVersion":1)"),
       C::CorruptState},
      {"schema 1 whose lifetime is no object",
       R"({"schemaVersion":1,"lifetime":[],"trackingEpoch":4})", C::CorruptState, 4},
      {"schema 3 is refused before anything else", R"({"schemaVersion":3,"days":7})", C::FutureSchema},
      {"schema 0", replaced(fresh, R"("schemaVersion":2)", R"("schemaVersion":0)"), C::CorruptState},
      {"schema as text", replaced(fresh, R"("schemaVersion":2)", R"("schemaVersion":"2")"), C::CorruptState},
      {"schema with a fraction", replaced(fresh, R"("schemaVersion":2)", R"("schemaVersion":2.5)"),
       C::CorruptState},
      {"schema missing", replaced(fresh, R"("schemaVersion":2,)", ""), C::CorruptState},
      {"latestObservedDay absent counts as null", replaced(fresh, R"(,"latestObservedDay":null)", ""),
       std::nullopt},
      {"extra top-level key", replaced(fresh, R"("recentBatchIds":[])", R"("recentBatchIds":[],"x":1)"),
       C::CorruptState},
      {"extra preferences key",
       replaced(fresh, R"("notificationsEnabled":false)", R"("notificationsEnabled":false,"x":1)"),
       C::CorruptState},
      {"missing lifetime key", replaced(fresh, R"("totalSessions":0,)", ""), C::CorruptState},
      {"negative counter", replaced(fresh, R"("generation":0)", R"("generation":-1)"), C::CorruptState},
      {"counter with an exponent", replaced(fresh, R"("generation":0)", R"("generation":1e2)"), C::CorruptState},
      {"counter beyond 64 bits", replaced(fresh, R"("generation":0)", R"("generation":18446744073709551616)"),
       C::CorruptState},
      {"counter beyond the safe maximum", replaced(fresh, R"("generation":0)", R"("generation":9007199254740992)"),
       C::ArithmeticOverflow},
      {"flag as a number", replaced(fresh, R"("hasBeenEnabled":false)", R"("hasBeenEnabled":0)"), C::CorruptState},
      {"a repeated key counts with its last value",
       replaced(fresh, R"("generation":0)", R"("generation":"x","generation":0)"), std::nullopt},
      {"a damaged record still shows its epoch",
       replaced(replaced(fresh, R"("trackingEpoch":0)", R"("trackingEpoch":7)"), R"("days":{})",
                R"("days":{"2026-05-10":{"authoredWords":1}})"),
       C::CorruptState, 7},
      {"an epoch of 2^53 is not observed",
       replaced(fresh, R"("trackingEpoch":0)", R"("trackingEpoch":9007199254740992)"), C::ArithmeticOverflow, 0},
      {"an epoch of -1 is not observed", replaced(fresh, R"("trackingEpoch":0)", R"("trackingEpoch":-1)"),
       C::CorruptState, 0},
  };
  for (const auto& c : cases) {
    auto decoded = decode_persisted_state(c.bytes);
    EXPECT_EQ(decoded.observed_epoch, c.observed_epoch) << c.what;
    if (c.error) {
      ASSERT_FALSE(decoded.state) << c.what;
      EXPECT_EQ(decoded.state.error().code, *c.error) << c.what;
    } else {
      EXPECT_TRUE(decoded.state) << c.what;
    }
  }
}

TEST(Decoding, UpgradesSchemaOneWithNoArticlesCounted) {
  std::string v1 = replaced(replaced(kFreshEncoding, R"("schemaVersion":2)", R"("schemaVersion":1)"),
                            R"("mediumArticlesPushed":0,)", "");
  auto decoded = decode_persisted_state(v1);
  ASSERT_TRUE(decoded.state);
  EXPECT_TRUE(decoded.upgraded);
  EXPECT_EQ(decoded.state->schema_version, 2u);
  EXPECT_EQ(decoded.state->lifetime.medium_articles_pushed, 0u);
  EXPECT_EQ(encode_persisted_state(*decoded.state), kFreshEncoding);
}

TEST(Decoding, ReportsTheFutureSchemaFoundAndSupported) {
  auto decoded = decode_persisted_state(R"({"schemaVersion":3})");
  ASSERT_FALSE(decoded.state);
  EXPECT_EQ(decoded.state.error(), StatisticsError::future_schema(3, 2));
}

struct RuleCase {
  const char* what;
  std::function<void(PersistedState&)> change;
  std::optional<C> error;
};

TEST(ConsistencyRules, TheFirstBrokenRuleNamesTheError) {
  constexpr std::uint64_t kTooBig = kSafeMax + 1;
  const RuleCase cases[] = {
      {"the sample", [](PersistedState&) {}, std::nullopt},
      {"newer schema wins over overflow", [](PersistedState& s) { s.schema_version = 3; s.generation = kTooBig; },
       C::FutureSchema},
      {"older schema", [](PersistedState& s) { s.schema_version = 1; }, C::CorruptState},
      {"generation past the safe maximum", [](PersistedState& s) { s.generation = kTooBig; }, C::ArithmeticOverflow},
      {"generation at the safe maximum", [](PersistedState& s) { s.generation = kSafeMax; }, std::nullopt},
      {"overflow wins over a broken relation",
       [](PersistedState& s) { s.lifetime.medium_articles_pushed = kTooBig; s.lifetime.authored_words = 0; },
       C::ArithmeticOverflow},
      {"a lifetime counter of 2^53", [](PersistedState& s) { s.lifetime.total_sessions = kTooBig; },
       C::ArithmeticOverflow},
      {"more words than graphemes", [](PersistedState& s) { s.lifetime.authored_words = 15001; }, C::CorruptState},
      {"session words above session graphemes",
       [](PersistedState& s) { s.lifetime.max_session_words = 701; }, C::CorruptState},
      {"qualifying sessions at the bound",
       [](PersistedState& s) { s.lifetime.qualifying_sessions = 204; s.lifetime.total_sessions = 204; },
       std::nullopt},
      {"qualifying sessions one past the bound",
       [](PersistedState& s) { s.lifetime.qualifying_sessions = 205; s.lifetime.total_sessions = 205; },
       C::CorruptState},
      {"qualifying sessions above total sessions", [](PersistedState& s) { s.lifetime.total_sessions = 4; },
       C::CorruptState},
      {"257 batch ids",
       [](PersistedState& s) {
         s.recent_batch_ids.clear();
         for (int i = 0; i < 257; ++i) {
           char id[40];
           std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
           s.recent_batch_ids.push_back(id);
         }
       },
       C::CorruptState},
      {"a missing window", [](PersistedState& s) { s.lifetime.max_qualifying_days_in_window.erase("14"); },
       C::CorruptState},
      {"a best longer than its window", [](PersistedState& s) { s.lifetime.max_qualifying_days_in_window["5"] = 6; },
       C::CorruptState},
      {"a best above the qualifying days",
       [](PersistedState& s) { s.lifetime.max_qualifying_days_in_window["90"] = 5; }, C::CorruptState},
      {"an invalid latest day", [](PersistedState& s) { s.latest_observed_day = "2026-5-10"; }, C::CorruptState},
      {"days without a latest day", [](PersistedState& s) { s.latest_observed_day.reset(); }, C::CorruptState},
      {"a day key without its leading zero",
       [](PersistedState& s) { s.days["2026-5-09"] = {1, 1, false}; }, C::CorruptState},
      {"a day 89 days before the latest", [](PersistedState& s) { s.days["2026-02-10"] = {1, 1, false}; },
       std::nullopt},
      {"a day 90 days before the latest", [](PersistedState& s) { s.days["2026-02-09"] = {1, 1, false}; },
       C::CorruptState},
      {"a day after the latest", [](PersistedState& s) { s.days["2026-05-11"] = {1, 1, false}; }, C::CorruptState},
      {"24 words and 149 graphemes marked qualified",
       [](PersistedState& s) { s.days["2026-05-09"] = {24, 149, true}; }, C::CorruptState},
      {"25 words and 25 graphemes not marked qualified",
       [](PersistedState& s) { s.days["2026-05-09"] = {25, 25, false}; }, C::CorruptState},
      {"a day above the best day", [](PersistedState& s) { s.days["2026-05-09"] = {10, 1501, true}; },
       C::CorruptState},
      {"a day word count past the safe maximum",
       [](PersistedState& s) { s.days["2026-05-09"] = {kTooBig, kTooBig, true}; }, C::ArithmeticOverflow},
      {"more qualified days kept than counted", [](PersistedState& s) { s.lifetime.qualifying_days = 2; s.lifetime.max_qualifying_days_in_window["90"] = 2; s.days["2026-05-09"] = {25, 60, true}; },
       C::CorruptState},
      {"a best below what the kept days show",
       [](PersistedState& s) { s.lifetime.max_qualifying_days_in_window["5"] = 1; }, C::CorruptState},
      {"an unknown trophy", [](PersistedState& s) { s.unlocked["volume.unknown"] = "2026-05-10"; }, C::CorruptState},
      {"an unlock after the latest day", [](PersistedState& s) { s.unlocked["volume.hundred"] = "2026-05-11"; },
       C::CorruptState},
      {"an unlock below its target", [](PersistedState& s) { s.unlocked["volume.five_thousand"] = "2026-05-10"; },
       C::CorruptState},
      {"an upper-case batch id",
       [](PersistedState& s) { s.recent_batch_ids[0] = "0B7C1B52-8A53-4C8E-9F0E-6C1C2F1F8A10"; }, C::CorruptState},
      {"a repeated batch id", [](PersistedState& s) { s.recent_batch_ids[1] = s.recent_batch_ids[0]; },
       C::CorruptState},
      {"a batch id in braces",
       [](PersistedState& s) { s.recent_batch_ids[0] = "{0b7c1b52-8a53-4c8e-9f0e-6c1c2f1f8a1}"; }, C::CorruptState},
  };
  for (const auto& c : cases) {
    PersistedState s = sample_state();
    c.change(s);
    auto checked = check_statistics_state(s);
    if (c.error) {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error().code, *c.error) << c.what;
    } else {
      EXPECT_TRUE(checked) << c.what << ": " << statistics_error_message(checked.error());
    }
  }
}

TEST(ConsistencyRules, WindowKeysMustBeCanonicalDecimals) {
  for (const char* key : {"07", "+7"}) {
    PersistedState s = sample_state();
    s.lifetime.max_qualifying_days_in_window.erase("7");
    s.lifetime.max_qualifying_days_in_window[key] = 0;
    EXPECT_EQ(check_statistics_state(s).error().code, C::CorruptState) << key;
  }
}

TEST(WindowCount, CountsQualifiedDaysInAnyRunOfConsecutiveDays) {
  std::map<std::string, DailyStatistics> days = {
      {"2026-01-01", {30, 30, true}},
      {"2026-01-03", {1, 1, false}},
      {"2026-01-05", {30, 30, true}},
      {"2026-01-06", {30, 30, true}},
      {"not-a-day", {30, 30, true}},
  };
  EXPECT_EQ(max_qualifying_days_in_window(days, 6), 3u);
  EXPECT_EQ(max_qualifying_days_in_window(days, 5), 2u);
  EXPECT_EQ(max_qualifying_days_in_window(days, 1), 1u);
  EXPECT_EQ(max_qualifying_days_in_window({}, 7), 0u);
}

TEST(MetricValue, ReadsTheNamedCounterOrTheWindowBest) {
  PersistedState s = sample_state();
  EXPECT_EQ(trophy_metric_value(s, *trophies::find_catalog_trophy("volume.hundred")), 2600u);
  EXPECT_EQ(trophy_metric_value(s, *trophies::find_catalog_trophy("craft.day_150_graphemes")), 1500u);
  EXPECT_EQ(trophy_metric_value(s, *trophies::find_catalog_trophy("rhythm.forty_five_in_ninety")), 3u);
  EXPECT_EQ(trophy_metric_value(s, *trophies::find_catalog_trophy("practice.first_visit")), 9u);
  EXPECT_TRUE(is_recent_batch_id(s, "5d41402a-bc4b-2a76-b971-9d911017c592"));
  EXPECT_FALSE(is_recent_batch_id(s, "5D41402A-BC4B-2A76-B971-9D911017C592"));
}

}  // namespace
}  // namespace sorvane::statistics
