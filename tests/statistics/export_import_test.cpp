// The export document and import: the file's exact bytes, every way a file is refused, and what
// an import keeps of a file that is accepted.
#include <gtest/gtest.h>

#include <regex>

#include "statistics/export_document.h"
#include "statistics/statistics_service.h"
#include "statistics/store_support.h"

namespace sorvane::statistics {
namespace {

using namespace testing;
using C = StatisticsErrorCode;
namespace fs = std::filesystem;

std::string golden_path() { return (fs::path(__FILE__).parent_path() / "fixtures/export-golden.json").string(); }

StatisticsSnapshot sample_snapshot() { return build_statistics_snapshot(sample_state(), date(2026, 5, 10)); }

std::string sample_document() { return write_export_document(sample_snapshot()).value(); }

TEST(ExportDocument, IsWrittenByteForByteAsTheGoldenFile) {
  std::string written = sample_document();
  EXPECT_EQ(written, read_file(golden_path()));
  EXPECT_NE(written.back(), '\n');
}

TEST(ExportDocument, WritesEmptyMapsOnTheLineOfTheirKeyAndWindowKeysInTextOrder) {
  std::string written = write_export_document(build_statistics_snapshot(fresh_statistics_state(), date(2026, 5, 10))).value();
  EXPECT_NE(written.find("\n  \"recentDays\": {},\n"), std::string::npos);
  // "10" sorts before "5" as text.
  EXPECT_LT(written.find("\"10\": 0"), written.find("\"5\": 0"));
  EXPECT_NE(written.find("\"unlockedOn\": null"), std::string::npos);
}

TEST(ExportDocument, ReadsBackWhatWasWritten) {
  auto document = read_export_document(sample_document());
  ASSERT_TRUE(document) << document.error();
  PersistedState state = sample_state();
  EXPECT_EQ(document->lifetime, state.lifetime);
  EXPECT_EQ(document->preferences, state.preferences);
  EXPECT_EQ(document->recent_days, state.days);
  EXPECT_EQ(document->unlocks.size(), 2u);
}

// Replaces the first occurrence of `from` in the sample document.
std::string sample_with(const std::string& from, const std::string& to) {
  std::string text = sample_document();
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const std::regex kEndsWithPlace(".* at line [0-9]+, column [0-9]+$");

TEST(ExportDocument, RefusesEveryMalformedFileWithTheReadersWordsAndThePlace) {
  struct Case {
    const char* name;
    std::string text;
    std::string starts_with;
  };
  const Case cases[] = {
      {"not JSON", "nonsense", "syntax error while parsing value"},
      {"empty", "", "syntax error while parsing value"},
      {"text after the value", sample_document() + " x",
       "syntax error while parsing value - invalid literal; last read: '} x'; expected end of input"},
      {"a long run of white space before the fault", "{" + std::string(1 << 20, ' ') + "x}",
       "syntax error while parsing object key - invalid literal; last read: '...                                       x'"},
      {"unknown member", sample_with("\"trackingEpoch\"", "\"extra\": 1,\n  \"trackingEpoch\""),
       "unknown field `extra`, expected one of `schemaVersion`, `trackingEpoch`"},
      {"repeated member", sample_with("\"trackingEpoch\"", "\"schemaVersion\": 2,\n  \"trackingEpoch\""),
       "duplicate field `schemaVersion`"},
      {"a day twice", sample_with("\"2026-05-09\": {", "\"2026-05-08\": {"), "duplicate key `2026-05-08`"},
      {"a window length twice", sample_with("\"14\": 2", "\"10\": 2"), "duplicate key `10`"},
      {"missing member", sample_with("\"hasBeenEnabled\": true,", ""), "missing field `hasBeenEnabled`"},
      {"text for a number", sample_with("\"schemaVersion\": 2", "\"schemaVersion\": \"2\""),
       "invalid type: a string, expected a non-negative whole number"},
      {"negative number", sample_with("\"trackingEpoch\": 3", "\"trackingEpoch\": -1"),
       "invalid value: integer `-1`, expected a non-negative whole number"},
      {"fraction", sample_with("\"trackingEpoch\": 3", "\"trackingEpoch\": 2.5"), "invalid value: floating point `2.5`"},
      {"unknown member of a day", sample_with("\"qualified\": true", "\"qualified\": true, \"mood\": 1"),
       "unknown field `mood`"},
      {"unknown member of the lifetime", sample_with("\"maxDayWords\"", "\"maxWeekWords\": 1, \"maxDayWords\""),
       "unknown field `maxWeekWords`"},
      {"achievement without id", sample_with("\"id\": \"write.first_spark\",", ""), "missing field `id`"},
      {"object for a flag", sample_with("\"hasBeenEnabled\": true", "\"hasBeenEnabled\": {}"),
       "invalid type: an object, expected a boolean"},
      {"too few values as a list", "[2, 0, true]", "invalid length 3, expected 8 values"},
      {"byte-order mark", "\xEF\xBB\xBF" + sample_document(), "unexpected byte-order mark"},
      {"not UTF-8", sample_with("\"write.first_spark\"", "\"write.first\xff\""), "syntax error while parsing value"},
  };
  for (const auto& c : cases) {
    auto read = read_export_document(c.text);
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().starts_with(c.starts_with)) << c.name << ": " << read.error();
    EXPECT_TRUE(std::regex_match(read.error(), kEndsWithPlace)) << c.name << ": " << read.error();
  }
}

TEST(ExportDocument, PlacesAFaultOnTheLineAndColumnWhereItStands) {
  EXPECT_EQ(read_export_document(R"({"schemaVersion":2,"extra":1})").error(),
            "unknown field `extra`, expected one of `schemaVersion`, `trackingEpoch`, `hasBeenEnabled`, `preferences`, "
            "`today`, `lifetime`, `recentDays`, `achievements` at line 1, column 26");
  // A missing member is noticed at the closing brace, on the document's last line.
  std::string text = sample_document();
  auto at = text.find(",\n  \"achievements\"");
  text = text.substr(0, at) + "\n}";
  auto lines = std::count(text.begin(), text.end(), '\n') + 1;
  EXPECT_EQ(read_export_document(text).error(),
            "missing field `achievements` at line " + std::to_string(lines) + ", column 1");
}

TEST(ExportDocument, SpeaksOfTheMemberAndThePlaceNeverOfTheJsonLibrary) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  std::string huge_key(100000, 'k');
  const Case cases[] = {
      {"a number past every range", R"({"schemaVersion": 2, "trackingEpoch": 1e400})",
       "number out of range for `trackingEpoch` at line 1, column 43"},
      {"a number past every range as a list", "[2, 1e400]", "number out of range for `trackingEpoch` at line 1, column 9"},
      {"a nested array at the top", "[[2]]",
       "invalid type: an array, expected a non-negative whole number for `schemaVersion` at line 1, column 2"},
      {"a wrong type in a record", R"({"schemaVersion": 2, "trackingEpoch": 3, "hasBeenEnabled": 1})",
       "invalid type: an integer, expected a boolean for `hasBeenEnabled` at line 1, column 60"},
      {"a huge unknown member", "{\"" + huge_key + "\": 1}",
       "unknown field `" + huge_key.substr(0, 256) + "\xE2\x80\xA6` (100000 bytes), expected one of `schemaVersion`, "
       "`trackingEpoch`, `hasBeenEnabled`, `preferences`, `today`, `lifetime`, `recentDays`, `achievements` at line 1, "
       "column 100003"},
  };
  for (const auto& c : cases) {
    auto read = read_export_document(c.text);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
    EXPECT_EQ(read.error().find("json.exception"), std::string::npos) << c.name;
  }
}

TEST(ExportDocument, AcceptsTheEightValuesAsAList) {
  OrderedJson object = OrderedJson::parse(sample_document());
  OrderedJson list = OrderedJson::array();
  for (auto& [key, value] : object.items()) list.push_back(value);
  auto read = read_export_document(list.dump());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->lifetime, sample_state().lifetime);
  EXPECT_EQ(read_export_document(list.dump().insert(list.dump().size() - 1, ", 1")).error(),
            "invalid length 9, expected 8 values at line 1, column " + std::to_string(list.dump().size() + 2));
}

TEST(ExportDocument, ADeeplyNestedValueIsRefusedAtItsFirstBracketWithoutGoingDeeper) {
  // The stack of a reader that recursed per level would not survive this.
  std::string deep(100000, '[');
  deep.append(100000, ']');
  EXPECT_EQ(read_export_document(deep).error(),
            "invalid type: an array, expected a non-negative whole number for `schemaVersion` at line 1, column 2");
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
  EXPECT_TRUE(read_export_document(deep_objects).error().starts_with("unknown field `a`"));
  std::string deep_member = R"({"schemaVersion": )" + std::string(100000, '[');
  EXPECT_EQ(read_export_document(deep_member).error(),
            "invalid type: an array, expected a non-negative whole number for `schemaVersion` at line 1, column 19");
}

// ---- import into a service --------------------------------------------------------------------

struct ImportTest : ::testing::Test {
  ScratchFolder scratch;
  fs::path folder = scratch / "statistics";
  std::shared_ptr<ClockReadings> clock = std::make_shared<ClockReadings>();
  StatisticsService service{folder, test_options(clock)};

  Result<StatisticsSnapshot, StatisticsError> import_text(const std::string& text) {
    auto document = read_export_document(text);
    if (!document) return fail(StatisticsError::import_file_invalid(document.error()));
    return statistics_import_document(service, *document);
  }
  OrderedJson sample_json() { return OrderedJson::parse(sample_document()); }
};

TEST_F(ImportTest, AnExportImportedAtOnceKeepsEverythingUnderANewEpoch) {
  clock->day = date(2026, 5, 10);
  ASSERT_TRUE(statistics_change_preferences(service, {true, true}));
  auto before = statistics_export_document(service);
  ASSERT_TRUE(before);
  auto imported = import_text(sample_document());
  ASSERT_TRUE(imported) << statistics_error_message(imported.error());
  StatisticsSnapshot expected = sample_snapshot();
  expected.tracking_epoch = imported->tracking_epoch;
  EXPECT_EQ(*imported, expected);
  EXPECT_GT(imported->tracking_epoch, before->tracking_epoch);
  // The record is stored: a new service on the same folder reads the same.
  service.store_slot().lock().guard->reset();
  EXPECT_EQ(*statistics_export_document(service), *imported);
}

TEST_F(ImportTest, RefusesWhatTheStoreCouldNotRebuildAndChangesNothing) {
  clock->day = date(2026, 5, 10);
  ASSERT_TRUE(statistics_change_preferences(service, {true, false}));
  const StatisticsSnapshot before = *statistics_export_document(service);
  auto with = [&](auto change) {
    OrderedJson json = sample_json();
    change(json);
    return json.dump(2);
  };
  auto invalid = [](std::string message) { return StatisticsError::import_file_invalid(std::move(message)); };
  struct Case {
    const char* name;
    std::string text;
    StatisticsError error;
  };
  const Case cases[] = {
      {"older schema", with([](auto& j) { j["schemaVersion"] = 1; }), invalid(kImportOlderSchema)},
      {"newer schema", with([](auto& j) { j["schemaVersion"] = 3; }), StatisticsError::future_schema(3, 2)},
      {"unknown trophy unlocked", with([](auto& j) { j["achievements"][0]["id"] = "write.no_such"; }),
       invalid(kImportUnknownTrophy)},
      {"unlock date not a date", with([](auto& j) { j["achievements"][0]["unlockedOn"] = "yesterday"; }),
       invalid(kImportInvalidUnlockDate)},
      {"month 13", with([](auto& j) { j["recentDays"]["2026-13-01"] = j["recentDays"]["2026-05-09"]; }),
       invalid(kImportInvalidDate)},
      {"no leading zero", with([](auto& j) { j["recentDays"]["2026-5-09"] = j["recentDays"]["2026-05-09"]; }),
       invalid(kImportInvalidDate)},
      {"not a date", with([](auto& j) { j["recentDays"]["monday"] = j["recentDays"]["2026-05-09"]; }),
       invalid(kImportInvalidDate)},
      {"days beyond the lifetime", with([](auto& j) { j["lifetime"]["authoredWords"] = 5; }),
       invalid(kImportInconsistent)},
      {"a count past the safe maximum",
       with([](auto& j) { j["lifetime"]["mediumArticlesPushed"] = std::uint64_t{1} << 53; }),
       invalid(kImportInconsistent)},
      {"a trophy unlocked below its target", with([](auto& j) {
         for (auto& a : j["achievements"]) {
           if (a["id"] == "volume.hundred") a["id"] = "volume.hundred_thousand";
         }
       }),
       invalid(kImportInconsistent)},
  };
  for (const auto& c : cases) {
    auto imported = import_text(c.text);
    ASSERT_FALSE(imported) << c.name;
    EXPECT_EQ(imported.error(), c.error) << c.name << ": " << statistics_error_message(imported.error());
    EXPECT_EQ(*statistics_export_document(service), before) << c.name;
  }
}

TEST_F(ImportTest, AnUnknownTrophyThatIsNotEarnedIsIgnored) {
  clock->day = date(2026, 5, 10);
  OrderedJson json = sample_json();
  json["achievements"].push_back({{"id", "write.no_such"}, {"current", 1}, {"target", 2}, {"unlockedOn", nullptr}});
  json["achievements"].push_back({{"id", "write.also_unknown"}, {"current", 1}, {"target", 2}});
  auto imported = import_text(json.dump(2));
  ASSERT_TRUE(imported) << statistics_error_message(imported.error());
  EXPECT_EQ(imported->achievements.size(), 100u);
}

TEST_F(ImportTest, KeepsOnlyTheNinetyDaysEndingOnTheNewestAndLeavesTheLifetimeAsGiven) {
  clock->day = date(2026, 1, 1);
  OrderedJson json = sample_json();
  json["recentDays"] = OrderedJson::object();
  json["achievements"] = OrderedJson::array();
  // 121 days, 2026-01-01 to 2026-05-01, 10 words a day.
  for (int n = 0; n <= 120; ++n) json["recentDays"][statistics_day_key(add_days(date(2026, 1, 1), n))] = {
                                     {"authoredWords", 10}, {"authoredGraphemes", 50}, {"qualified", false}};
  auto& l = json["lifetime"];
  l["authoredWords"] = 1210;
  l["authoredGraphemes"] = 6050;
  l["maxDayWords"] = 10;
  l["maxDayGraphemes"] = 50;
  l["maxSessionWords"] = 10;
  l["maxSessionGraphemes"] = 50;
  l["qualifyingDays"] = 0;
  l["qualifyingSessions"] = 0;
  for (auto& [key, best] : l["maxQualifyingDaysInWindow"].items()) best = 0;
  auto imported = import_text(json.dump(2));
  ASSERT_TRUE(imported) << statistics_error_message(imported.error());
  EXPECT_EQ(imported->recent_days.size(), 90u);
  EXPECT_EQ(imported->recent_days.begin()->first, "2026-02-01");
  EXPECT_EQ(imported->recent_days.rbegin()->first, "2026-05-01");
  EXPECT_EQ(imported->lifetime.authored_words, 1210u);
}

TEST_F(ImportTest, AnUnlockAfterTodayMovesTheLatestDay) {
  clock->day = date(2026, 5, 1);
  auto imported = import_text(sample_document());
  ASSERT_TRUE(imported) << statistics_error_message(imported.error());
  auto opened = open_statistics_service(service);
  auto guard = lock_statistics_service(*opened->store);
  EXPECT_EQ((*guard)->state->latest_observed_day, "2026-05-10");
  EXPECT_EQ((*guard)->state->days.size(), 3u);
  EXPECT_EQ((*guard)->state->unlocked.at("volume.hundred"), "2026-05-10");
}

TEST_F(ImportTest, AStoreLockedByAnotherHolderIsReportedAndNothingIsReplaced) {
  StatisticsService holder{folder, test_options(clock)};
  ASSERT_TRUE(statistics_export_document(holder));
  auto imported = import_text(sample_document());
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().code, C::Locked);
  EXPECT_EQ(statistics_export_document(holder)->lifetime.authored_words, 0u);
}

TEST_F(ImportTest, ReplacesAStoreWhoseGenerationsAreDamaged) {
  fs::create_directories(folder);
  write_file(folder / "state-a.json", "{damaged");
  write_file(folder / "state-b.json", "{\"schemaVersion\": 9}");
  EXPECT_FALSE(statistics_export_document(service));
  clock->day = date(2026, 5, 10);
  auto imported = import_text(sample_document());
  ASSERT_TRUE(imported) << statistics_error_message(imported.error());
  EXPECT_EQ(statistics_export_document(service)->lifetime, sample_state().lifetime);
}

}  // namespace
}  // namespace sorvane::statistics
