// The statistics commands as the page calls them, through the real dispatcher.
#include <gtest/gtest.h>

#include "main/app.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

using testing::HeadlessApp;
using testing::TempHome;

const Json kBatch = {{"batchId", "11111111-1111-4111-8111-111111111111"},
                     {"authoredWords", 30},
                     {"authoredGraphemes", 160},
                     {"trackingEpoch", 0}};

TEST(StatisticsCommands, RecordAfterEnablingAnswersTheSnapshot) {
  TempHome home;
  HeadlessApp app;
  auto enabled = app.call("statistics_set_preferences", {{"request", {{"enabled", true}, {"notificationsEnabled", true}}}});
  ASSERT_TRUE(enabled.ok) << enabled.value.dump();
  auto recorded = app.call("statistics_record", {{"request", kBatch}});
  ASSERT_TRUE(recorded.ok) << recorded.value.dump();
  EXPECT_EQ(recorded.value["today"].dump(), R"({"authoredWords":30,"authoredGraphemes":160,"qualified":true})");
  EXPECT_EQ(recorded.value["achievements"].size(), 100u);
  auto got = app.call("statistics_get");
  EXPECT_EQ(got.value["lifetime"]["authoredWords"], 30);
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "statistics/state-b.json"));
}

TEST(StatisticsCommands, FailuresAreCodeAndDetailsObjects) {
  TempHome home;
  HeadlessApp app;
  auto disabled = app.call("statistics_record", {{"request", kBatch}});
  EXPECT_FALSE(disabled.ok);
  EXPECT_EQ(disabled.value.dump(), R"({"code":"trackingDisabled"})");
  app.call("statistics_set_preferences", {{"request", {{"enabled", true}, {"notificationsEnabled", false}}}});
  Json stale = kBatch;
  stale["trackingEpoch"] = 6;
  EXPECT_EQ(app.call("statistics_record", {{"request", stale}}).value.dump(),
            R"({"code":"staleTrackingEpoch","details":{"expected":0,"received":6}})");
}

TEST(StatisticsCommands, OnlyTheMainWindowMayCallThem) {
  TempHome home;
  HeadlessApp app;
  const std::pair<const char*, Json> calls[] = {
      {"statistics_get", Json::object()},
      {"statistics_record", {{"request", kBatch}}},
      {"statistics_set_preferences", {{"request", {{"enabled", true}, {"notificationsEnabled", false}}}}},
      {"statistics_reset", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    auto answer = app.call(name, args, "settings");
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value.dump(), R"({"code":"unauthorizedCaller"})") << name;
  }
  // Nothing was opened for a refused caller.
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "statistics"));
}

TEST(StatisticsCommands, MalformedRequestsAreArgumentErrorsBeforeAnyCheck) {
  TempHome home;
  HeadlessApp app;
  Json extra = kBatch;
  extra["source"] = "paste";
  auto answer = app.call("statistics_record", {{"request", extra}}, "settings");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "invalid args `request` for command `statistics_record`: unknown field `source`, "
                          "expected one of `batchId`, `authoredWords`, `authoredGraphemes`, `trackingEpoch`");
  auto missing = app.call("statistics_set_preferences", Json::object());
  EXPECT_EQ(missing.value, "invalid args `request` for command `statistics_set_preferences`: command "
                           "statistics_set_preferences missing required key request");
}

// The table's order: the window, then the service, then the page's request.
TEST(StatisticsCommands, ReadTheCallingWindowBeforeTheRequest) {
  TempHome home;
  HeadlessApp app;
  for (const char* name : {"statistics_record", "statistics_set_preferences"}) {
    auto answer = app.call(name, {{"request", "not a record"}}, std::nullopt);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value, std::string("command ") + name + " was not called from a window with a web view");
  }
}

TEST(StatisticsCommands, ResetGivesAFreshRecordUnderANewEpoch) {
  TempHome home;
  HeadlessApp app;
  app.call("statistics_set_preferences", {{"request", {{"enabled", true}, {"notificationsEnabled", true}}}});
  app.call("statistics_record", {{"request", kBatch}});
  auto reset = app.call("statistics_reset");
  ASSERT_TRUE(reset.ok) << reset.value.dump();
  EXPECT_EQ(reset.value["trackingEpoch"], 1);
  EXPECT_EQ(reset.value["hasBeenEnabled"], false);
  EXPECT_EQ(reset.value["lifetime"]["authoredWords"], 0);
}

TEST(StatisticsCommands, ResetWithoutADataFolderAnswersTheResolveErrorAndOpensNothing) {
  TempHome home;
  testing::FakeAppContext app;
  app.paths_.fail_data_dir = true;
  StateRegistry registry;
  setup_app_state(app, registry);
  Dispatcher dispatcher(command_table(), registry, app);
  std::optional<testing::Settled> settled;
  dispatcher.invoke(Request{"statistics_reset", Json::object(), WindowRef{"main"},
                            Responder([&](bool ok, const OrderedJson& v) { settled = testing::Settled{ok, v}; })});
  ASSERT_TRUE(settled);
  EXPECT_FALSE(settled->ok);
  EXPECT_EQ(settled->value.dump(),
            R"({"code":"io","details":{"operation":"resolve application-local data directory","message":"unknown path"}})");
  EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
}

}  // namespace
}  // namespace sorvane
