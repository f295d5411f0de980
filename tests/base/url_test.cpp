#include "base/ip_ranges.h"
#include "base/url.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Url, ParsesAndSerialisesAsBrowsersDo) {
  struct Case {
    const char* input;
    const char* href;
  } cases[] = {
      {"https://Example.COM", "https://example.com/"},
      {"  https://example.com/a b?c d#e f  ", "https://example.com/a%20b?c%20d#e%20f"},
      {"HTTPS://example.com:443/x", "https://example.com/x"},
      {"http://example.com:8080", "http://example.com:8080/"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https://example.com/a/%2e%2E/c", "https://example.com/c"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"https:example.com", "https://example.com/"},
      {"https://ex\tam\nple.com/", "https://example.com/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:80/", "http://[::1]/"},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"https://user:pa ss@example.com/", "https://user:pa%20ss@example.com/"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"https://example.com/é?é#é", "https://example.com/%C3%A9?%C3%A9#%C3%A9"},
      {"https://example.com/?a'b", "https://example.com/?a%27b"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"file:///tmp/x", "file:///tmp/x"},
      {"non-spec://Host/Path", "non-spec://Host/Path"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, RefusesWhatBrowsersRefuse) {
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {"", "relative URL without a base"},
      {"example.com", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://example.com:99999/", "invalid port number"},
      {"https://example.com:8a/", "invalid port number"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3]/", "invalid IPv6 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://xn--a.example/", "invalid international domain name"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error(), c.error) << c.input;
  }
}

TEST(Url, ResolvesRelativeReferencesAgainstABase) {
  auto base = Url::parse("https://site.example:8443/blog/post?x=1#top");
  ASSERT_TRUE(base.ok());
  struct Case {
    const char* input;
    const char* href;
  } cases[] = {
      {"/other", "https://site.example:8443/other"},
      {"next", "https://site.example:8443/blog/next"},
      {"../up", "https://site.example:8443/up"},
      {"?y=2", "https://site.example:8443/blog/post?y=2"},
      {"#end", "https://site.example:8443/blog/post?x=1#end"},
      {"//cdn.example/a", "https://cdn.example/a"},
      {"http://plain.example", "http://plain.example/"},
      {"https:rel", "https://site.example:8443/blog/rel"},
      {"", "https://site.example:8443/blog/post?x=1"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input, &*base);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, SerialisesOriginsWithoutDefaultPortsAndNullForOpaqueAddresses) {
  struct Case {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://Other.example:443/path?q", "https://other.example"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"http://[::1]/", "http://[::1]"},
      {"mailto:someone@example.com", "null"},
      {"file:///etc/passwd", "null"},
      {"data:text/plain,hi", "null"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(Url, PathSetterAndQueryPairsKeepTheRestOfTheAddress) {
  auto url = Url::parse("https://example.com:8443/blog/wp-admin/?page=1#x");
  ASSERT_TRUE(url.ok());
  url->set_pathname("/blog");
  EXPECT_EQ(url->href(), "https://example.com:8443/blog?page=1#x");
  url->set_pathname("");
  EXPECT_EQ(url->pathname(), "/");
  url->clear_query();
  url->clear_fragment();
  url->append_query_pair("rest_route", "/wp/v2/tags");
  url->append_query_pair("search", "a b&c");
  EXPECT_EQ(url->href(), "https://example.com:8443/?rest_route=%2Fwp%2Fv2%2Ftags&search=a+b%26c");
}

TEST(Url, TellsLoopbackAddressesAndLocalhostNames) {
  for (const char* host : {"127.0.0.1", "127.255.3.4", "::1", "[::1]", "::ffff:127.0.0.2", "[0:0:0:0:0:0:0:1]"}) {
    EXPECT_TRUE(is_loopback_ip(host)) << host;
  }
  for (const char* host : {"128.0.0.1", "10.0.0.1", "192.168.1.10", "::2", "localhost", "127.0.0", "::ffff:10.0.0.1"}) {
    EXPECT_FALSE(is_loopback_ip(host)) << host;
  }
  EXPECT_TRUE(is_localhost_name("LocalHost"));
  EXPECT_TRUE(is_localhost_name("blog.localhost"));
  EXPECT_FALSE(is_localhost_name("notlocalhost"));
  EXPECT_FALSE(is_localhost_name("localhost.example"));
}

}  // namespace
}  // namespace sorvane
