#include "publish_transport/site_address.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "publish_transport/reply_text.h"

namespace sorvane {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string text_of(const Result<std::string, AppError>& r) { return r ? *r : "error: " + to_string(r.error()); }

TEST(SiteAddress, NormalisesWhatWritersPasteIntoTheConnectionForm) {
  struct Case {
    const char* typed;
    bool wordpress;
    const char* expected;
  } cases[] = {
      {"  Example.COM  ", true, "https://example.com"},
      {"https://example.com/blog/wp-admin/post.php?post=4&action=edit#x", true, "https://example.com/blog"},
      {"https://example.com/wp-adminx", true, "https://example.com/wp-adminx"},
      {"https://example.com/WP-JSON/", true, "https://example.com"},
      {"https://example.com/wp-login.php", true, "https://example.com"},
      {"https://example.com/news/wp-json/wp/v2", true, "https://example.com/news"},
      {"https://example.com/wp-adminx/wp-admin", true, "https://example.com/wp-adminx"},
      {"http://localhost:2368/ghost/", false, "http://localhost:2368"},
      {"http://blog.localhost/ghost/#/site", false, "http://blog.localhost"},
      {"http://127.0.0.1:8080/", false, "http://127.0.0.1:8080"},
      {"http://[::1]/", false, "http://[::1]"},
      {"https://ghost.example/ghostly", false, "https://ghost.example/ghostly"},
      {"https://ghost.example///", false, "https://ghost.example"},
      {"", true, "error: enter the site's address"},
      {" \u00A0\t", true, "error: enter the site's address"},
      {"ftp://example.com", true, "error: \"ftp://example.com\" is not a web address"},
      {"https://", true, "error: \"https://\" is not a web address"},
      {"exa mple.com", true, "error: \"exa mple.com\" is not a web address"},
      {"http://192.168.1.10", true,
       "error: http://192.168.1.10 is a plain http:// address, which would send your credentials unencrypted; "
       "use the site's https:// address"},
      {"http://example.com", false,
       "error: http://example.com is a plain http:// address, which would send your credentials unencrypted; "
       "use the site's https:// address"},
      {"https://admin:hunter2@example.com", true, "error: leave the login out of the site address"},
      {"https://admin@example.com", true, "error: leave the login out of the site address"},
      // The password typed into a plain http:// address never comes back in the message.
      {"http://admin:hunter2@example.com", true, "error: leave the login out of the site address"},
  };
  for (const auto& c : cases) {
    auto result = c.wordpress ? normalize_site_address(c.typed, WORDPRESS_ADDRESS_SUFFIXES)
                              : normalize_site_address(c.typed, GHOST_ADDRESS_SUFFIXES);
    EXPECT_EQ(text_of(result), c.expected) << "typed: " << c.typed;
    if (!result) {
      EXPECT_EQ(result.error().kind(), AppError::Kind::Message);
    }
  }
}

TEST(SiteAddress, ChecksCanonicalAddressesWithoutGuessingASchemeForThem) {
  struct Case {
    std::optional<std::string> input;
    const char* expected;  // "" = no canonical address
  } cases[] = {
      {std::nullopt, ""},
      {"   ", ""},
      {"  https://Example.COM  ", "https://example.com/"},
      {"http://example.com/a b", "http://example.com/a%20b"},
      {"https://example.com/post?id=1#top", "https://example.com/post?id=1#top"},
      {"example.com/post", "error: the canonical URL \"example.com/post\" is not a valid http(s) address"},
      {"ftp://example.com/x", "error: the canonical URL \"ftp://example.com/x\" is not a valid http(s) address"},
      {"mailto:me@example.com", "error: the canonical URL \"mailto:me@example.com\" is not a valid http(s) address"},
  };
  for (const auto& c : cases) {
    auto result = check_canonical_url(c.input);
    std::string got = !result ? "error: " + to_string(result.error()) : result->value_or("");
    EXPECT_EQ(got, c.expected) << c.input.value_or("(none)");
  }
}

TEST(SiteAddress, UploadNamesCarryTwelveFreshRandomHexDigits) {
  auto first = upload_file_name("png");
  auto second = upload_file_name("png");
  EXPECT_TRUE(std::regex_match(first, std::regex("sorvane-[0-9a-f]{12}\\.png"))) << first;
  EXPECT_NE(first, second);
}

TEST(ReplyText, SummarisesBodiesIntoOneShortLine) {
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {"<p>Bad&nbsp;&amp;&nbsp;wrong</p>", "Bad & wrong"},
      {"", "an empty response"},
      {" \n\t\u00A0 ", "an empty response"},
      {"<html><body>\n  <h1>502</h1>\n  Bad   gateway\n</body></html>", "502 Bad gateway"},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "\u2026"},
      {std::string(199, 'a') + " b c", std::string(199, 'a') + " \u2026"},
      {std::string(200, 'a') + "   ", std::string(200, 'a')},
      {repeat("é", 201), repeat("é", 200) + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_response_body(c.body), c.expected) << c.body;
}

TEST(ReplyText, RemovesMarkupAndDecodesTheCommonEntitiesOnce) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a > b", "a > b"},
      {"keep < this is gone", "keep "},
      {"<b>bold</b> &lt;tag&gt;", "bold <tag>"},
      {"&quot;q&quot; &#039;a&#39; it&#8217;s", "\"q\" 'a' it\u2019s"},
      {"&amp;lt; stays an entity", "&lt; stays an entity"},
      {"&eacute; is not decoded", "&eacute; is not decoded"},
      {"&&lt; &amp;amp; &amp;#39; &lt &nbsp&nbsp;", "&< &amp; &#39; &lt &nbsp "},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.text), c.expected) << c.text;
}

TEST(ReplyText, ALargePageFullOfEntitiesIsReadInOnePass) {
  // A site's error page may be megabytes of entities; decoding them one replacement at a time
  // moved the rest of the page each time and held the publishing worker for minutes.
  std::string page;
  for (int i = 0; i < 64 * 1024; ++i) page += "&nbsp;&lt;&amp;&#8217;";
  const auto start = std::chrono::steady_clock::now();
  std::string decoded = decode_html_entities(page);
  std::string summary = summarize_response_body(page);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(decoded.size(), 64u * 1024u * std::string(" <&\u2019").size());
  EXPECT_TRUE(summary.starts_with("<&\u2019 <&\u2019 ")) << summary.substr(0, 40);
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace sorvane
