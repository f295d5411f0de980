#include "publish_transport/publish_http.h"

#include <gtest/gtest.h>

#include "peers/medium_peer.h"

namespace sorvane {
namespace {

using nlohmann::json;
using testing::MediumPeer;

class SendWithoutRedirect : public ::testing::Test {
 protected:
  std::string site() const { return "https://localhost:" + std::to_string(peer.https_port()); }
  Result<SiteResponse, AppError> send(PublishPlatform platform = PublishPlatform::WordPress) {
    auto client = site_client({.ca_bundle = peer.ca()});
    EXPECT_TRUE(client.ok());
    auto request = http::Request::make(http::Method::Get, site() + "/blog/page").value();
    return send_without_redirect(*client, platform, site(), request);
  }

  MediumPeer peer{"token"};
};

TEST_F(SendWithoutRedirect, NamesWhereARedirectPointsWithoutFollowingIt) {
  struct Case {
    json headers;
    PublishPlatform platform;
    std::string target;
    std::string name;
  } cases[] = {
      {{{"Location", "https://new.example:443/wp-admin/"}}, PublishPlatform::WordPress, "https://new.example", "WordPress"},
      {{{"Location", "http://new.example:8080/x"}}, PublishPlatform::Ghost, "http://new.example:8080", "Ghost"},
      {{{"Location", "/moved/here"}}, PublishPlatform::Ghost, "https://localhost:" + std::to_string(peer.https_port()), "Ghost"},
      {{{"Location", "mailto:admin@example.com"}}, PublishPlatform::WordPress, "null", "WordPress"},
      {json::object(), PublishPlatform::WordPress, "another address", "WordPress"},
      {{{"Location", "https://b\xC3\xBC" "cher.example/"}}, PublishPlatform::WordPress, "another address", "WordPress"},
      {{{"Location", "http://[::1/"}}, PublishPlatform::WordPress, "another address", "WordPress"},
      {{{"Location", "https://tab.example/\tx"}}, PublishPlatform::Medium, "https://tab.example", "WordPress"},
  };
  for (const auto& c : cases) {
    peer.script(json::array({{{"status", 301}, {"headers", c.headers}, {"body", "moved"}}}));
    auto reply = send(c.platform);
    ASSERT_FALSE(reply.ok()) << c.target;
    EXPECT_EQ(reply.error().kind(), AppError::Kind::Message);
    EXPECT_EQ(to_string(reply.error()), site() + " redirects to " + c.target + ". Connect " + c.name +
                                            " again in Settings using the address it redirects to.");
  }
  EXPECT_EQ(peer.requests().size(), std::size(cases));  // nothing was followed
}

TEST_F(SendWithoutRedirect, QuotesAHugeSiteAddressAsAShortExcerpt) {
  peer.script(json::array({{{"status", 301}, {"headers", {{"Location", "https://new.example/"}}}, {"body", "moved"}}}));
  auto client = site_client({.ca_bundle = peer.ca()});
  ASSERT_TRUE(client.ok());
  auto request = http::Request::make(http::Method::Get, site() + "/blog/page").value();
  auto reply = send_without_redirect(*client, PublishPlatform::Ghost, site() + "/" + std::string(8 << 20, 'x'), request);
  ASSERT_FALSE(reply.ok());
  EXPECT_LT(to_string(reply.error()).size(), 700u);
}

TEST_F(SendWithoutRedirect, HandsErrorStatusesBackWithTheirDecodedBody) {
  peer.script(json::array({
      {{"status", 404}, {"headers", {{"Content-Type", "text/html; charset=ISO-8859-1"}}}, {"body", "caf\u00e9"}},
      {{"status", 500}, {"body", "{\"code\":\"oops\"}"}},
  }));
  // The peer writes its body as UTF-8; read as Latin-1 it is two characters longer.
  auto missing = send();
  ASSERT_TRUE(missing.ok()) << to_string(missing.error());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "caf\u00c3\u00a9");
  auto broken = send();
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ(broken->status, 500);
  EXPECT_EQ(broken->body, "{\"code\":\"oops\"}");
}

TEST_F(SendWithoutRedirect, AnUnreachableSiteIsNamedInTheSentence) {
  auto client = site_client({.ca_bundle = peer.ca()});
  ASSERT_TRUE(client.ok());
  // A port that was just open and is closed now refuses the connection.
  int closed_port;
  {
    MediumPeer gone{"x"};
    closed_port = gone.http_port();
  }
  std::string site = "http://127.0.0.1:" + std::to_string(closed_port);
  auto request = http::Request::make(http::Method::Get, site + "/").value();
  auto reply = send_without_redirect(*client, PublishPlatform::Ghost, site, request);
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(to_string(reply.error()).starts_with("could not reach " + site + ": ")) << to_string(reply.error());
}

TEST(PublishJsonBody, WritesKeysInAscendingByteOrder) {
  Json body = {{"title", "T"}, {"Zed", 1}, {"content", "<p>é</p>"}, {"a", {{"b", 1}, {"B", 2}}}};
  EXPECT_EQ(publish_json_body(body), R"({"Zed":1,"a":{"B":2,"b":1},"content":"<p>é</p>","title":"T"})");
}

TEST(PublishClients, MediumFollowsRedirectsAndSitesDoNot) {
  auto medium = medium_client({});
  auto site = site_client({});
  ASSERT_TRUE(medium.ok() && site.ok());
  EXPECT_EQ(medium->options().timeout, std::chrono::seconds(20));
  EXPECT_EQ(medium->options().redirects, http::RedirectPolicy::Follow);
  EXPECT_EQ(medium->options().max_redirects, 10);
  EXPECT_EQ(site->options().timeout, std::chrono::seconds(60));
  EXPECT_EQ(site->options().redirects, http::RedirectPolicy::None);
  for (const auto* c : {&*medium, &*site}) {
    EXPECT_EQ(c->options().user_agent, "Sorvane/2.3.1");
    EXPECT_EQ(c->options().security, http::TransportSecurity::HttpsOnly);
  }
}

}  // namespace
}  // namespace sorvane
