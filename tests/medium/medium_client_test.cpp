#include "medium/medium_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "peers/medium_peer.h"
#include "publish_transport/publish_http.h"

namespace sorvane {
namespace {

using nlohmann::json;
using testing::MediumPeer;

constexpr const char* kToken = "2a8c1f-integration-token";

class MediumClientTest : public ::testing::Test {
 protected:
  http::Client client() { return medium_client({.ca_bundle = peer.ca()}).value(); }
  std::string host() const { return "localhost:" + std::to_string(peer.https_port()); }
  std::string head(const std::string& request_line) const {
    return request_line + "\r\nHost: " + host() + "\r\nUser-Agent: Sorvane/2.3.1\r\nAuthorization: Bearer " +
           kToken + "\r\nAccept: application/json\r\n";
  }

  MediumPeer peer{kToken};
  std::string base = peer.https_base();
};

TEST_F(MediumClientTest, AsksWhoOwnsTheTokenWithExactlyThisRequest) {
  auto c = client();
  auto id = medium_current_user_id(c, base, kToken);
  ASSERT_TRUE(id.ok()) << to_string(id.error());
  EXPECT_EQ(*id, MediumPeer::kUserId);
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].raw, head("GET /v1/me HTTP/1.1") + "\r\n");
}

TEST_F(MediumClientTest, CreatesPostsWithSortedKeysAndOnlyTheOptionalKeysItHas) {
  struct Case {
    MediumPost post;
    std::string body;
  } cases[] = {
      {{"Liverpool FC", "<h1>Liverpool</h1><p>é</p>", {"football", "sport"}, true, "https://example.com/lfc"},
       R"({"canonicalUrl":"https://example.com/lfc","content":"<h1>Liverpool</h1><p>é</p>","contentFormat":"html",)"
       R"("publishStatus":"public","tags":["football","sport"],"title":"Liverpool FC"})"},
      {{"Draft", "<p>x</p>", {}, false, std::nullopt},
       R"({"content":"<p>x</p>","contentFormat":"html","publishStatus":"draft","title":"Draft"})"},
      {{" Spaced ", "", {""}, false, std::nullopt},
       R"({"content":"","contentFormat":"html","publishStatus":"draft","tags":[""],"title":" Spaced "})"},
  };
  auto c = client();
  for (const auto& k : cases) {
    peer.reset();
    auto url = medium_create_post(c, base, kToken, MediumPeer::kUserId, k.post);
    ASSERT_TRUE(url.ok()) << to_string(url.error());
    EXPECT_TRUE(url->starts_with("https://medium.com/@writer/")) << *url;
    auto seen = peer.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].raw, head("POST /v1/users/" + std::string(MediumPeer::kUserId) + "/posts HTTP/1.1") +
                               "Content-Type: application/json\r\nContent-Length: " + std::to_string(k.body.size()) +
                               "\r\n\r\n" + k.body);
  }
}

TEST_F(MediumClientTest, JudgesEveryReplyTheSameWay) {
  struct Case {
    json reply;
    std::string error;
  } cases[] = {
      {{{"status", 401}, {"body", "{\"errors\":[{\"message\":\"ok really\"}]}"}},
       "not authenticated: medium token is not set"},
      {{{"status", 403}, {"body", "{\"errors\":[{\"message\":\"no\",\"code\":2005}]}"}},
       "medium api error (403): {\"errors\":[{\"message\":\"no\",\"code\":2005}]}"},
      {{{"status", 201}, {"body", "{\"id\":\"e6f36a\"}"}},
       "http error: parse post: missing field `data` :: {\"id\":\"e6f36a\"}"},
      {{{"status", 200}, {"body", "{\"data\":{\"url\":7}}"}},
       "http error: parse post: invalid type: an integer, expected a string :: {\"data\":{\"url\":7}}"},
      {{{"status", 200}, {"body", "<html>"}}, ""},  // the parse message of the JSON reader
  };
  auto c = client();
  for (const auto& k : cases) {
    peer.script(json::array({k.reply}));
    auto url = medium_create_post(c, base, kToken, MediumPeer::kUserId, {"T", "<p/>", {}, true, std::nullopt});
    ASSERT_FALSE(url.ok());
    if (k.error.empty()) {
      EXPECT_TRUE(to_string(url.error()).starts_with("http error: parse post: ")) << to_string(url.error());
      EXPECT_TRUE(to_string(url.error()).ends_with(" :: <html>"));
    } else {
      EXPECT_EQ(to_string(url.error()), k.error);
    }
  }
  peer.script(json::array({{{"status", 403}, {"body", "forbidden"}}}));
  auto id = medium_current_user_id(c, base, kToken);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), AppError::medium_api(403, "forbidden"));
}

TEST_F(MediumClientTest, AReplyThatEchoesTheRequestNeverCarriesTheTokenIntoTheMessage) {
  auto c = client();
  struct Case {
    int status;
    std::function<Result<std::string, AppError>()> send;
  } cases[] = {
      {403, [&] { return medium_current_user_id(c, base, kToken); }},
      {500, [&] { return medium_create_post(c, base, kToken, MediumPeer::kUserId, {"T", "<p/>", {}, true, std::nullopt}); }},
      {200, [&] { return medium_current_user_id(c, base, kToken); }},  // a 2xx that is no JSON: the parse message
      {201, [&] { return medium_upload_image(c, base, kToken, "GIF89a", "image/gif", "a.gif"); }},
  };
  for (const auto& k : cases) {
    peer.reset();
    peer.script(json::array({{{"status", k.status}, {"echo", true}}}));
    auto answer = k.send();
    ASSERT_FALSE(answer.ok()) << k.status;
    std::string message = to_string(answer.error());
    EXPECT_NE(message.find("Authorization: [hidden]"), std::string::npos) << message;
    EXPECT_EQ(message.find(kToken), std::string::npos) << message;
  }
}

TEST_F(MediumClientTest, ARejectedTokenIsTheMissingTokenError) {
  auto c = client();
  auto id = medium_current_user_id(c, base, "not-the-token");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), AppError::not_authenticated());
}

TEST_F(MediumClientTest, FollowsRedirectsButNeverCarriesTheTokenToAnotherOrigin) {
  std::string other = "https://localhost:" + std::to_string(peer.https2_port()) + "/v1/me";
  peer.script(json::array({
      {{"status", 308}, {"headers", {{"Location", "/v1/me"}}}},
  }));
  auto c = client();
  auto same_origin = medium_current_user_id(c, base, kToken);
  ASSERT_TRUE(same_origin.ok()) << to_string(same_origin.error());

  peer.reset();
  peer.script(json::array({{{"status", 301}, {"headers", {{"Location", other}}}}}));
  auto cross = medium_current_user_id(c, base, kToken);
  ASSERT_FALSE(cross.ok());
  EXPECT_EQ(cross.error(), AppError::not_authenticated());
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].listener, "https2");
  EXPECT_EQ(seen[1].raw.find("Authorization"), std::string::npos) << seen[1].raw;
  EXPECT_EQ(seen[1].raw.find(kToken), std::string::npos);

  peer.reset();
  peer.script(json::array({{{"status", 302},
                            {"headers", {{"Location", "http://localhost:" + std::to_string(peer.http_port()) + "/v1/me"}}}}}));
  auto downgraded = medium_current_user_id(c, base, kToken);
  ASSERT_FALSE(downgraded.ok());
  EXPECT_EQ(to_string(downgraded.error()),
            "http error: refused a redirect to a plain http:// address; only https:// redirects are followed");
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(MediumClientTest, ReadsImageRepliesThroughTheSameEnvelope) {
  auto request = medium_request(base, http::Method::Post, "/images", kToken);
  request.multipart_body({{"image", "GIF89a", "image/gif", "sorvane-0123456789ab.gif"}});
  auto c = client();
  auto url = read_data_envelope(request, c.send(request), "image");
  ASSERT_TRUE(url.ok()) << to_string(url.error());
  EXPECT_TRUE(url->starts_with("https://localhost:" + std::to_string(peer.https_port()) + "/images/")) << *url;

  peer.script(json::array({{{"status", 201}, {"body", "{}"}}}));
  auto broken = read_data_envelope(request, c.send(request), "image");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(to_string(broken.error()), "http error: parse image: missing field `data` :: {}");
}

TEST_F(MediumClientTest, PlainHttpWorksOnlyToThisComputer) {
  base = peer.http_base();
  auto c = client();
  auto id = medium_current_user_id(c, base, kToken);
  ASSERT_TRUE(id.ok()) << to_string(id.error());
  EXPECT_EQ(peer.requests().at(0).listener, "http");

  base = "http://192.0.2.1/v1";
  auto refused = medium_current_user_id(c, base, kToken);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(to_string(refused.error()),
            "http error: refused the plain http:// address of 192.0.2.1; only https:// is allowed");
}

}  // namespace
}  // namespace sorvane
