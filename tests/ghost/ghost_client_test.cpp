// The Ghost client against the loopback Admin API peer, which checks every token with an
// independent JWT implementation, and its pure parts: the key, the tags and the error sentences.
#include "ghost/ghost_client.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "peers/ghost_peer.h"

namespace sorvane {
namespace {

using nlohmann::json;
using testing::GhostPeer;

std::string base64url_decode(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  return base64_decode(text).value();
}

TEST(GhostAdminKey, ReadsTheIdAndTheHexSecretAndRefusesAnythingElse) {
  auto key = parse_ghost_admin_key("65f1C2:0aFF10");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->id, "65f1C2");
  EXPECT_EQ(key->secret, std::string("\x0a\xff\x10", 3));

  for (const char* bad : {"", "65f1c2", ":0aff", "65g1:0aff", "65f1:0af", "65f1:", "65f1:0a:ff", "65f1:0x10",
                          "65 f1:0aff", "65f1: 0aff"}) {
    auto refused = parse_ghost_admin_key(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(to_string(refused.error()),
              "that isn't a Ghost Admin API key. Copy the Admin API key (two parts joined by a colon) of a custom "
              "integration in Ghost Admin → Settings → Integrations.")
        << bad;
  }
}

TEST(GhostAdminToken, HasExactlyTheHeaderAndClaimsGhostExpects) {
  auto key = parse_ghost_admin_key("65f1c2:0aff10").value();
  const std::string token = ghost_admin_token(key, 1700000000);
  auto first = token.find('.');
  auto second = token.find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(token.find_first_of("=+/"), std::string::npos) << token;
  EXPECT_EQ(base64url_decode(token.substr(0, first)), R"({"alg":"HS256","typ":"JWT","kid":"65f1c2"})");
  EXPECT_EQ(base64url_decode(token.substr(first + 1, second - first - 1)),
            R"({"iat":1700000000,"exp":1700000300,"aud":"/admin/"})");
  EXPECT_EQ(base64url_decode(token.substr(second + 1)).size(), 32u);
  // A fresh token per second of the clock, never the same signature for another key.
  EXPECT_NE(ghost_admin_token(key, 1700000001), token);
  EXPECT_NE(ghost_admin_token(parse_ghost_admin_key("65f1c2:0aff11").value(), 1700000000), token);
}

TEST(GhostTags, AreTrimmedWithoutEmptiesAndCaseInsensitiveRepeats) {
  EXPECT_EQ(ghost_tag_objects({"AI", "  ai ", "", "Data", "\u00c9t\u00e9", "\u00e9T\u00c9", " "}).dump(),
            R"([{"name":"AI"},{"name":"Data"},{"name":"Été"}])");
  EXPECT_EQ(ghost_tag_objects({}).dump(), "[]");
}

TEST(GhostPostBody, SortsItsKeysAndSendsOptionalKeysOnlyWhenSet) {
  EXPECT_EQ(ghost_post_body({"T", "<p>x</p>", ghost_tag_objects({"a"}), true, "https://img/c.png", "https://c/"}),
            R"({"posts":[{"canonical_url":"https://c/","feature_image":"https://img/c.png","html":"<p>x</p>",)"
            R"("status":"published","tags":[{"name":"a"}],"title":"T"}]})");
  EXPECT_EQ(ghost_post_body({"T", "", Json::array(), false, std::nullopt, std::nullopt}),
            R"({"posts":[{"html":"","status":"draft","title":"T"}]})");
}

TEST(GhostErrors, BecomeOneSentence) {
  const std::string site = "https://blog.example";
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  } cases[] = {
      {403, R"({"errors":[{"message":"Unknown Admin API Key.","context":null}]})",
       "Ghost rejected the Admin API key (Unknown Admin API Key). Check that it is the Admin API key of an active "
       "custom integration, and that this computer's clock is right."},
      {401, R"({"errors":[{"message":"Invalid token","context":"jwt expired"},{"message":"second"}]})",
       "Ghost rejected the Admin API key (Invalid token). Check that it is the Admin API key of an active custom "
       "integration, and that this computer's clock is right."},
      {422, R"({"errors":[{"message":"Validation error, cannot save post.","context":"Title is blank."}]})",
       "Ghost said: Validation error, cannot save post. Title is blank."},
      {500, R"({"errors":[{"message":"Internal error","context":null}]})", "Ghost said: Internal error"},
      {500, R"({"errors":[{"message":"Internal error","context":""}]})", "Ghost said: Internal error"},
      {404, "<html><body>Not here</body></html>",
       "no Ghost Admin API answered at https://blog.example. Use the API URL shown next to your integration's key "
       "in Ghost Admin → Settings → Integrations."},
      {404, R"({"errors":[]})",
       "no Ghost Admin API answered at https://blog.example. Use the API URL shown next to your integration's key "
       "in Ghost Admin → Settings → Integrations."},
      {502, "<html><head><title>502</title></head><body><h1>Bad&nbsp;Gateway</h1>\n  <p>nginx</p></body></html>",
       "Ghost at https://blog.example answered HTTP 502: 502Bad Gateway nginx"},
      {500, R"({"errors":[{"context":"no message"}]})",
       R"(Ghost at https://blog.example answered HTTP 500: {"errors":[{"context":"no message"}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(map_ghost_error(site, {c.status, c.body})), c.text) << c.body;
  }
  std::string long_page = "<p>" + std::string(250, 'x') + "</p>";
  EXPECT_EQ(to_string(map_ghost_error(site, {502, long_page})),
            "Ghost at https://blog.example answered HTTP 502: " + std::string(200, 'x') + "\u2026");
}

TEST(GhostErrors, QuoteAHugeSiteAddressAsAShortExcerpt) {
  const std::string site = "https://blog.example/" + std::string(8 << 20, 'x');
  for (std::uint16_t status : {404, 502}) {
    EXPECT_LT(to_string(map_ghost_error(site, {status, "<p>gone</p>"})).size(), 700u) << status;
  }
}

class GhostClientTest : public ::testing::Test {
 protected:
  ghost::Credentials credentials(std::string key = GhostPeer::kKey) { return {peer.site(), std::move(key), ""}; }
  http::Client client() { return site_client(PublishEndpoints{}).value(); }
  GhostPost post(bool published) {
    return {"Liverpool FC", "<p>You'll never walk alone</p>", ghost_tag_objects({"Football", "football", "Anfield"}),
            published, std::nullopt, std::nullopt};
  }

  GhostPeer peer;
};

TEST_F(GhostClientTest, CreatesAPostWithASignedTokenTheIndependentVerifierAccepts) {
  auto c = client();
  auto url = ghost_create_post(c, credentials(), post(true));
  ASSERT_TRUE(url.ok()) << to_string(url.error());
  EXPECT_EQ(*url, peer.site() + "/liverpool-fc/");

  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/ghost/api/admin/posts/");
  EXPECT_EQ(seen[0].query, "?source=html");
  EXPECT_EQ(seen[0].headers["accept-version"], "v5.0");
  EXPECT_EQ(seen[0].headers["accept"], "application/json");
  EXPECT_EQ(seen[0].headers["user-agent"], "Sorvane/2.3.1");
  EXPECT_TRUE(seen[0].headers["authorization"].get<std::string>().starts_with("Ghost ey"));
  EXPECT_EQ(seen[0].body,
            R"({"posts":[{"html":"<p>You'll never walk alone</p>","status":"published",)"
            R"("tags":[{"name":"Football"},{"name":"Anfield"}],"title":"Liverpool FC"}]})");
}

TEST_F(GhostClientTest, ADraftOrAPostWithoutAnAddressGetsItsEditorAddress) {
  auto c = client();
  auto draft = ghost_create_post(c, credentials(), post(false));
  ASSERT_TRUE(draft.ok()) << to_string(draft.error());
  // Ghost answers a draft with a preview address; that is no address to hand out.
  EXPECT_TRUE(draft->starts_with(peer.site() + "/ghost/#/editor/post/")) << *draft;
  EXPECT_EQ(draft->size(), (peer.site() + "/ghost/#/editor/post/").size() + 24);

  peer.script(json::array({{{"status", 201}, {"body", R"({"posts":[{"id":"abc123","url":""}]})"}},
                           {{"status", 200}, {"body", R"({"posts":[{"id":"def456"}]})"}}}));
  EXPECT_EQ(ghost_create_post(c, credentials(), post(true)).value(), peer.site() + "/ghost/#/editor/post/abc123");
  EXPECT_EQ(ghost_create_post(c, credentials(), post(true)).value(), peer.site() + "/ghost/#/editor/post/def456");
}

TEST_F(GhostClientTest, ARefusedKeyGivesTheKeyRejectionAndGhostsOwnWords) {
  auto c = client();
  // The right id with another secret: the signature does not verify.
  std::string wrong_secret = std::string(GhostPeer::kKey).substr(0, std::string(GhostPeer::kKey).find(':') + 1) +
                             std::string(64, 'a');
  auto refused = ghost_create_post(c, credentials(wrong_secret), post(true));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(to_string(refused.error()),
            "Ghost rejected the Admin API key (Invalid token: signature verification failed). Check that it is the "
            "Admin API key of an active custom integration, and that this computer's clock is right.");

  auto unknown = ghost_create_post(c, credentials("abcdef:" + std::string(64, 'b')), post(true));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(to_string(unknown.error()),
            "Ghost rejected the Admin API key (Unknown Admin API Key). Check that it is the Admin API key of an "
            "active custom integration, and that this computer's clock is right.");

  auto untitled = post(true);
  untitled.title = " ";
  auto invalid = ghost_create_post(c, credentials(), untitled);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(to_string(invalid.error()),
            "Ghost said: Validation error, cannot save post. Value in [posts.title] cannot be blank.");

  auto bad_key = ghost_create_post(c, credentials("not a key"), post(true));
  ASSERT_FALSE(bad_key.ok());
  EXPECT_EQ(to_string(bad_key.error()), kGhostKeyMessage);
  EXPECT_EQ(peer.requests().size(), 3u);
}

TEST_F(GhostClientTest, UnreadableAnswersAndRedirectsAreSentences) {
  auto c = client();
  peer.script(json::array({
      {{"status", 201}, {"body", "<p>Created</p>"}},
      {{"status", 201}, {"body", R"({"posts":[]})"}},
      {{"status", 201}, {"body", R"({"posts":[{"url":"https://x/"}]})"}},
      {{"status", 301}, {"headers", {{"Location", "https://blog.example.com/ghost/api/admin/posts/"}}}},
  }));
  std::string texts[4];
  for (auto& text : texts) text = to_string(ghost_create_post(c, credentials(), post(true)).error());
  EXPECT_EQ(texts[0], "Ghost sent an unexpected answer to the new post: Created");
  EXPECT_EQ(texts[1], "Ghost accepted the post but did not return it");
  EXPECT_EQ(texts[2], R"(Ghost sent an unexpected answer to the new post: {"posts":[{"url":"https://x/"}]})");
  EXPECT_EQ(texts[3], peer.site() +
                          " redirects to https://blog.example.com. Connect Ghost again in Settings using the address "
                          "it redirects to.");
}

TEST(GhostSiteReply, ReadsTheTitleWhichMayBeMissing) {
  EXPECT_EQ(read_ghost_site_reply(R"({"site":{"title":"My Blog","version":"5.82"}})").value(), "My Blog");
  EXPECT_EQ(read_ghost_site_reply(R"({"site":{}})").value(), "");
  for (const char* bad : {R"({"site":null})", R"({"title":"x"})", "[]", R"({"site":{"title":5}})"}) {
    auto refused = read_ghost_site_reply(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(to_string(refused.error()), std::string("Ghost sent an unexpected answer to the site check: ") + bad);
  }
}

}  // namespace
}  // namespace sorvane
