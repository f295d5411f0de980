// Connecting and publishing against a real WordPress (Debian's package, with MariaDB and PHP's
// own server on loopback), through the real dispatcher and a real keyring. One site serves the
// whole suite; CTest runs the suite as one test.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <algorithm>
#include <regex>

#include "base/base64.h"
#include "main/credential_store.h"
#include "main/secret_service_store.h"
#include "peers/wordpress_site.h"
#include "publish_transport/reply_text.h"
#include "support/fake_app.h"
#include "support/keyring_session.h"
#include "support/temp_home.h"
#include "wordpress/wordpress_media_ids.h"

namespace sorvane {
namespace {

using testing::WordPressSite;

class RealWordPress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_error = testing::KeyringSession::ensure();
    site = new WordPressSite();
  }
  static void TearDownTestSuite() {
    delete site;
    site = nullptr;
  }
  void SetUp() override {
    // A missing package or a site that does not start fails the suite; it is never skipped.
    ASSERT_EQ(keyring_error, "");
    ASSERT_EQ(site->error(), "") << "the real WordPress did not start";
    install_secret_store(make_secret_service_store());
    ASSERT_TRUE(delete_credential("wordpress_site"));
    site->reset();
  }
  void TearDown() override { (void)delete_credential("wordpress_site"); }

  testing::Settled connect(const std::string& role, std::string typed_site = "") {
    const auto& user = site->user(role);
    if (typed_site.empty()) typed_site = site->site() + "/wp-admin/";
    return app.call("connect_wordpress", {{"site", typed_site}, {"username", " " + user.username + " "},
                                          {"password", user.password}});
  }
  testing::Settled publish(Json tags, std::string status = "public", Json cover = nullptr) {
    return app.call("publish_post", {{"platform", "wordpress"}, {"title", "Notes from Anfield"},
                                     {"html", "<p>Walk on, <em>walk on</em>.</p>"}, {"publishStatus", status},
                                     {"tags", tags}, {"canonicalUrl", "not checked for WordPress"},
                                     {"coverUrl", cover}});
  }
  // The tag requests the site served: lookups and creates.
  std::size_t tag_requests() {
    std::size_t count = 0;
    for (const auto& line : site->requests()) count += line.find("rest_route=%2Fwp%2Fv2%2Ftags") != std::string::npos;
    return count;
  }
  static std::uint64_t post_id(const std::string& url) {
    std::smatch m;
    if (std::regex_search(url, m, std::regex(R"([?&](?:p|post)=(\d+))"))) return std::stoull(m[1]);
    return 0;
  }

  static inline std::string keyring_error;
  static inline WordPressSite* site = nullptr;
  testing::TempHome home;
  testing::HeadlessApp app;
};

TEST_F(RealWordPress, ConnectsWithTheApplicationPasswordAsWordPressShowsIt) {
  auto connected = connect("author");
  ASSERT_TRUE(connected.ok) << connected.value.dump();
  // The dashboard path is cut off; the display name is shown decoded.
  EXPECT_EQ(connected.value.dump(),
            R"({"connected":true,"site":")" + site->site() + R"(","account":"Ada & Co"})");
  auto listed = app.call("get_publish_connections");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value["wordpress"], connected.value);

  auto stored = read_credential("wordpress_site").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, R"({"site":")" + site->site() + R"(","username":"ada","password":")" +
                         site->user("author").password + R"(","account":"Ada & Co"})");
  auto served = site->requests();
  ASSERT_EQ(served.size(), 1u);
  EXPECT_NE(served[0].find("GET /?rest_route=%2Fwp%2Fv2%2Fusers%2Fme&context=edit"), std::string::npos) << served[0];
}

TEST_F(RealWordPress, RefusedLoginsAndReadersAreNotStoredAndKeepTheEarlierConnection) {
  ASSERT_TRUE(connect("author").ok);
  const auto& author = site->user("author");
  // WordPress 6.1 checks an application password only after its REST server has read the
  // authentication errors, so a wrong password or an unknown user reaches the client as
  // "rest_not_logged_in", and is reported as such.
  const std::string not_logged_in =
      "WordPress didn't receive the login. Some hosts remove the Authorization header before it reaches WordPress; "
      "ask your host to pass it through, then connect again.";
  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{{"site", site->site()}, {"username", "ada"}, {"password", "abcd efgh ijkl mnop qrst uvwx"}}, not_logged_in},
      {{{"site", site->site()}, {"username", "nobody"}, {"password", author.password}}, not_logged_in},
      {{{"site", site->site()}, {"username", "sam"}, {"password", site->user("subscriber").password}},
       "Sam Reader can't write posts on this site; connect an account with the Author role or higher."},
  };
  for (const auto& c : cases) {
    auto refused = app.call("connect_wordpress", c.args);
    ASSERT_FALSE(refused.ok) << c.args.dump();
    EXPECT_EQ(refused.value, c.text);
  }
  auto kept = app.call("get_publish_connections");
  EXPECT_EQ(kept.value["wordpress"]["account"], "Ada & Co");
  EXPECT_EQ(site->requests().size(), 1u + 3u);
}

TEST_F(RealWordPress, PublishesWithEachTagLookedUpOnceAndOnlyNewTagsCreated) {
  ASSERT_TRUE(connect("author").ok);
  site->reset();
  // Distinct: Data, Fresh From Sorvane, big data. New: Data (the search finds only "Big Data"
  // and "Data &amp; AI") and Fresh From Sorvane.
  Json tags = {"Data", "data", " ", "Fresh From Sorvane", "DATA ", "big data"};
  auto published = publish(tags);
  ASSERT_TRUE(published.ok) << published.value.dump();
  const std::string url = published.value["url"];
  EXPECT_TRUE(url.starts_with(site->site() + "/?p=")) << url;
  EXPECT_EQ(tag_requests(), 3u + 2u);

  auto post = site->post(post_id(url));
  EXPECT_EQ(post["status"], "publish");
  EXPECT_EQ(post["title"], "Notes from Anfield");
  EXPECT_EQ(post["content"], "<p>Walk on, <em>walk on</em>.</p>");
  std::vector<std::string> names = post["tags"];
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Big Data", "Data", "Fresh From Sorvane"}));

  // Again, as a draft: every tag exists now, so only the lookups are made.
  site->reset();
  auto draft = publish(tags, "draft");
  ASSERT_TRUE(draft.ok) << draft.value.dump();
  EXPECT_EQ(tag_requests(), 3u);
  const std::string editor = draft.value["url"];
  EXPECT_TRUE(editor.starts_with(site->site() + "/wp-admin/post.php?post=") && editor.ends_with("&action=edit"))
      << editor;
  EXPECT_EQ(site->post(post_id(editor))["status"], "draft");
  EXPECT_EQ(site->tags().size(), 4u) << site->tags().dump();
}

TEST_F(RealWordPress, ATagThatWordPressStoresEscapedIsReusedNotDoubled) {
  ASSERT_TRUE(connect("author").ok);
  site->reset();
  // "Data & AI" is stored as "Data &amp; AI"; the search asks for the name as it is stored and
  // finds it.
  auto published = publish({"data & ai"});
  ASSERT_TRUE(published.ok) << published.value.dump();
  EXPECT_EQ(tag_requests(), 1u);
  EXPECT_EQ(site->post(post_id(published.value["url"]))["tags"], Json({"Data &amp; AI"}));
  std::size_t escaped = 0;
  for (const auto& tag : site->tags()) escaped += tag["name"] == "Data &amp; AI";
  EXPECT_EQ(escaped, 1u);
}

TEST_F(RealWordPress, ATagWithMarkupCharactersKeepsEveryCharacterAndIsFoundAgain) {
  // WordPress keeps a tag's name as HTML: it strips anything like a tag from a new name and
  // reads "&amp;" as "&". Each tag below is new, and the site shows it as it was typed.
  const std::vector<std::string> typed = {"C++ <templates>", "a & b", "x &amp; y", "5 < 6 > 4", "<b>bold</b>"};
  ASSERT_TRUE(connect("author").ok);
  site->reset();
  auto published = publish(typed);
  ASSERT_TRUE(published.ok) << published.value.dump();
  EXPECT_EQ(tag_requests(), 2 * typed.size());
  const Json post = site->post(post_id(published.value["url"]));
  std::vector<std::string> shown;
  for (const auto& name : post["tags"]) shown.push_back(decode_html_entities(name.get<std::string>()));
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> expected = typed;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected) << post.dump();

  // The next post finds every one of them by its lookup and creates none.
  const std::size_t tags = site->tags().size();
  site->reset();
  auto again = publish(typed, "draft");
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(tag_requests(), typed.size());
  EXPECT_EQ(site->tags().size(), tags) << site->tags().dump();
  EXPECT_EQ(site->post(post_id(again.value["url"]))["tags"].size(), typed.size());
}

TEST_F(RealWordPress, ACoverMustHaveBeenUploadedToThisSiteInThisRun) {
  ASSERT_TRUE(connect("author").ok);
  site->reset();
  auto refused = publish(Json::array(), "public", site->media_url());
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "the cover image was not uploaded to this WordPress site; publish again");
  EXPECT_TRUE(site->requests().empty());

  // Once this run knows the image's media id, it becomes the post's featured image.
  remember_wordpress_media_id(site->media_url(), site->media_id());
  auto published = publish(Json::array(), "public", site->media_url());
  ASSERT_TRUE(published.ok) << published.value.dump();
  EXPECT_EQ(site->post(post_id(published.value["url"]))["featured_media"], site->media_id());
}

TEST_F(RealWordPress, AnUploadedImageIsServedAndBecomesTheCoverOfAPost) {
  ASSERT_TRUE(connect("author").ok);
  site->reset();
  // A 2x1 PNG: one opaque red pixel and one transparent one.
  const std::string png = base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAD0lEQVR4nGP4z8AARAwMAAz8Af9c/RSVAAAAAElFTkSuQmCC").value();
  auto uploaded = app.call("upload_image", {{"platform", "wordpress"}, {"bytesBase64", base64_encode(png)},
                                            {"contentType", "image/png"}});
  ASSERT_TRUE(uploaded.ok) << uploaded.value.dump();
  const std::string address = uploaded.value;
  EXPECT_TRUE(std::regex_match(address, std::regex(site->site() + R"(/wp-content/uploads/\d{4}/\d\d/sorvane-[0-9a-f]{12}\.png)")))
      << address;
  auto served = site->requests();
  ASSERT_EQ(served.size(), 2u);
  EXPECT_NE(served[0].find("POST /?rest_route=%2Fwp%2Fv2%2Fmedia"), std::string::npos) << served[0];
  EXPECT_NE(served[1].find("GET " + address.substr(site->site().size())), std::string::npos) << served[1];

  auto id = wordpress_media_id(address);
  ASSERT_TRUE(id);
  auto published = publish(Json::array(), "public", address);
  ASSERT_TRUE(published.ok) << published.value.dump();
  EXPECT_EQ(site->post(post_id(published.value["url"]))["featured_media"], *id);
}

TEST_F(RealWordPress, WordPressRefusesBytesThatAreNoImageOfTheirType) {
  ASSERT_TRUE(connect("author").ok);
  // The type alone decides what is sent; WordPress looks at the bytes and says no.
  auto refused = app.call("upload_image", {{"platform", "wordpress"}, {"bytesBase64", base64_encode("<?php echo 1; ?>")},
                                           {"contentType", "image/png"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_TRUE(refused.value.get<std::string>().starts_with("WordPress said: ")) << refused.value.dump();
}

TEST_F(RealWordPress, KeepsEveryTagAndAttributeOfTheBuildersHtml) {
  // The page's post builder writes this file for a document with every construct (its test
  // checks that); an author's post goes through wp_kses_post, which drops what it does not allow.
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "every-construct.html");
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!html.empty() && html.back() == '\n') html.pop_back();
  ASSERT_FALSE(html.empty());
  ASSERT_TRUE(connect("author").ok);
  auto published = app.call("publish_post", {{"platform", "wordpress"}, {"title", "Every construct"}, {"html", html},
                                             {"publishStatus", "draft"}, {"tags", Json::array()}, {"canonicalUrl", nullptr},
                                             {"coverUrl", nullptr}});
  ASSERT_TRUE(published.ok) << published.value.dump();
  // WordPress writes an empty element's closing slash with a space before it; nothing else changes.
  std::string kept = site->post(post_id(published.value["url"]))["content"];
  EXPECT_EQ(std::regex_replace(kept, std::regex(" />"), "/>"), html);
}

TEST_F(RealWordPress, ATitleIsShownAsItWasTypedMarkupCharactersAndAll) {
  // WordPress keeps a title as HTML: a typed "<template>" would be dropped by kses and a typed
  // "<b>" would make the title bold. The title is text everywhere else, and here too.
  ASSERT_TRUE(connect("author").ok);
  const std::string typed = "Why <template> & <b>bold</b> matter: 5 > 3 &amp; co";
  auto published = app.call("publish_post", {{"platform", "wordpress"}, {"title", typed}, {"html", "<p>x</p>"},
                                             {"publishStatus", "draft"}, {"tags", Json::array()},
                                             {"canonicalUrl", nullptr}, {"coverUrl", nullptr}});
  ASSERT_TRUE(published.ok) << published.value.dump();
  std::string kept = site->post(post_id(published.value["url"]))["title"];
  EXPECT_EQ(kept, "Why &lt;template&gt; &amp; &lt;b&gt;bold&lt;/b&gt; matter: 5 &gt; 3 &amp;amp; co");
  EXPECT_EQ(decode_html_entities(kept), typed);
}

TEST_F(RealWordPress, DisconnectingForgetsTheSite) {
  ASSERT_TRUE(connect("author").ok);
  auto gone = app.call("disconnect_platform", {{"platform", "wordpress"}});
  ASSERT_TRUE(gone.ok) << gone.value.dump();
  EXPECT_TRUE(gone.value.is_null());
  EXPECT_EQ(app.call("get_publish_connections").value["wordpress"].dump(),
            R"({"connected":false,"site":null,"account":null})");
  auto not_connected = publish({"x"});
  EXPECT_EQ(not_connected.value, "WordPress is not connected: connect it in Settings (the gear in the title bar)");
}

TEST_F(RealWordPress, NoPasswordReachesAReplyALogOrAFile) {
  const auto& author = site->user("author");
  std::string compact = author.password;
  compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
  const std::string basic = base64_encode("ada:" + author.password);

  ::testing::internal::CaptureStderr();
  std::vector<testing::Settled> replies;
  replies.push_back(connect("author"));
  replies.push_back(app.call("get_publish_connections"));
  replies.push_back(publish({"Data"}));
  replies.push_back(publish({"x"}, "Public"));
  replies.push_back(app.call("connect_wordpress", {{"site", site->site()}, {"username", "ada"},
                                                   {"password", author.password + "x"}}));
  replies.push_back(app.call("connect_wordpress", {{"site", "http://192.168.1.10/"}, {"username", "ada"},
                                                   {"password", author.password}}));
  // TLS spoken to a plain http server: the site cannot be reached.
  replies.push_back(app.call("connect_wordpress", {{"site", "https" + site->site().substr(4)}, {"username", "ada"},
                                                   {"password", author.password}}));
  const std::string logged = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(replies[0].ok && replies[2].ok);
  EXPECT_TRUE(replies[6].value.get<std::string>().starts_with("could not reach https://127.0.0.1:")) << replies[6].value;
  for (const std::string& secret : {author.password, compact, basic}) {
    for (const auto& reply : replies) EXPECT_EQ(reply.value.dump().find(secret), std::string::npos) << reply.value.dump();
    EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
    for (const auto& line : site->requests()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace sorvane
