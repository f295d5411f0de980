#include "trophies/trophy_catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace sorvane::trophies {
namespace {

TEST(TrophyCatalog, IsTheShippedFileByteForByte) {
  std::string_view text = trophy_catalog_text();
  EXPECT_EQ(text.size(), 19737u);
  EXPECT_TRUE(text.starts_with("[\r\n  {\"id\":\"write.first_spark\","));
  EXPECT_TRUE(text.ends_with("}\r\n]\r\n"));
  // Every line ends in CRLF; no bare LF slipped in.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(text[i - 1], '\r') << "at byte " << i;
      ++lines;
    }
  }
  EXPECT_EQ(lines, 102u);
}

TEST(TrophyCatalog, HasOneHundredTrophiesTenPerMetricInTierOrder) {
  const auto& catalog = trophy_catalog();
  ASSERT_EQ(catalog.size(), 100u);
  std::map<TrophyTier, int> tiers;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const auto& t = catalog[i];
    ++tiers[t.tier];
    EXPECT_TRUE(ids.insert(t.id).second) << t.id;
    // Groups of ten in metric declaration order; five bronze, three silver, two gold each.
    EXPECT_EQ(t.metric, static_cast<TrophyMetric>(i / 10)) << t.id;
    std::size_t rank = i % 10;
    EXPECT_EQ(t.tier, rank < 5 ? TrophyTier::Bronze : rank < 8 ? TrophyTier::Silver : TrophyTier::Gold) << t.id;
  }
  EXPECT_EQ(tiers[TrophyTier::Bronze], 50);
  EXPECT_EQ(tiers[TrophyTier::Silver], 30);
  EXPECT_EQ(tiers[TrophyTier::Gold], 20);
}

TEST(TrophyCatalog, OnlyTheWindowedGroupHasWindowsInFileOrder) {
  std::vector<std::uint64_t> windows;
  for (const auto& t : trophy_catalog()) {
    if (t.window_days) {
      EXPECT_EQ(t.metric, TrophyMetric::MaxQualifyingDaysInWindow);
      windows.push_back(*t.window_days);
    }
  }
  EXPECT_EQ(windows, (std::vector<std::uint64_t>{5, 8, 7, 10, 14, 21, 30, 45, 60, 90}));
}

TEST(TrophyCatalog, EntriesCarryTheirNamesDescriptionsAndTargets) {
  struct Row {
    const char* id;
    const char* name;
    const char* description;
    TrophyCategory category;
    std::uint64_t target;
  };
  const Row rows[] = {
      {"write.first_spark", "First Spark", "Put the first authored mark on the page.", TrophyCategory::Volume, 1},
      {"volume.hundred_thousand", "Open Horizon", "Reach 100,000 authored words.", TrophyCategory::Volume, 100000},
      {"character.half_million_marks", "Vast Surface", "Reach 500,000 authored characters.",
       TrophyCategory::Characters, 500000},
      {"session.hundred_rounds", "Hundred Rounds", "Complete one hundred qualifying writing sessions.",
       TrophyCategory::Sessions, 100},
      {"rhythm.first_return", "First Return", "Write on a first qualifying day.", TrophyCategory::Days, 1},
      {"session.deep_draft", "Deep Draft", "Write 250 authored words in one session.", TrophyCategory::Sessions, 250},
      {"craft.session_100000_graphemes", "Session Atlas", "Write 100,000 authored characters in one session.",
       TrophyCategory::Sessions, 100000},
      {"craft.day_1000_words", "Daily Span", "Write 1,000 authored words on one day.", TrophyCategory::Days, 1000},
      {"rhythm.four_in_seven", "Open Pattern", "Write on 4 qualifying days in any 7-day window.",
       TrophyCategory::Rhythm, 4},
      {"practice.two_fifty_visits", "Two-Fifty Visits", "Begin 250 sessions with eligible authored input.",
       TrophyCategory::Practice, 250},
  };
  for (const auto& row : rows) {
    const TrophyDefinition* t = find_catalog_trophy(row.id);
    ASSERT_NE(t, nullptr) << row.id;
    EXPECT_EQ(t->name, row.name);
    EXPECT_EQ(t->description, row.description);
    EXPECT_EQ(t->category, row.category);
    EXPECT_EQ(t->target, row.target);
  }
  EXPECT_EQ(find_catalog_trophy("volume.unknown"), nullptr);
}

TEST(TrophyCatalog, ConcurrentFirstUsesShareOneParse) {
  std::vector<const std::vector<TrophyDefinition>*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &trophy_catalog(); });
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(TrophyCatalogReader, RefusesAnythingButTheExactEntryShape) {
  const std::string good =
      R"({"id":"a.b","tier":"gold","category":"rhythm","name":"N","description":"D","metric":"maxQualifyingDaysInWindow","target":3,"windowDays":5})";
  ASSERT_TRUE(parse_trophy_catalog("[" + good + "]"));
  auto with = [&](const std::string& from, const std::string& to) {
    std::string entry = good;
    entry.replace(entry.find(from), from.size(), to);
    return "[" + entry + "]";
  };
  const std::pair<const char*, std::string> bad[] = {
      {"unknown key", with(R"("target":3)", R"("target":3,"colour":"red")")},
      {"repeated key", with(R"("target":3)", R"("target":3,"target":3)")},
      {"missing key", with(R"("name":"N",)", "")},
      {"tier outside its list", with(R"("gold")", R"("platinum")")},
      {"category outside its list", with(R"("rhythm")", R"("Rhythm")")},
      {"metric outside its list", with(R"("maxQualifyingDaysInWindow")", R"("mediumArticlesPushed")")},
      {"negative target", with(R"("target":3)", R"("target":-3)")},
      {"fractional target", with(R"("target":3)", R"("target":3.5)")},
      {"zero target", with(R"("target":3)", R"("target":0)")},
      {"window on another metric", with(R"("maxQualifyingDaysInWindow")", R"("maxDayWords")")},
      {"windowed metric without a window", with(R"(,"windowDays":5)", "")},
      {"entry that is not an object", "[1]"},
      {"not an array", "{}"},
      {"repeated id", "[" + good + "," + good + "]"},
  };
  for (const auto& [what, text] : bad) EXPECT_FALSE(parse_trophy_catalog(text)) << what;
  // A null window counts as none.
  auto null_window = parse_trophy_catalog(
      R"([{"id":"a.b","tier":"gold","category":"days","name":"N","description":"D","metric":"maxDayWords","target":3,"windowDays":null}])");
  ASSERT_TRUE(null_window);
  EXPECT_FALSE((*null_window)[0].window_days);
}

}  // namespace
}  // namespace sorvane::trophies
