#include "base/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "peers/medium_peer.h"
#include "support/connect_proxy.h"

namespace sorvane::http {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MediumPeer;

class HttpClientTest : public ::testing::Test {
 protected:
  Client client(ClientOptions options = {}) {
    if (options.user_agent.empty()) options.user_agent = "Test/1";
    if (!options.ca_bundle) options.ca_bundle = peer.ca();
    auto c = Client::create(std::move(options));
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }
  std::string https(std::string_view path, std::string_view host = "localhost") const {
    return "https://" + std::string(host) + ":" + std::to_string(peer.https_port()) + std::string(path);
  }
  static Request get(const std::string& url) { return Request::make(Method::Get, url).value(); }

  MediumPeer peer{"secret-token"};
};

// The authorities a client trusts are its own: one client trusting the peer's throwaway
// authority changes nothing for another, which keeps the system's store.
TEST_F(HttpClientTest, TrustsTheAuthoritiesOfItsOwnOptionsOnly) {
  auto trusting = client();
  auto system = Client::create({.user_agent = "Test/1"}).value();
  EXPECT_TRUE(trusting.send(get(https("/v1/me"))).ok());
  auto refused = system.send(get(https("/v1/me")));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(trusting.send(get(https("/v1/me"))).ok());
}

TEST_F(HttpClientTest, SendsExactlyTheRequestItWasGivenAndReadsTheWholeReply) {
  peer.script(json::array({{{"status", 200},
                            {"headers", {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Trace", "a1"}}},
                            {"body", "hello"}}}));
  auto request = get(https("/v1/anything"));
  request.header("Accept", "application/json").query("q", "a b/c");
  auto c = client();
  auto reply = c.send(request);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->header("x-trace"), "a1");
  EXPECT_EQ(reply->text(), "hello");
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].listener, "https");
  EXPECT_EQ(seen[0].raw, "GET /v1/anything?q=a+b%2Fc HTTP/1.1\r\n"
                         "Host: localhost:" + std::to_string(peer.https_port()) + "\r\n"
                         "User-Agent: Test/1\r\n"
                         "Accept: application/json\r\n\r\n");
}

TEST_F(HttpClientTest, SendsFormJsonAndMultipartBodies) {
  auto c = client();
  auto form = Request::make(Method::Post, https("/v1/form")).value();
  form.form_body({{"name", "A & B"}, {"path", "/x"}});
  ASSERT_TRUE(c.send(form).ok());
  auto put = Request::make(Method::Put, https("/v1/json")).value();
  put.json_body(R"({"a":1})");
  ASSERT_TRUE(c.send(put).ok());
  auto upload = Request::make(Method::Post, https("/v1/images")).value();
  upload.header("Authorization", "Bearer secret-token", Sensitivity::Sensitive);
  upload.multipart_body({{"image", std::string("\x89PNG\0\1", 6), "image/png", "sorvane-0123456789ab.png"}});
  auto uploaded = c.send(upload);
  ASSERT_TRUE(uploaded.ok());
  EXPECT_EQ(uploaded->status, 201) << uploaded->text();

  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].raw.ends_with("Content-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: 22\r\n\r\nname=A+%26+B&path=%2Fx"))
      << seen[0].raw;
  EXPECT_TRUE(seen[1].raw.starts_with("PUT /v1/json HTTP/1.1\r\n"));
  EXPECT_TRUE(seen[1].raw.ends_with("Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}"));
  EXPECT_NE(seen[2].raw.find("Content-Type: multipart/form-data; boundary="), std::string::npos);
  EXPECT_NE(seen[2].raw.find("Content-Disposition: form-data; name=\"image\"; filename=\"sorvane-0123456789ab.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n" + std::string("\x89PNG\0\1", 6)),
            std::string::npos);
}

TEST_F(HttpClientTest, FollowsRedirectsKeepingCredentialsOnlyWithinTheOrigin) {
  // Same origin (relative Location), then another host name of the same server: another origin.
  peer.script(json::array({
      {{"status", 302}, {"headers", {{"Location", "/v1/step"}}}},
      {{"status", 307}, {"headers", {{"Location", https("/v1/me", "127.0.0.1")}}}},
  }));
  auto request = get(https("/v1/me"));
  request.header("Authorization", "Bearer secret-token", Sensitivity::Sensitive).header("Accept", "application/json");
  auto c = client({.security = TransportSecurity::HttpsOnly});
  auto reply = c.send(request);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 401);  // the token stayed behind
  EXPECT_EQ(reply->url, https("/v1/me", "127.0.0.1"));
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].raw.find("Authorization: Bearer secret-token"), std::string::npos);
  EXPECT_NE(seen[1].raw.find("Authorization: Bearer secret-token"), std::string::npos);
  EXPECT_TRUE(seen[1].raw.starts_with("GET /v1/step HTTP/1.1\r\n"));
  EXPECT_EQ(seen[2].raw.find("Authorization"), std::string::npos) << seen[2].raw;
  EXPECT_NE(seen[2].raw.find("Accept: application/json"), std::string::npos);
}

TEST_F(HttpClientTest, RedirectsChangeOrKeepTheMethodAsBrowsersDo) {
  peer.script(json::array({
      {{"status", 307}, {"headers", {{"Location", "/v1/kept"}}}},
      {{"status", 303}, {"headers", {{"Location", "/v1/seen"}}}},
  }));
  auto post = Request::make(Method::Post, https("/v1/start")).value();
  post.json_body("{}");
  auto c = client();
  ASSERT_TRUE(c.send(post).ok());
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[1].raw.starts_with("POST /v1/kept HTTP/1.1\r\n"));
  EXPECT_TRUE(seen[1].raw.ends_with("\r\n\r\n{}"));
  EXPECT_TRUE(seen[2].raw.starts_with("GET /v1/seen HTTP/1.1\r\n"));
  EXPECT_EQ(seen[2].raw.find("Content-Type"), std::string::npos);
}

TEST_F(HttpClientTest, RefusesRedirectsToPlainHttpAndPastTheLimit) {
  auto c = client({.security = TransportSecurity::HttpsOnly});
  peer.script(json::array({{{"status", 301},
                            {"headers", {{"Location", "http://localhost:" + std::to_string(peer.http_port()) + "/v1/me"}}}}}));
  auto downgraded = c.send(get(https("/v1/me")));
  ASSERT_FALSE(downgraded.ok());
  EXPECT_EQ(downgraded.error(), "refused a redirect to a plain http:// address; only https:// redirects are followed");

  json loop = json::array();
  for (int i = 0; i < 11; ++i) loop.push_back({{"status", 302}, {"headers", {{"Location", "/v1/again"}}}});
  peer.reset();
  peer.script(loop);
  auto looping = c.send(get(https("/v1/again")));
  ASSERT_FALSE(looping.ok());
  EXPECT_EQ(looping.error(), "too many redirects (more than 10)");
  EXPECT_EQ(peer.requests().size(), 11u);
}

TEST_F(HttpClientTest, WithoutRedirectsTheRedirectItselfIsTheAnswer) {
  peer.script(json::array({{{"status", 301}, {"headers", {{"Location", "https://elsewhere.example/"}}}, {"body", "moved"}}}));
  auto c = client({.redirects = RedirectPolicy::None});
  auto reply = c.send(get(https("/v1/me")));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 301);
  EXPECT_EQ(reply->header("Location"), "https://elsewhere.example/");
  EXPECT_EQ(peer.requests().size(), 1u);
}

// A loaded parallel run may wake the client seconds late, so the time bounds below use the margin
// between the limit (1 s) and the peer's 5 s stall: only a limit that works ends the request before
// the peer would have answered. (With two hops of 0.7 s the failure itself is the proof.)
TEST_F(HttpClientTest, AStalledPeerFailsAtTheLimitLongBeforeItWouldAnswer) {
  struct Case {
    const char* name;
    json reply;
  } cases[] = {
      {"before the head", {{"status", 200}, {"body", "late"}, {"stall", 5}}},
      {"inside the body", {{"status", 200}, {"body", "half and half"}, {"stall_body", 5}}},
  };
  for (const auto& c : cases) {
    peer.script(json::array({c.reply}));
    auto cl = client({.timeout = 1s});
    auto start = std::chrono::steady_clock::now();
    auto reply = cl.send(get(https("/v1/me")));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_TRUE(reply.error().starts_with("the request took longer than its time limit")) << reply.error();
    EXPECT_LT(took, 4s) << c.name;
  }
}

// The idle limit ends an exchange that stops sending, while one that keeps sending may take as
// long as it needs.
TEST_F(HttpClientTest, AnIdleLimitEndsAStalledExchangeButNotASlowOne) {
  struct Case {
    const char* name;
    json reply;
  } cases[] = {
      {"before the head", {{"status", 200}, {"body", "late"}, {"stall", 5}}},
      {"inside the body", {{"status", 200}, {"body", "half and half"}, {"stall_body", 5}}},
  };
  for (const auto& c : cases) {
    peer.script(json::array({c.reply}));
    auto cl = client({.idle_timeout = 1s});
    auto start = std::chrono::steady_clock::now();
    auto reply = cl.send(get(https("/v1/me")));
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), "the server sent nothing for 1 second") << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << c.name;
  }
  peer.script(json::array({{{"status", 200}, {"body", "in time"}, {"stall", 0.3}}}));
  auto answered = client({.idle_timeout = 3s}).send(get(https("/v1/me")));
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->body, "in time");
}

TEST_F(HttpClientTest, TheLimitCoversEveryRedirectOfTheExchange) {
  // Each hop alone fits the limit; together they do not.
  peer.script(json::array({{{"status", 302}, {"headers", {{"Location", "/v1/next"}}}, {"stall", 0.7}},
                           {{"status", 200}, {"body", "late"}, {"stall", 0.7}}}));
  auto c = client({.timeout = 1s});
  auto start = std::chrono::steady_clock::now();
  auto reply = c.send(get(https("/v1/first")));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().starts_with("the request took longer than its time limit")) << reply.error();
  EXPECT_LT(took, 4s);
}

TEST_F(HttpClientTest, PlainHttpIsAllowedOnlyToThisComputer) {
  auto c = client({.security = TransportSecurity::HttpsOnly});
  auto local = c.send(get("http://localhost:" + std::to_string(peer.http_port()) + "/v1/nothing"));
  ASSERT_TRUE(local.ok()) << local.error();
  EXPECT_EQ(local->status, 401);

  auto remote = c.send(get("http://192.0.2.10/v1/me"));
  ASSERT_FALSE(remote.ok());
  EXPECT_EQ(remote.error(), "refused the plain http:// address of 192.0.2.10; only https:// is allowed");

  auto other_scheme = c.send(get("ftp://localhost/"));
  ASSERT_FALSE(other_scheme.ok());
  EXPECT_EQ(other_scheme.error(), "unsupported address scheme \"ftp\"; only http:// and https:// are used");
}

TEST_F(HttpClientTest, APeerCheckRefusesBeforeAnyByteIsSent) {
  std::string checked;
  auto c = client({.peer_check = [&](std::string_view ip) -> std::optional<std::string> {
                     checked = ip;
                     return "refusing " + std::string(ip);
                   }});
  auto reply = c.send(get(https("/v1/me")));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "refusing 127.0.0.1");
  EXPECT_EQ(checked, "127.0.0.1");
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(HttpClientTest, StreamsTheBodyAndStopsWhenAHandlerSaysSo) {
  peer.script(json::array({{{"status", 200}, {"body", std::string(200000, 'x')}},
                           {{"status", 404}, {"body", "not here"}}}));
  auto c = client();
  std::size_t received = 0;
  auto streamed = c.stream(get(https("/v1/big")), nullptr, [&](std::string_view chunk) {
    received += chunk.size();
    return true;
  });
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  EXPECT_TRUE(streamed->complete);
  EXPECT_EQ(received, 200000u);

  bool body_seen = false;
  auto stopped = c.stream(
      get(https("/v1/missing")), [](const ResponseHead& head) { return head.status < 400; },
      [&](std::string_view) { return body_seen = true; });
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_FALSE(stopped->complete);
  EXPECT_EQ(stopped->head.status, 404);
  EXPECT_FALSE(body_seen);
}

TEST_F(HttpClientTest, RefusesABodyLargerThanItsLimit) {
  peer.script(json::array({{{"status", 200}, {"body", std::string(5000, 'x')}}}));
  auto c = client({.max_body_bytes = 4096});
  auto reply = c.send(get(https("/v1/big")));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "the reply is larger than 4096 bytes");
}

// The proxy variables of the environment, set for one test and put back after it.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : kNames) {
      const char* value = ::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("https_proxy", proxy.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
    }
  }

 private:
  static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(HttpClientTest, ThroughAProxyTheServersOwnAnswerIsRead) {
  // The proxy's "200 Connection established" opens the tunnel; it is no answer of the server.
  testing::ConnectProxy proxy;
  ProxyEnvironment environment(proxy.url());
  peer.script(json::array({
      {{"status", 404}, {"headers", {{"Content-Type", "text/plain"}}}, {"body", "not here"}},
      {{"status", 302}, {"headers", {{"Location", https("/v1/me", "127.0.0.1")}}}},
  }));
  auto c = client({.security = TransportSecurity::HttpsOnly});
  auto missing = c.send(get(https("/v1/missing")));
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->header("Content-Type"), "text/plain");
  EXPECT_EQ(missing->body, "not here");

  auto request = get(https("/v1/me"));
  request.header("Authorization", "Bearer secret-token", Sensitivity::Sensitive);
  auto followed = c.send(request);
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->status, 401);  // followed to the other origin, without the token
  EXPECT_EQ(followed->url, https("/v1/me", "127.0.0.1"));

  peer.script(json::array({{{"status", 301}, {"headers", {{"Location", "https://elsewhere.example/"}}}, {"body", "moved"}}}));
  auto unfollowed = client({.redirects = RedirectPolicy::None}).send(get(https("/v1/me")));
  ASSERT_TRUE(unfollowed.ok()) << unfollowed.error();
  EXPECT_EQ(unfollowed->status, 301);
  EXPECT_EQ(unfollowed->header("Location"), "https://elsewhere.example/");

  EXPECT_GE(proxy.tunnels().size(), 3u) << ::testing::PrintToString(proxy.tunnels());
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].raw.find("Authorization"), std::string::npos) << seen[2].raw;
}

TEST(HttpText, DecodesWithTheNamedCharsetAndReplacesWhatDoesNotDecode) {
  EXPECT_EQ(content_type_charset("text/html; Charset=\"ISO-8859-1\""), "iso-8859-1");
  EXPECT_EQ(content_type_charset("application/json"), "");
  EXPECT_EQ(decode_text("caf\xE9", "iso-8859-1"), "café");
  EXPECT_EQ(decode_text("\xE2\x80\x99 ok", ""), "’ ok");
  EXPECT_EQ(decode_text("a\xFF" "b\xE2\x82", "utf-8"), "a\uFFFDb\uFFFD");
  EXPECT_EQ(decode_text("\xEF\xBB\xBFhi", "utf-8"), "hi");
  EXPECT_EQ(decode_text("caf\xE9", "no-such-charset"), "caf\uFFFD");
}

}  // namespace
}  // namespace sorvane::http
