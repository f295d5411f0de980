// The Ghost and WordPress connection commands and publishing to Ghost, through the real
// dispatcher with a real gnome-keyring: against the loopback Ghost peer (tokens checked by an
// independent JWT implementation) and scripted WordPress replies. The real WordPress runs in
// tests/wordpress/real_site_suite.cpp.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <tuple>

#include "base/base64.h"
#include "main/credential_store.h"
#include "main/secret_service_store.h"
#include "peers/ghost_peer.h"
#include "peers/scripted_site.h"
#include "support/fake_app.h"
#include "support/keyring_session.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

using nlohmann::json;
using testing::GhostPeer;

constexpr const char* kNotConnected = R"({"connected":false,"site":null,"account":null})";
const std::string kKeyMessage =
    "that isn't a Ghost Admin API key. Copy the Admin API key (two parts joined by a colon) of a custom integration "
    "in Ghost Admin → Settings → Integrations.";

// A store that fails every operation as a locked keyring does.
class BrokenStore : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view) override { return fail(kText); }
  Status set(std::string_view, std::string_view) override { return fail(kText); }
  Result<bool> remove(std::string_view) override { return fail(kText); }
  static constexpr const char* kText = "Couldn't access platform secure storage: the keyring is locked";
};

class SiteConnections : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(testing::KeyringSession::ensure(), ""); }
  void SetUp() override {
    install_secret_store(make_secret_service_store());
    for (const char* entry : {"ghost_site", "wordpress_site", "medium_token"}) ASSERT_TRUE(delete_credential(entry));
  }
  void TearDown() override {
    install_secret_store(make_secret_service_store());
    for (const char* entry : {"ghost_site", "wordpress_site", "medium_token"}) (void)delete_credential(entry);
  }
  testing::Settled connect_ghost(const std::string& site, const std::string& key) {
    return app.call("connect_ghost", {{"site", site}, {"key", key}});
  }
  testing::Settled connect_wordpress(const std::string& site, const std::string& username = "ada",
                                     const std::string& password = "abcd efgh") {
    return app.call("connect_wordpress", {{"site", site}, {"username", username}, {"password", password}});
  }
  static std::string me(const std::string& capabilities) {
    return R"({"id":2,"name":"Ada &amp; Co","slug":"ada")" + capabilities + "}";
  }
  Json ghost_post(std::string status = "public") {
    return {{"platform", "ghost"},     {"title", "Liverpool FC"},          {"html", "<p>YNWA</p>"},
            {"publishStatus", status}, {"tags", {"Football", "football"}}, {"canonicalUrl", nullptr},
            {"coverUrl", nullptr}};
  }

  testing::TempHome home;
  testing::HeadlessApp app;
};

TEST_F(SiteConnections, NothingStoredAnswersBothPlatformsNotConnected) {
  auto listed = app.call("get_publish_connections");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value.dump(), std::string(R"({"wordpress":)") + kNotConnected + R"(,"ghost":)" + kNotConnected + "}");
}

TEST_F(SiteConnections, ConnectsGhostAfterTheSiteAcceptedTheTrimmedKey) {
  GhostPeer peer;
  auto connected = connect_ghost(peer.site() + "/ghost/#/dashboard", std::string("  ") + GhostPeer::kKey + "\n");
  ASSERT_TRUE(connected.ok) << connected.value.dump();
  EXPECT_EQ(connected.value.dump(), R"({"connected":true,"site":")" + peer.site() + R"(","account":"Loopback Ghost"})");
  EXPECT_EQ(read_credential("ghost_site").value(),
            std::optional<std::string>(R"({"site":")" + peer.site() + R"(","key":")" + GhostPeer::kKey +
                                       R"(","title":"Loopback Ghost"})"));
  auto listed = app.call("get_publish_connections");
  EXPECT_EQ(listed.value["ghost"], connected.value);

  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method + " " + seen[0].path + seen[0].query, "GET /ghost/api/admin/site/");
  EXPECT_EQ(seen[1].method + " " + seen[1].path + seen[1].query, "GET /ghost/api/admin/posts/?limit=1&fields=id");
  for (const auto& r : seen) {
    EXPECT_EQ(r.headers["accept-version"], "v5.0");
    // Each request carries its own token.
    EXPECT_TRUE(r.headers["authorization"].get<std::string>().starts_with("Ghost ey"));
  }
}

TEST_F(SiteConnections, AGhostSiteWithoutATitleShowsNoAccount) {
  GhostPeer peer(std::nullopt);
  auto connected = connect_ghost(peer.site(), GhostPeer::kKey);
  ASSERT_TRUE(connected.ok) << connected.value.dump();
  EXPECT_EQ(connected.value.dump(), R"({"connected":true,"site":")" + peer.site() + R"(","account":null})");
}

TEST_F(SiteConnections, AFailedGhostConnectStoresNothingAndKeepsTheEarlierConnection) {
  GhostPeer peer;
  ASSERT_TRUE(connect_ghost(peer.site(), GhostPeer::kKey).ok);
  const auto earlier = read_credential("ghost_site").value();
  const std::string key(GhostPeer::kKey);
  const std::string wrong_secret = key.substr(0, key.find(':') + 1) + std::string(64, '0');
  struct Case {
    std::string site;
    std::string key;
    std::string text;
    std::size_t requests;
  } cases[] = {
      // The site's title is public; the posts read proves the key.
      {peer.site(), wrong_secret,
       "Ghost rejected the Admin API key (Invalid token: signature verification failed). Check that it is the Admin "
       "API key of an active custom integration, and that this computer's clock is right.",
       2},
      {peer.site(), "a1b2c3", kKeyMessage, 0},
      {"   ", "not:hex", kKeyMessage, 0},
      {"   ", key, "enter the site's address", 0},
      {"http://192.168.1.10:2368", key,
       "http://192.168.1.10:2368 is a plain http:// address, which would send your credentials unencrypted; use the "
       "site's https:// address",
       0},
      {"https://ada:pw@blog.example", key, "leave the login out of the site address", 0},
  };
  for (const auto& c : cases) {
    peer.reset();
    auto refused = connect_ghost(c.site, c.key);
    ASSERT_FALSE(refused.ok) << c.key;
    EXPECT_EQ(refused.value, c.text);
    EXPECT_EQ(peer.requests().size(), c.requests) << c.text;
    EXPECT_EQ(read_credential("ghost_site").value(), earlier);
  }

  peer.reset();
  peer.script(json::array({{{"status", 200}, {"body", "<html>Ghost is starting</html>"}}}));
  auto unreadable = connect_ghost(peer.site(), key);
  EXPECT_EQ(unreadable.value, "Ghost sent an unexpected answer to the site check: Ghost is starting");
  peer.script(json::array({{{"status", 302}, {"headers", {{"Location", "/ghost/"}}}}}));
  auto redirected = connect_ghost(peer.site(), key);
  EXPECT_EQ(redirected.value, peer.site() + " redirects to " + peer.site() +
                                  ". Connect Ghost again in Settings using the address it redirects to.");
  EXPECT_EQ(read_credential("ghost_site").value(), earlier);
}

TEST_F(SiteConnections, PublishesToTheConnectedGhostSite) {
  GhostPeer peer;
  auto not_connected = app.call("publish_post", ghost_post());
  EXPECT_EQ(not_connected.value, "Ghost is not connected: connect it in Settings (the gear in the title bar)");
  ASSERT_TRUE(connect_ghost(peer.site(), GhostPeer::kKey).ok);
  peer.reset();

  Json args = ghost_post();
  args["canonicalUrl"] = " https://Example.com/first ";
  args["coverUrl"] = peer.site() + "/content/images/cover.png";
  auto published = app.call("publish_post", args);
  ASSERT_TRUE(published.ok) << published.value.dump();
  EXPECT_EQ(published.value.dump(),
            R"({"url":")" + peer.site() + R"(/liverpool-fc/","statisticsRecorded":false,"statisticsWarning":null})");
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"posts":[{"canonical_url":"https://example.com/first","feature_image":")" + peer.site() +
                              R"(/content/images/cover.png","html":"<p>YNWA</p>","status":"published",)"
                              R"("tags":[{"name":"Football"}],"title":"Liverpool FC"}]})");

  auto draft = app.call("publish_post", ghost_post("draft"));
  ASSERT_TRUE(draft.ok) << draft.value.dump();
  EXPECT_TRUE(draft.value["url"].get<std::string>().starts_with(peer.site() + "/ghost/#/editor/post/"));

  Json bad_canonical = ghost_post();
  bad_canonical["canonicalUrl"] = "example.com/x";
  peer.reset();
  EXPECT_EQ(app.call("publish_post", bad_canonical).value,
            "the canonical URL \"example.com/x\" is not a valid http(s) address");
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(SiteConnections, ConnectsWordPressOnlyWithAnAccountThatMayWritePosts) {
  testing::ScriptedSite site;
  site.queue(200, me(""));
  site.queue(200, me(R"(,"capabilities":{})"));
  site.queue(200, me(R"(,"capabilities":{"read":true,"edit_posts":false})"));
  site.queue(200, me(R"(,"capabilities":{"read":true,"level_0":true})"));
  site.queue(200, me(R"(,"capabilities":[])"));
  site.queue(200, me(R"(,"capabilities":null)"));
  site.queue(200, me(R"(,"capabilities":{"edit_posts":true})"));

  const std::string account = R"(","account":"Ada & Co"})";
  EXPECT_EQ(connect_wordpress(site.site()).value.dump(), R"({"connected":true,"site":")" + site.site() + account);
  EXPECT_EQ(connect_wordpress(site.site()).value.dump(), R"({"connected":true,"site":")" + site.site() + account);
  const std::string cannot = "Ada & Co can't write posts on this site; connect an account with the Author role or higher.";
  EXPECT_EQ(connect_wordpress(site.site()).value, cannot);
  EXPECT_EQ(connect_wordpress(site.site()).value, cannot);
  // The quoted answer is shortened to plain text, so its entity is decoded too.
  EXPECT_EQ(connect_wordpress(site.site()).value,
            R"(WordPress sent an unexpected answer to the login check: {"id":2,"name":"Ada & Co","slug":"ada","capabilities":[]})");
  EXPECT_EQ(connect_wordpress(site.site()).value,
            R"(WordPress sent an unexpected answer to the login check: {"id":2,"name":"Ada & Co","slug":"ada","capabilities":null})");
  auto typed = connect_wordpress(" " + site.site() + "/WP-JSON/wp/v2?x=1#top ", "  ada\t", " abcd efgh ");
  ASSERT_TRUE(typed.ok) << typed.value.dump();
  EXPECT_EQ(read_credential("wordpress_site").value(),
            std::optional<std::string>(R"({"site":")" + site.site() +
                                       R"(","username":"ada","password":"abcd efgh","account":"Ada & Co"})"));
  auto lines = site.request_lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[6], "GET /?rest_route=%2Fwp%2Fv2%2Fusers%2Fme&context=edit HTTP/1.1");
}

// The account name is the site's own text: a site that answers megabytes of it gets a short
// excerpt in the refusal, never cut inside a character.
TEST_F(SiteConnections, AnAccountThatMayNotWritePostsIsNamedByAShortExcerptOfWhatTheSiteSent) {
  testing::ScriptedSite site;
  std::string name;
  for (int i = 0; i < (1 << 20); ++i) name += "\u00e9\u20ac";  // two and three bytes, 5 MiB in all
  site.queue(200, Json{{"id", 2}, {"name", name}, {"capabilities", {{"edit_posts", false}}}}.dump());
  auto refused = connect_wordpress(site.site());
  ASSERT_FALSE(refused.ok);
  std::string first;
  for (int i = 0; i < 128; ++i) first += "\u00e9\u20ac";
  EXPECT_EQ(refused.value, first + "\u2026 (" + std::to_string(name.size()) +
                               " bytes) can't write posts on this site; connect an account with the Author role or higher.");
}

TEST_F(SiteConnections, AnEmptyLoginIsRefusedBeforeTheAddressOrTheNetwork) {
  testing::ScriptedSite site;
  for (auto [user, password] : {std::pair{" ", "pw"}, {"ada", "\u00a0 "}, {"", ""}}) {
    auto refused = connect_wordpress("ftp://nowhere", user, password);
    EXPECT_EQ(refused.value, "enter your WordPress username and an application password");
  }
  EXPECT_EQ(connect_wordpress("ftp://nowhere").value, "\"ftp://nowhere\" is not a web address");
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(SiteConnections, StoredRecordsSkipUnknownKeysAndAnUnreadableOneIsAKeyringError) {
  ASSERT_TRUE(write_credential("wordpress_site", R"({"site":"https://wp.example","username":"ada","password":"p","extra":1})"));
  ASSERT_TRUE(write_credential("ghost_site", R"({"key":"a1:b2","site":"https://ghost.example"} )"));
  auto listed = app.call("get_publish_connections");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value.dump(), R"({"wordpress":{"connected":true,"site":"https://wp.example","account":"ada"},)"
                                 R"("ghost":{"connected":true,"site":"https://ghost.example","account":null}})");

  ASSERT_TRUE(write_credential("wordpress_site", "ada:p"));
  auto unreadable = app.call("get_publish_connections");
  ASSERT_FALSE(unreadable.ok);
  EXPECT_TRUE(unreadable.value.get<std::string>().starts_with("keyring error: the saved WordPress connection can't be read ("))
      << unreadable.value;
  EXPECT_TRUE(unreadable.value.get<std::string>().ends_with("); connect it again in Settings")) << unreadable.value;

  ASSERT_TRUE(write_credential("ghost_site", R"({"site":"https://ghost.example"})"));
  auto ghost = app.call("publish_post", ghost_post());
  EXPECT_EQ(ghost.value, "keyring error: the saved Ghost connection can't be read (missing field `key`); connect it "
                         "again in Settings");
  ASSERT_TRUE(write_credential("ghost_site", R"({"site":"https://ghost.example","key":"a1:b2"} x)"));
  EXPECT_TRUE(app.call("publish_post", ghost_post()).value.get<std::string>().starts_with(
      "keyring error: the saved Ghost connection can't be read ("));
}

TEST_F(SiteConnections, ADamagedStoredRecordIsReportedWithoutTheSecretInIt) {
  // A record cut short or mangled in the keyring: the reader's description names what it read
  // last, which here is the password or the key.
  const std::string records[] = {
      R"({"site":"https://wp.example","username":"ada","password":"hunter2 secret)",
      R"({"site":"https://wp.example","username":"ada","password":"hunter2 secret"x})",
      R"({"site":"https://wp.example","username":"ada","password":"hunter2 \q secret"})",
  };
  for (const std::string& record : records) {
    ASSERT_TRUE(write_credential("wordpress_site", record));
    std::string key_record = R"({"site":"https://g.example","key":"a1:)" + record.substr(record.find("hunter2"));
    ASSERT_TRUE(write_credential("ghost_site", key_record));
    auto listed = app.call("get_publish_connections");
    ASSERT_FALSE(listed.ok);
    auto ghost = app.call("publish_post", ghost_post());
    ASSERT_FALSE(ghost.ok);
    for (const auto& answer : {listed.value.get<std::string>(), ghost.value.get<std::string>()}) {
      EXPECT_EQ(answer.find("hunter2"), std::string::npos) << answer;
      EXPECT_TRUE(answer.starts_with("keyring error: the saved ")) << answer;
      EXPECT_TRUE(answer.ends_with("); connect it again in Settings")) << answer;
      // Where the record broke is still told.
      EXPECT_NE(answer.find("at line 1, column "), std::string::npos) << answer;
    }
  }
}

TEST_F(SiteConnections, DisconnectDeletesTheRightEntryAndNothingIsFine) {
  ASSERT_TRUE(write_credential("medium_token", "t"));
  ASSERT_TRUE(write_credential("ghost_site", R"({"site":"https://g.example","key":"a1:b2","title":""})"));
  for (const char* platform : {"medium", "medium", "wordpress"}) {
    auto done = app.call("disconnect_platform", {{"platform", platform}});
    ASSERT_TRUE(done.ok) << done.value.dump();
    EXPECT_TRUE(done.value.is_null());
  }
  EXPECT_EQ(read_credential("medium_token").value(), std::nullopt);
  EXPECT_TRUE(read_credential("ghost_site").value().has_value());
  ASSERT_TRUE(app.call("disconnect_platform", {{"platform", "ghost"}}).ok);
  EXPECT_EQ(read_credential("ghost_site").value(), std::nullopt);

  auto wrong = app.call("disconnect_platform", {{"platform", "Ghost"}});
  ASSERT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value, "invalid args `platform` for command `disconnect_platform`: unknown variant `Ghost`, "
                         "expected one of `medium`, `wordpress`, `ghost`");

  install_secret_store(std::make_shared<BrokenStore>());
  for (const auto& [cmd, args, step] : std::vector<std::tuple<std::string, Json, std::string>>{
           {"disconnect_platform", {{"platform", "ghost"}}, "delete credential from OS keyring: "},
           {"get_publish_connections", Json::object(), "read credential from OS keyring: "}}) {
    auto locked = app.call(cmd, args);
    ASSERT_FALSE(locked.ok) << cmd;
    EXPECT_EQ(locked.value, "keyring error: " + step + BrokenStore::kText) << cmd;
  }
}

TEST_F(SiteConnections, AStoreThatCannotKeepTheRecordFailsTheConnectAfterTheChecks) {
  GhostPeer peer;
  install_secret_store(std::make_shared<BrokenStore>());
  auto refused = connect_ghost(peer.site(), GhostPeer::kKey);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, std::string("keyring error: write credential to OS keyring: ") + BrokenStore::kText);
  EXPECT_EQ(peer.requests().size(), 2u);
}

TEST_F(SiteConnections, ASiteThatEchoesTheLoginInItsAnswerDoesNotShowItOnThePage) {
  // Some hosts' error pages and debugging plugins print the request's headers; the sentence made
  // of such a page must not carry the application password on to the page.
  testing::ScriptedSite site;
  const std::string password = "Zq8v Lm3k Rt7w Pp2x Nn5c Yy4d";
  const std::string basic = base64_encode("ada:" + password);
  std::string compact = password;
  compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
  const std::string echoed = "Authorization: Basic " + basic + " user ada pass " + password + " / " + compact;
  site.queue_raw("HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<pre>" + echoed + "</pre>");
  site.queue(401, R"({"code":"rest_forbidden","message":")" + echoed + R"("})");
  site.queue_raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<pre>" + echoed + "</pre>");
  for (int i = 0; i < 3; ++i) {
    auto refused = connect_wordpress(site.site(), "ada", password);
    ASSERT_FALSE(refused.ok);
    const std::string text = refused.value.get<std::string>();
    for (const std::string& hidden : {password, basic, compact}) EXPECT_EQ(text.find(hidden), std::string::npos) << text;
    // The rest of the page still tells what happened.
    EXPECT_NE(text.find("Authorization: [hidden] user ada pass [hidden] / [hidden]"), std::string::npos) << text;
  }
}

TEST_F(SiteConnections, NoKeyOrPasswordReachesAReplyALogOrAFile) {
  GhostPeer peer;
  testing::ScriptedSite site;
  const std::string key(GhostPeer::kKey);
  const std::string secret = key.substr(key.find(':') + 1);
  const std::string password = "Zq8v Lm3k Rt7w Pp2x Nn5c Yy4d";
  site.queue(200, me(R"(,"capabilities":{"edit_posts":true})"));
  site.queue(401, R"({"code":"incorrect_password","message":"The provided password is an invalid application password."})");
  site.queue(500, "<p>oops</p>");

  ::testing::internal::CaptureStderr();
  std::vector<testing::Settled> replies = {
      connect_ghost(peer.site(), key),
      connect_ghost(peer.site(), key + "0"),
      connect_ghost(peer.site(), key.substr(0, key.find(':') + 1) + std::string(64, '1')),
      connect_ghost("http://10.0.0.1", key),
      connect_wordpress(site.site(), "ada", password),
      connect_wordpress(site.site(), "ada", password),
      connect_wordpress(site.site(), "ada", password),
      app.call("get_publish_connections"),
      app.call("publish_post", ghost_post()),
  };
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(replies[0].ok && replies[4].ok && replies[7].ok && replies[8].ok);

  for (const std::string& hidden : {secret, password, base64_encode("ada:" + password)}) {
    for (const auto& reply : replies) EXPECT_EQ(reply.value.dump().find(hidden), std::string::npos) << reply.value.dump();
    EXPECT_EQ(logged.find(hidden), std::string::npos) << logged;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find(hidden), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace sorvane
