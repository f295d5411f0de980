// The WordPress client against scripted replies: how requests are addressed and authorised, how
// error replies read, and how tags are found or created. The same flows against a real
// WordPress run in real_site_suite.cpp.
#include "wordpress/wordpress_client.h"

#include <gtest/gtest.h>

#include "peers/scripted_site.h"

namespace sorvane {
namespace {

// A site whose credentials carry a sub-folder, as many WordPress sites have.
class BlogSite : public testing::ScriptedSite {
 public:
  wordpress::Credentials credentials() const { return {site() + "/blog", "ada", "abcd EFGH 1234", ""}; }
};

class WordPressClientTest : public ::testing::Test {
 protected:
  http::Client client() { return site_client(PublishEndpoints{}).value(); }
  BlogSite site;
};

TEST_F(WordPressClientTest, AddressesEveryRouteThroughRestRouteWithTheApplicationPassword) {
  site.queue(200, R"([{"id":9,"name":"Data &amp; AI"}])");
  auto c = client();
  auto ids = wordpress_resolve_tags(c, site.credentials(), {" Data & AI "});
  ASSERT_TRUE(ids.ok()) << to_string(ids.error());
  EXPECT_EQ(*ids, std::vector<std::uint64_t>{9});
  auto seen = site.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].starts_with(
      "GET /blog/?rest_route=%2Fwp%2Fv2%2Ftags&search=Data+%26amp%3B+AI&per_page=100&_fields=id%2Cname HTTP/1.1\r\n"))
      << seen[0];
  // "ada:abcd EFGH 1234" in standard Base64, as the password was typed.
  EXPECT_NE(seen[0].find("\r\nAuthorization: Basic YWRhOmFiY2QgRUZHSCAxMjM0\r\n"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("\r\nAccept: application/json\r\n"), std::string::npos);
}

TEST_F(WordPressClientTest, LooksUpEachDistinctTagOnceAndCreatesOnlyTheMissingOnes) {
  // Data: the search also finds a longer name first; the whole name wins.
  site.queue(200, R"([{"id":5,"name":"Big Data"},{"id":9,"name":"DATA"}])");
  // AI: nothing with that whole name, so it is created.
  site.queue(200, R"([{"id":3,"name":"AI Ethics"}])");
  site.queue(201, R"({"id":21,"name":"AI","slug":"ai","taxonomy":"post_tag"})");
  // R&D: the search misses it, the create says it exists and names its id.
  site.queue(200, "[]");
  site.queue(400, R"({"code":"term_exists","message":"A term with the name provided already exists.",)"
                  R"("data":{"status":400,"term_id":17}})");
  // A site that answers another tag with a term already listed: the id is listed once.
  site.queue(200, R"([{"id":9,"name":"Colour"}])");
  auto c = client();
  auto ids = wordpress_resolve_tags(c, site.credentials(), {"Data", "data", "", " ", "AI", "R&D", "DATA ", "Data\u00a0", "colour"});
  ASSERT_TRUE(ids.ok()) << to_string(ids.error());
  EXPECT_EQ(*ids, (std::vector<std::uint64_t>{9, 21, 17}));
  auto lines = site.request_lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[0].find("&search=Data&"), std::string::npos);
  EXPECT_NE(lines[1].find("&search=AI&"), std::string::npos);
  EXPECT_EQ(lines[2], "POST /blog/?rest_route=%2Fwp%2Fv2%2Ftags HTTP/1.1");
  EXPECT_TRUE(site.requests()[2].ends_with("\r\n\r\n{\"name\":\"AI\"}")) << site.requests()[2];
  EXPECT_NE(lines[3].find("&search=R%26amp%3BD&"), std::string::npos);
  EXPECT_TRUE(site.requests()[4].ends_with("\r\n\r\n{\"name\":\"R&amp;D\"}")) << site.requests()[4];
}

TEST_F(WordPressClientTest, TheFirstTagFailureEndsTheWholeLookup) {
  struct Case {
    std::vector<std::pair<int, std::string>> replies;
    std::string text;
  } cases[] = {
      {{{200, "[]"}, {400, R"({"code":"term_exists","message":"A term with the name provided already exists.",)"
                           R"("data":{"status":400}})"}},
       "could not create the tag \"AI\": WordPress said: A term with the name provided already exists. (term_exists)"},
      {{{200, "[]"}, {403, R"({"code":"rest_cannot_create","message":"Sorry, you are not allowed to create &lt;terms&gt;.",)"
                           R"("data":{"status":403}})"}},
       "could not create the tag \"AI\": WordPress said: Sorry, you are not allowed to create <terms>. (rest_cannot_create)"},
      {{{200, "[]"}, {201, R"({"name":"AI"})"}},
       R"(WordPress sent an unexpected answer to creating a tag: {"name":"AI"})"},
      {{{200, R"({"id":1})"}}, R"(WordPress sent an unexpected answer to the tag lookup: {"id":1})"},
      {{{200, R"([{"id":-1,"name":"AI"}])"}}, R"(WordPress sent an unexpected answer to the tag lookup: [{"id":-1,"name":"AI"}])"},
      {{{401, R"({"code":"rest_not_logged_in","message":"You are not currently logged in.","data":{"status":401}})"}},
       "WordPress didn't receive the login. Some hosts remove the Authorization header before it reaches WordPress; "
       "ask your host to pass it through, then connect again."},
  };
  for (const auto& k : cases) {
    BlogSite fresh;
    for (const auto& [status, body] : k.replies) fresh.queue(status, body);
    auto c = client();
    auto ids = wordpress_resolve_tags(c, fresh.credentials(), {"AI", "Later"});
    ASSERT_FALSE(ids.ok()) << k.text;
    EXPECT_EQ(to_string(ids.error()), k.text);
    EXPECT_EQ(fresh.requests().size(), k.replies.size()) << "nothing is asked after the failure";
  }
}

TEST(WordPressErrors, AreChosenByTheirCodeWhateverTheStatus) {
  const std::string site = "https://example.org/blog";
  const std::string rejected =
      "WordPress rejected the username or application password. Use an application password (Users → Profile → "
      "Application Passwords), not your login password.";
  const std::string switched_off =
      "application passwords are switched off on this site, often by a security plugin. Turn them back on to connect "
      "Sorvane.";
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  } cases[] = {
      {401, R"({"code":"incorrect_password","message":"The provided password is an invalid application password.","data":null})", rejected},
      {401, R"({"code":"invalid_username","message":"Unknown username."})", rejected},
      {500, R"({"code":"invalid_email","message":"Unknown email address."})", rejected},
      {501, R"({"code":"application_passwords_disabled","message":"Application passwords are not available."})", switched_off},
      {403, R"({"code":"application_passwords_disabled_for_user","message":"Not for you."})", switched_off},
      {400, R"({"code":"rest_invalid_param","message":"  Invalid parameter(s): &quot;status&quot; <b>x</b>\n"})",
       "WordPress said: Invalid parameter(s): \"status\" x (rest_invalid_param)"},
      {404, "<html><body><h1>Not Found</h1></body></html>",
       "no WordPress REST API answered at https://example.org/blog. Check the address, and that no plugin has switched "
       "the REST API off."},
      {503, R"({"code":5,"message":"not a WordPress error"})",
       R"(WordPress at https://example.org/blog answered HTTP 503: {"code":5,"message":"not a WordPress error"})"},
      {500, "", "WordPress at https://example.org/blog answered HTTP 500: an empty response"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(map_wordpress_error(site, {c.status, c.body})), c.text) << c.body;
}

TEST(WordPressErrors, QuoteAHugeSiteAddressAsAShortExcerpt) {
  const std::string site = "https://example.org/" + std::string(8 << 20, 'x');
  for (std::uint16_t status : {404, 502}) {
    EXPECT_LT(to_string(map_wordpress_error(site, {status, "<p>gone</p>"})).size(), 700u) << status;
  }
}

TEST_F(WordPressClientTest, CreatesThePostAndAnswersItsLinkOnlyWhenPublished) {
  site.queue(201, R"({"id":42,"link":"http://example.org/?p=42","status":"draft"})");
  site.queue(201, R"({"id":43,"link":"http://example.org/hello/","status":"publish"})");
  site.queue(201, R"({"id":44,"status":"publish"})");
  site.queue(201, R"({"id":"45"})");
  auto c = client();
  auto creds = site.credentials();
  EXPECT_EQ(wordpress_create_post(c, creds, {"Draft", "<p>x</p>", {}, false, std::nullopt}).value(),
            creds.site + "/wp-admin/post.php?post=42&action=edit");
  EXPECT_EQ(wordpress_create_post(c, creds, {"Hello", "<p>y</p>", {9, 21}, true, 7}).value(), "http://example.org/hello/");
  EXPECT_EQ(wordpress_create_post(c, creds, {"No link", "", {}, true, std::nullopt}).value(),
            creds.site + "/wp-admin/post.php?post=44&action=edit");
  auto odd = wordpress_create_post(c, creds, {"Odd", "", {}, true, std::nullopt});
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(to_string(odd.error()), R"(WordPress sent an unexpected answer to the new post: {"id":"45"})");

  auto seen = site.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].starts_with("POST /blog/?rest_route=%2Fwp%2Fv2%2Fposts HTTP/1.1\r\n"));
  EXPECT_TRUE(seen[0].ends_with(R"({"content":"<p>x</p>","status":"draft","title":"Draft"})")) << seen[0];
  EXPECT_TRUE(seen[1].ends_with(R"({"content":"<p>y</p>","featured_media":7,"status":"publish","tags":[9,21],"title":"Hello"})"))
      << seen[1];
}

TEST(WordPressPostBody, SendsTheTitleAsHtmlThatShowsTheTypedText) {
  // The content is HTML already and goes unchanged; the title is text, which WordPress reads as HTML.
  EXPECT_EQ(wordpress_post_body({"<b>Fish</b> & \"chips\" > 'peas' &amp;", "<p>a &amp; b</p>", {}, false, std::nullopt}),
            R"({"content":"<p>a &amp; b</p>","status":"draft","title":"&lt;b&gt;Fish&lt;/b&gt; &amp; \"chips\" &gt; 'peas' &amp;amp;"})");
}

TEST(WordPressMe, ReadsTheNameAndABooleanCapabilityMap) {
  auto me = parse_wordpress_me(R"({"id":2,"name":"Ada &amp; Co","capabilities":{"edit_posts":true,"read":false}})");
  ASSERT_TRUE(me.ok());
  EXPECT_EQ(me->name, "Ada &amp; Co");
  EXPECT_EQ(me->capabilities.size(), 2u);
  EXPECT_TRUE(parse_wordpress_me(R"({"name":"A"})").value().capabilities.empty());
  for (const char* bad : {R"({"name":"A","capabilities":[]})", R"({"name":"A","capabilities":null})",
                          R"({"name":"A","capabilities":{"edit_posts":1}})", R"({"capabilities":{}})", "[]"}) {
    EXPECT_FALSE(parse_wordpress_me(bad).ok()) << bad;
  }
}

TEST(WordPressRequest, RefusesAStoredAddressThatDoesNotParse) {
  auto request = wordpress_request(http::Method::Get, {"not an address", "u", "p", ""}, "/wp/v2/posts");
  ASSERT_FALSE(request.ok());
  EXPECT_TRUE(to_string(request.error()).starts_with("the saved WordPress address is invalid: ")) << to_string(request.error());
}

}  // namespace
}  // namespace sorvane
