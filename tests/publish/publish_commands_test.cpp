// The Medium token commands and publish_post through the real dispatcher, against a real
// gnome-keyring on a private bus and the loopback Medium peer.
#include <gtest/gtest.h>

#include <future>
#include <tuple>

#include "base/http_client.h"
#include "main/credential_store.h"
#include "main/secret_service_store.h"
#include "medium/medium_client.h"
#include "statistics/statistics_service.h"
#include "peers/medium_peer.h"
#include "support/fake_app.h"
#include "support/keyring_session.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

using nlohmann::json;
using testing::MediumPeer;

constexpr const char* kToken = "  2a8c1f-integration-token ";

// A store that fails every operation as a locked or missing keyring does.
class BrokenStore : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view) override { return fail(kText); }
  Status set(std::string_view, std::string_view) override { return fail(kText); }
  Result<bool> remove(std::string_view) override { return fail(kText); }
  static constexpr const char* kText = "Couldn't access platform secure storage: the keyring is locked";
};

class PublishCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(testing::KeyringSession::ensure(), ""); }
  void SetUp() override {
    install_secret_store(make_secret_service_store());
    ASSERT_TRUE(delete_credential("medium_token"));
    app.app.publish_endpoints_ = {.medium_api_base = peer.https_base(), .ca_bundle = peer.ca()};
  }
  void TearDown() override {
    install_secret_store(make_secret_service_store());
    (void)delete_credential("medium_token");
  }
  static Json post(std::string platform = "medium", std::string status = "public") {
    return {{"platform", platform}, {"title", "Liverpool FC"},     {"html", "<p>You'll never walk alone</p>"},
            {"publishStatus", status}, {"tags", {"football"}}, {"canonicalUrl", nullptr}};
  }

  testing::TempHome home;
  testing::HeadlessApp app;
  MediumPeer peer{kToken};
};

TEST_F(PublishCommands, TheTokenIsStoredAsSentAndNeverComesBack) {
  auto fresh = app.call("get_token_status");
  ASSERT_TRUE(fresh.ok);
  EXPECT_EQ(fresh.value.dump(), R"({"connected":false,"masked":""})");

  auto set = app.call("set_token", {{"token", kToken}});
  ASSERT_TRUE(set.ok) << set.value.dump();
  EXPECT_TRUE(set.value.is_null());
  EXPECT_EQ(read_credential("medium_token").value(), std::optional<std::string>(kToken));

  auto stored = app.call("get_token_status");
  ASSERT_TRUE(stored.ok);
  EXPECT_EQ(stored.value.dump(), R"({"connected":true,"masked":"Stored securely"})");

  for (int i = 0; i < 2; ++i) {
    auto deleted = app.call("delete_token");
    ASSERT_TRUE(deleted.ok) << deleted.value.dump();
    EXPECT_TRUE(deleted.value.is_null());
  }
  EXPECT_EQ(app.call("get_token_status").value.dump(), R"({"connected":false,"masked":""})");
}

TEST_F(PublishCommands, TokenCommandsAnswerTheStoresOwnTextAndArgumentErrors) {
  auto missing = app.call("set_token", Json::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "invalid args `token` for command `set_token`: command set_token missing required key token");

  install_secret_store(std::make_shared<BrokenStore>());
  for (const auto& [cmd, args, answer] : std::vector<std::tuple<std::string, Json, std::string>>{
           {"get_token_status", Json::object(), "read credential from OS keyring: "},
           {"set_token", {{"token", "t"}}, "write credential to OS keyring: "},
           {"delete_token", Json::object(), "delete credential from OS keyring: "}}) {
    auto reply = app.call(cmd, args);
    ASSERT_FALSE(reply.ok) << cmd;
    // The store's own text, with no "keyring error: " before it (disconnecting Medium has that).
    EXPECT_EQ(reply.value, answer + BrokenStore::kText) << cmd;
  }
}

// A store whose keyring is locked or missing, the desktop's prompt to open it cancelled.
class ClosedKeyringStore : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view) override { return std::optional<std::string>(); }
  Status set(std::string_view, std::string_view) override { return fail(std::string(kKeyringLockedOrMissing)); }
  Result<bool> remove(std::string_view) override { return false; }
};

TEST_F(PublishCommands, ATokenNotSavedToAClosedKeyringIsSaidInPlainWords) {
  install_secret_store(std::make_shared<ClosedKeyringStore>());
  auto reply = app.call("set_token", {{"token", kToken}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, kNothingSavedKeyringClosed);
  EXPECT_EQ(app.call("get_token_status").value.dump(), R"({"connected":false,"masked":""})");
}

TEST_F(PublishCommands, PublishesToMediumWithTheStoredToken) {
  ASSERT_TRUE(app.call("set_token", {{"token", kToken}}).ok);
  Json args = post();
  args["canonicalUrl"] = "  https://Example.com/first ";
  auto reply = app.call("publish_post", args);
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  // Statistics tracking is off on a new installation: nothing is counted and nothing to say.
  EXPECT_EQ(reply.value.dump(),
            R"({"url":"https://medium.com/@writer/liverpool-fc-e6f36a","statisticsRecorded":false,"statisticsWarning":null})");
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].raw.starts_with("GET /v1/me HTTP/1.1\r\n"));
  EXPECT_TRUE(seen[1].raw.ends_with(
      R"({"canonicalUrl":"https://example.com/first","content":"<p>You'll never walk alone</p>",)"
      R"("contentFormat":"html","publishStatus":"public","tags":["football"],"title":"Liverpool FC"})"))
      << seen[1].raw;
}

TEST_F(PublishCommands, CountsThePublishedArticleWhenTrackingIsOn) {
  ASSERT_TRUE(app.call("set_token", {{"token", kToken}}).ok);
  auto enabled =
      app.call("statistics_set_preferences", {{"request", {{"enabled", true}, {"notificationsEnabled", false}}}});
  ASSERT_TRUE(enabled.ok) << enabled.value.dump();
  auto reply = app.call("publish_post", post("medium", "draft"));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value["statisticsRecorded"], true);
  EXPECT_TRUE(reply.value["statisticsWarning"].is_null());
  auto snapshot = app.call("statistics_get");
  ASSERT_TRUE(snapshot.ok);
  EXPECT_NE(snapshot.value.dump().find("\"mediumArticlesPushed\":1"), std::string::npos) << snapshot.value.dump();
}

TEST_F(PublishCommands, AFailedCountIsAWarningAndThePostStands) {
  ASSERT_TRUE(app.call("set_token", {{"token", kToken}}).ok);
  // A service holding the start-up error of a data folder that could not be resolved.
  testing::FakeAppContext context;
  context.publish_endpoints_ = app.app.publish_endpoints_;
  StateRegistry registry;
  registry.manage(std::make_unique<statistics::StatisticsService>(
      statistics::StatisticsError::io(statistics::kResolveDataDirOperation, "unknown path")));
  Dispatcher dispatcher(command_table(), registry, context);
  std::promise<testing::Settled> settled;
  dispatcher.invoke(Request{"publish_post", post(), WindowRef{"main"},
                            Responder([&](bool ok, const OrderedJson& v) { settled.set_value({ok, v}); })});
  auto reply = settled.get_future().get();
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value["url"], "https://medium.com/@writer/liverpool-fc-e6f36a");
  EXPECT_EQ(reply.value["statisticsRecorded"], false);
  ASSERT_TRUE(reply.value["statisticsWarning"].is_string());
  EXPECT_TRUE(reply.value["statisticsWarning"].get<std::string>().starts_with(
      "Article created, but its statistics count could not be saved: "))
      << reply.value.dump();
}

TEST_F(PublishCommands, RefusesBeforeAnyNetworkWorkWhatItCannotSend) {
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {post("medium", "Public"), "unknown publish status \"Public\""},
      {post("medium", " draft"), "unknown publish status \" draft\""},
      {[] {
         Json a = post();
         a["canonicalUrl"] = "example.com/first";
         return a;
       }(),
       "the canonical URL \"example.com/first\" is not a valid http(s) address"},
      {post(), "not authenticated: medium token is not set"},
  };
  for (const auto& c : cases) {
    auto reply = app.call("publish_post", c.args);
    ASSERT_FALSE(reply.ok) << c.args.dump();
    EXPECT_EQ(reply.value, c.error);
  }
  EXPECT_TRUE(peer.requests().empty());

  auto wrong_platform = app.call("publish_post", post("Medium"));
  ASSERT_FALSE(wrong_platform.ok);
  EXPECT_TRUE(wrong_platform.value.get<std::string>().starts_with("invalid args `platform` for command `publish_post`"));
}

TEST_F(PublishCommands, PublishingReportsAKeyringFailureAndMediumsOwnAnswers) {
  install_secret_store(std::make_shared<BrokenStore>());
  auto locked = app.call("publish_post", post());
  ASSERT_FALSE(locked.ok);
  EXPECT_TRUE(locked.value.get<std::string>().starts_with("keyring error: ")) << locked.value.dump();
  EXPECT_NE(locked.value.get<std::string>().find(BrokenStore::kText), std::string::npos);

  install_secret_store(make_secret_service_store());
  ASSERT_TRUE(app.call("set_token", {{"token", "revoked"}}).ok);
  auto rejected = app.call("publish_post", post());
  EXPECT_EQ(rejected.value, "not authenticated: medium token is not set");

  ASSERT_TRUE(app.call("set_token", {{"token", kToken}}).ok);
  peer.reset();
  peer.script(json::array({{{"status", 200}, {"body", R"({"data":{"id":"someone-else"}})"}}}));
  auto forbidden = app.call("publish_post", post());
  ASSERT_FALSE(forbidden.ok);
  EXPECT_TRUE(forbidden.value.get<std::string>().starts_with("medium api error (403): {\"errors\"")) << forbidden.value;
  EXPECT_EQ(peer.requests().size(), 2u);
}

TEST_F(PublishCommands, ImageUploadsDecodeAndDrawBeforeTheConnectionIsAsked) {
  const std::string picture = R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"><rect width="3" height="2"/></svg>)";
  auto svg_upload = [&](const Json& svg, const Json& scale) {
    return app.call("upload_svg_image", {{"platform", "medium"}, {"svg", svg}, {"scale", scale}});
  };
  // Without a token: Base64 is read first, the picture is drawn first.
  auto not_base64 = app.call("upload_image", {{"platform", "medium"}, {"bytesBase64", "iVBOR!=="}, {"contentType", "image/png"}});
  ASSERT_FALSE(not_base64.ok);
  EXPECT_EQ(not_base64.value, "Invalid symbol 33, offset 5.");
  EXPECT_EQ(svg_upload(picture, 2).value, "not authenticated: medium token is not set");
  EXPECT_TRUE(svg_upload("<svg", 2).value.get<std::string>().starts_with("render error: parse SVG: "));
  EXPECT_EQ(svg_upload(picture, 9000).value,
            "render error: image rasterizes to 27000x18000px, above the 16000px limit; split it or reduce its size");
  EXPECT_TRUE(svg_upload(picture, "2").value.get<std::string>().starts_with(
      "invalid args `scale` for command `upload_svg_image`: "));
  EXPECT_TRUE(peer.requests().empty());

  ASSERT_TRUE(app.call("set_token", {{"token", kToken}}).ok);
  auto uploaded = svg_upload(picture, 2);
  ASSERT_TRUE(uploaded.ok) << uploaded.value.dump();
  EXPECT_TRUE(uploaded.value.get<std::string>().starts_with(peer.https_base().substr(0, peer.https_base().size() - 3) +
                                                            "/images/"));
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].raw.find("filename=\"image.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG"), std::string::npos);
}

}  // namespace
}  // namespace sorvane
