// Uploading images to the three platforms and checking that the answered address serves an
// image: against the loopback Medium peer, the Ghost peer (tokens checked with `jose`),
// scripted WordPress replies and scripted image hosts. The real WordPress upload runs in
// tests/wordpress/real_site_suite.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>

#include "ghost/ghost_credentials.h"
#include "peers/ghost_peer.h"
#include "peers/medium_peer.h"
#include "peers/scripted_site.h"
#include "publish/image_upload.h"
#include "support/scripted_http_server.h"
#include "wordpress/wordpress_credentials.h"
#include "wordpress/wordpress_media_ids.h"

namespace sorvane {
namespace {

using nlohmann::json;
using testing::GhostPeer;
using testing::MediumPeer;
using testing::ScriptedHttpServer;
using testing::ScriptedSite;

constexpr const char* kToken = "medium-integration-token";
// The first bytes of a PNG file; the platforms here never look further.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "not really the rest of a png";

// Credential-store entries held in memory: upload reads them through the same reader type the
// command layer hands it.
struct Entries {
  std::map<std::string, std::string, std::less<>> stored;
  CredentialReader reader() {
    return [this](std::string_view entry) -> Result<std::optional<std::string>> {
      auto found = stored.find(entry);
      if (found == stored.end()) return std::optional<std::string>();
      return std::optional<std::string>(found->second);
    };
  }
};

std::string text_of(const Result<std::string, AppError>& result) {
  return result ? "ok: " + *result : to_string(result.error());
}
std::string text_of(const Result<void, AppError>& result) { return result ? "ok" : to_string(result.error()); }

// An image host whose answer is chosen per request path.
class ImageHost {
 public:
  ImageHost()
      : server_([this](const std::string& request, const auto& send) {
          auto space = request.find(' ');
          std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
          std::function<void(const std::function<bool(std::string_view)>&)> answer;
          {
            std::lock_guard lock(mutex_);
            auto found = answers_.find(path);
            if (found != answers_.end()) answer = found->second;
          }
          if (answer) answer(send);
          else send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }) {}

  void on(const std::string& path, std::string raw) {
    on_stream(path, [raw](const auto& send) { send(raw); });
  }
  void on_stream(const std::string& path, std::function<void(const std::function<bool(std::string_view)>&)> answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  std::vector<std::string> requests() { return server_.requests(); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::function<void(const std::function<bool(std::string_view)>&)>> answers_;
  ScriptedHttpServer server_;
};

std::string reply(const std::string& status_line, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status_line + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class ImageUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoints = {.medium_api_base = medium.https_base(), .ca_bundle = medium.ca()};
    entries.stored["medium_token"] = kToken;
  }
  void connect_ghost(const std::string& site) {
    entries.stored["ghost_site"] =
        dump_json(ghost::to_json(ghost::Credentials{site, GhostPeer::kKey, "Loopback Ghost"}));
  }
  void connect_wordpress(const std::string& site) {
    entries.stored["wordpress_site"] =
        dump_json(wordpress::to_json(wordpress::Credentials{site, "ada", "abcd efgh", "Ada"}));
  }
  Result<std::string, AppError> upload(PublishPlatform platform, std::string_view type, std::string bytes = kPng) {
    return upload_platform_image(platform, std::move(bytes), type, entries.reader(), endpoints);
  }

  MediumPeer medium{kToken};
  PublishEndpoints endpoints;
  Entries entries;
};

TEST_F(ImageUpload, MediumTakesAMultipartFileNamedByTypeAndItsAddressIsChecked) {
  struct Case {
    std::string type;
    std::string file_name;
  } cases[] = {{"image/png", "image.png"}, {"image/jpeg", "image.jpg"}, {"image/gif", "image.gif"},
               {"image/tiff", "image.tiff"}};
  for (const auto& c : cases) {
    medium.reset();
    auto address = upload(PublishPlatform::Medium, c.type, kPng + c.type);
    ASSERT_TRUE(address) << text_of(address);
    EXPECT_TRUE(address->starts_with("https://localhost:" + std::to_string(medium.https_port()) + "/images/1*"))
        << *address;
    auto seen = medium.requests();
    ASSERT_EQ(seen.size(), 2u);
    const std::string& post = seen[0].raw;
    EXPECT_TRUE(post.starts_with("POST /v1/images HTTP/1.1\r\n")) << post;
    EXPECT_NE(post.find("Authorization: Bearer " + std::string(kToken) + "\r\n"), std::string::npos);
    EXPECT_NE(post.find("Accept: application/json\r\n"), std::string::npos);
    EXPECT_NE(post.find("Accept-Charset: utf-8\r\n"), std::string::npos);
    EXPECT_NE(post.find("Content-Disposition: form-data; name=\"image\"; filename=\"" + c.file_name +
                        "\"\r\nContent-Type: " + c.type + "\r\n\r\n" + kPng + c.type),
              std::string::npos)
        << post;
    // The check asks for the first kilobyte only, and never carries the token.
    const std::string& check = seen[1].raw;
    EXPECT_TRUE(check.starts_with("GET /images/1*")) << check;
    EXPECT_NE(check.find("Range: bytes=0-1023\r\n"), std::string::npos) << check;
    EXPECT_EQ(check.find("Authorization"), std::string::npos) << check;
  }
}

TEST_F(ImageUpload, ATypeThePlatformDoesNotStoreIsRefusedBeforeAnyRequest) {
  GhostPeer ghost;
  connect_ghost(ghost.site());
  ScriptedSite wordpress;
  connect_wordpress(wordpress.site());
  const std::string medium_text = "image host error: Medium's image endpoint accepts PNG, JPEG, GIF and TIFF; ";
  struct Case {
    PublishPlatform platform;
    std::string type;
    std::string text;
  } cases[] = {
      {PublishPlatform::Medium, "image/webp",
       medium_text + "image/webp is not supported. Convert the image to one of those formats."},
      {PublishPlatform::Medium, "IMAGE/PNG",
       medium_text + "IMAGE/PNG is not supported. Convert the image to one of those formats."},
      {PublishPlatform::Medium, "image/svg+xml",
       medium_text + "image/svg+xml is not supported. Convert the image to one of those formats."},
      {PublishPlatform::Ghost, "image/tiff",
       "image host error: Ghost stores PNG, JPEG, GIF and WebP images; image/tiff is not one of them."},
      {PublishPlatform::Ghost, "image/png; charset=binary",
       "image host error: Ghost stores PNG, JPEG, GIF and WebP images; image/png; charset=binary is not one of them."},
      {PublishPlatform::WordPress, "image/tiff",
       "image host error: WordPress stores PNG, JPEG, GIF and WebP images; image/tiff is not one of them."},
      {PublishPlatform::WordPress, "",
       "image host error: WordPress stores PNG, JPEG, GIF and WebP images;  is not one of them."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(upload(c.platform, c.type)), c.text);
  }
  EXPECT_TRUE(medium.requests().empty());
  EXPECT_TRUE(ghost.requests().empty());
  EXPECT_TRUE(wordpress.requests().empty());
}

TEST_F(ImageUpload, AMissingConnectionIsReportedBeforeTheType) {
  entries.stored.clear();
  EXPECT_EQ(text_of(upload(PublishPlatform::Medium, "image/webp")), "not authenticated: medium token is not set");
  EXPECT_EQ(text_of(upload(PublishPlatform::Ghost, "image/tiff")),
            "Ghost is not connected: connect it in Settings (the gear in the title bar)");
  EXPECT_EQ(text_of(upload(PublishPlatform::WordPress, "text/plain")),
            "WordPress is not connected: connect it in Settings (the gear in the title bar)");
  EXPECT_TRUE(medium.requests().empty());
}

TEST_F(ImageUpload, GhostTakesTheFileThenThePurposeAndServesTheUpload) {
  GhostPeer ghost;
  connect_ghost(ghost.site());
  auto address = upload(PublishPlatform::Ghost, "image/webp", "RIFF....WEBPVP8 ");
  ASSERT_TRUE(address) << text_of(address);
  EXPECT_TRUE(std::regex_match(*address, std::regex(ghost.site() + R"(/content/images/\d{4}/\d\d/sorvane-[0-9a-f]{12}\.webp)")))
      << *address;
  auto seen = ghost.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /ghost/api/admin/images/upload/");
  EXPECT_TRUE(seen[0].headers["authorization"].get<std::string>().starts_with("Ghost ey"));
  EXPECT_TRUE(seen[0].headers["content-type"].get<std::string>().starts_with("multipart/form-data; boundary="));
  const std::string& body = seen[0].body;
  auto file = body.find("name=\"file\"; filename=\"sorvane-");
  auto purpose = body.find("name=\"purpose\"\r\n\r\nimage\r\n");
  ASSERT_NE(file, std::string::npos) << body;
  ASSERT_NE(purpose, std::string::npos) << body;
  EXPECT_LT(file, purpose);
  EXPECT_NE(body.find("Content-Type: image/webp\r\n\r\nRIFF....WEBPVP8 \r\n"), std::string::npos) << body;
  EXPECT_EQ(seen[1].method + " " + seen[1].path, "GET " + address->substr(ghost.site().size()));
  EXPECT_EQ(seen[1].headers["range"], "bytes=0-1023");
  EXPECT_FALSE(seen[1].headers.contains("authorization"));
}

TEST_F(ImageUpload, GhostAnswersAreReadForTheFirstImageOnly) {
  GhostPeer ghost;
  connect_ghost(ghost.site());
  ImageHost host;
  host.on("/first.png", reply("200 OK", "Content-Type: image/png\r\n", kPng));
  const std::string unexpected = "Ghost sent an unexpected answer to the image upload: ";
  struct Case {
    int status;
    std::string body;
    json headers;
    std::string text;
  } cases[] = {
      {201, R"({"images":[{"url":")" + host.url("/first.png") + R"(","ref":null},{"url":"http://127.0.0.1:1/second.png"}]})",
       json::object(), "ok: " + host.url("/first.png")},
      {201, R"({"images":[]})", json::object(),
       "image host error: Ghost accepted the image but returned no address for it"},
      {201, R"({"images":[{"ref":"x"}]})", json::object(), unexpected + R"({"images":[{"ref":"x"}]})"},
      {200, "<html><body>Maintenance</body></html>", json::object(), unexpected + "Maintenance"},
      {413, R"({"errors":[{"message":"Request entity too large","context":"The file is larger than 5MB.","type":"RequestEntityTooLargeError"}]})",
       json::object(), "Ghost said: Request entity too large The file is larger than 5MB."},
      {302, "", {{"Location", "https://ghost.example/ghost/api/admin/images/upload/"}},
       ghost.site() + " redirects to https://ghost.example. Connect Ghost again in Settings using the address it "
                      "redirects to."},
  };
  for (const auto& c : cases) {
    ghost.reset();
    ghost.script(json::array({{{"status", c.status}, {"body", c.body}, {"headers", c.headers}}}));
    EXPECT_EQ(text_of(upload(PublishPlatform::Ghost, "image/png")), c.text) << c.body;
  }
}

// A site's own words are quoted as any other input is: a few hundred characters and the length,
// however much the site sent.
TEST_F(ImageUpload, WhatAGhostOrWordPressSiteSaidIsQuotedAsAShortExcerpt) {
  const std::string said(4 << 20, 'm');
  const std::string cut = std::string(256, 'm') + "\u2026";
  GhostPeer ghost;
  connect_ghost(ghost.site());
  struct GhostCase {
    int status;
    json error;
    std::string text;
  } ghost_cases[] = {
      {413, {{"message", said}, {"context", "big"}}, "Ghost said: " + cut + " (4194308 bytes)"},
      {422, {{"message", "Validation error."}, {"context", said}}, "Ghost said: Validation error. " + std::string(238, 'm') + "\u2026 (4194322 bytes)"},
      {401, {{"message", said}, {"context", nullptr}},
       "Ghost rejected the Admin API key (" + cut + " (4194304 bytes)). Check that it is the Admin API key of an "
       "active custom integration, and that this computer's clock is right."},
  };
  for (const auto& c : ghost_cases) {
    ghost.reset();
    ghost.script(json::array({{{"status", c.status}, {"body", json{{"errors", json::array({c.error})}}.dump()}}}));
    EXPECT_EQ(text_of(upload(PublishPlatform::Ghost, "image/png")), c.text) << c.status;
  }

  ScriptedSite site;
  connect_wordpress(site.site());
  site.queue(500, json{{"code", "rest_upload_error"}, {"message", said}}.dump());
  EXPECT_EQ(text_of(upload(PublishPlatform::WordPress, "image/png")),
            "WordPress said: " + cut + " (4194304 bytes) (rest_upload_error)");
  site.queue(500, json{{"code", said}, {"message", "Sorry."}}.dump());
  EXPECT_EQ(text_of(upload(PublishPlatform::WordPress, "image/png")), "WordPress said: Sorry. (" + cut + " (4194304 bytes))");
}

TEST_F(ImageUpload, WordPressTakesTheRawBytesAndRemembersTheMediaIdOfEachAddress) {
  ScriptedSite site;
  connect_wordpress(site.site());
  ImageHost host;
  host.on("/wp-content/uploads/a.gif", reply("206 Partial Content", "Content-Type: image/gif\r\n", "GIF89a"));
  const std::string address = host.url("/wp-content/uploads/a.gif");
  const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;\r\n", 16);
  site.queue(201, R"({"id":41,"source_url":")" + address + R"(","media_type":"image"})");
  ASSERT_EQ(text_of(upload(PublishPlatform::WordPress, "image/gif", gif)), "ok: " + address);
  EXPECT_EQ(wordpress_media_id(address), std::optional<std::uint64_t>(41));

  auto seen = site.requests();
  ASSERT_EQ(seen.size(), 1u);
  const std::string& request = seen[0];
  EXPECT_TRUE(request.starts_with("POST /?rest_route=%2Fwp%2Fv2%2Fmedia HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Content-Type: image/gif\r\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(request, std::regex("\r\nContent-Disposition: attachment; filename=\"sorvane-[0-9a-f]{12}\\.gif\"\r\n")))
      << request;
  EXPECT_NE(request.find("Authorization: Basic "), std::string::npos);
  EXPECT_TRUE(request.ends_with("\r\n\r\n" + gif)) << request;

  // The same address again: the later id wins.
  site.queue(201, R"({"id":42,"source_url":")" + address + R"("})");
  ASSERT_EQ(text_of(upload(PublishPlatform::WordPress, "image/gif", gif)), "ok: " + address);
  EXPECT_EQ(wordpress_media_id(address), std::optional<std::uint64_t>(42));
}

TEST_F(ImageUpload, WordPressAnswersThatCannotBeReadOrRefuseAreReported) {
  ScriptedSite site;
  connect_wordpress(site.site());
  const std::string unexpected = "WordPress sent an unexpected answer to the image upload: ";
  struct Case {
    int status;
    std::string body;
    std::string text;
  } cases[] = {
      {201, R"({"id":-3,"source_url":"http://127.0.0.1:1/x.png"})", unexpected + R"({"id":-3,"source_url":"http://127.0.0.1:1/x.png"})"},
      {201, R"({"id":3.5,"source_url":"http://127.0.0.1:1/x.png"})", unexpected + R"({"id":3.5,"source_url":"http://127.0.0.1:1/x.png"})"},
      {201, R"({"id":3})", unexpected + R"({"id":3})"},
      {201, "[]", unexpected + "[]"},
      {500, R"({"code":"rest_upload_sideload_error","message":"Sorry, you are not allowed to upload this file type.","data":{"status":500}})",
       "WordPress said: Sorry, you are not allowed to upload this file type. (rest_upload_sideload_error)"},
  };
  for (const auto& c : cases) {
    site.queue(c.status, c.body);
    EXPECT_EQ(text_of(upload(PublishPlatform::WordPress, "image/png")), c.text);
  }
  EXPECT_FALSE(wordpress_media_id("http://127.0.0.1:1/x.png"));
}

TEST_F(ImageUpload, AWordPressUploadWhoseAddressFailsTheCheckKeepsItsMediaId) {
  ScriptedSite site;
  connect_wordpress(site.site());
  ImageHost host;
  host.on("/gone.png", reply("404 Not Found", "Content-Type: text/html\r\n", "<h1>Not Found</h1>"));
  const std::string address = host.url("/gone.png");
  site.queue(201, R"({"id":77,"source_url":")" + address + R"("})");
  EXPECT_EQ(text_of(upload(PublishPlatform::WordPress, "image/png")),
            "image host error: the image host accepted the upload but " + address + " serves HTTP 404");
  EXPECT_EQ(wordpress_media_id(address), std::optional<std::uint64_t>(77));
}

// ---- the serving check ----------------------------------------------------------------

class ServedImage : public ::testing::Test {
 protected:
  std::string check(const std::string& address) { return text_of(check_served_image(address, endpoints)); }
  ImageHost host;
  PublishEndpoints endpoints;
};

TEST_F(ServedImage, JudgesTheStatusTheBodyAndTheDeclaredType) {
  const std::string prefix = "image host error: the image host accepted the upload but ";
  struct Case {
    std::string path;
    std::string raw;
    std::string text;  // {} stands for the address
  } cases[] = {
      {"/partial", reply("206 Partial Content", "Content-Type: image/png\r\nContent-Range: bytes 0-3/900\r\n", "\x89PNG"), "ok"},
      {"/html", reply("200 OK", "Content-Type: text/html; charset=utf-8\r\n", "<p>hi</p>"),
       prefix + "{} serves text/html; charset=utf-8 rather than an image"},
      // A tab is white space a header value may hold; the value is judged all the same.
      {"/html-tab", reply("200 OK", "Content-Type: text/html;\tcharset=utf-8\r\n", "<p>hi</p>"),
       prefix + "{} serves text/html;\tcharset=utf-8 rather than an image"},
      {"/untyped", reply("200 OK", "", "bytes"), "ok"},
      {"/forbidden", reply("403 Forbidden", "Content-Type: image/png\r\n", "no"), prefix + "{} serves HTTP 403"},
      {"/empty", reply("200 OK", "Content-Type: image/png\r\n", ""),
       prefix + "{} serves an empty file; the host is not storing uploads right now."},
      {"/empty-html", reply("200 OK", "Content-Type: text/html\r\n", ""),
       prefix + "{} serves an empty file; the host is not storing uploads right now."},
      {"/upper", reply("200 OK", "Content-Type: Image/PNG\r\n", "x"), prefix + "{} serves Image/PNG rather than an image"},
      {"/short-type", reply("200 OK", "Content-Type: image\r\n", "x"), prefix + "{} serves image rather than an image"},
      {"/blank-type", reply("200 OK", "Content-Type: \r\n", "x"), "ok"},
      {"/latin1-type", reply("200 OK", "Content-Type: text/h\xE9ml\r\n", "x"), "ok"},
      {"/no-location", reply("302 Found", "", ""), prefix + "{} serves HTTP 302"},
      // A body that stops before its announced length: not judged.
      {"/cut-short", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n", "ok"},
  };
  for (const auto& c : cases) {
    host.on(c.path, c.raw);
    std::string expected = c.text;
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, host.url(c.path));
    EXPECT_EQ(check(host.url(c.path)), expected) << c.path;
  }
}

TEST_F(ServedImage, FollowsHttpsRedirectsWithTheRangeAndJudgesTheFinalAnswer) {
  MediumPeer https(kToken);
  endpoints.ca_bundle = https.ca();
  https.script(json::array({{{"status", 302}, {"headers", {{"Location", "/stored/elsewhere.png"}}}},
                            {{"status", 200}, {"headers", {{"Content-Type", "text/plain"}}}, {"body", "moved"}}}));
  const std::string address = "https://localhost:" + std::to_string(https.https_port()) + "/moved.png";
  EXPECT_EQ(check(address),
            "image host error: the image host accepted the upload but " + address + " serves text/plain rather than an image");
  auto seen = https.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].raw.starts_with("GET /stored/elsewhere.png ")) << seen[1].raw;
  EXPECT_NE(seen[1].raw.find("Range: bytes=0-1023\r\n"), std::string::npos) << seen[1].raw;

  // A redirect to plain http is not followed: no answer, so no verdict.
  https.script(json::array({{{"status", 302}, {"headers", {{"Location", host.url("/plain.png")}}}}}));
  EXPECT_EQ(check(address), "ok");
  EXPECT_TRUE(host.requests().empty());
}

TEST_F(ServedImage, PassesWhenNothingAnswers) {
  // Port 0 never takes a connection; a redirect loop ends without a final answer; plain http
  // to another computer is refused before connecting.
  host.on("/loop", reply("302 Found", "Location: /loop\r\n", ""));
  for (const std::string& address : {std::string("http://127.0.0.1:0/x.png"), host.url("/loop"),
                                     std::string("http://192.0.2.1/plain-http-elsewhere.png")}) {
    EXPECT_EQ(check(address), "ok") << address;
  }
}

TEST_F(ServedImage, RefusesAddressesThatAreNotWebAddresses) {
  for (const std::string address : {"file:///etc/passwd", "javascript:alert(1)", "data:image/png;base64,AAAA",
                                    "/relative/only.png", ""}) {
    EXPECT_EQ(check(address), "image host error: the image host accepted the upload but " + address +
                                  " is not an http(s) address")
        << address;
  }
  EXPECT_TRUE(host.requests().empty());
}

TEST_F(ServedImage, ReadsOnlyTheStartOfAHostThatIgnoresTheRange) {
  // A host that ignores the Range and announces 10 GB: the check stops after the first bytes,
  // and the host's writes fail soon after.
  std::atomic<std::size_t> sent{0};
  host.on_stream("/huge", [&](const auto& send) {
    if (!send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 10737418240\r\n\r\n")) return;
    const std::string chunk(64 * 1024, 'x');
    while (sent < (std::size_t{1} << 30) && send(chunk)) sent += chunk.size();
  });
  EXPECT_EQ(check(host.url("/huge")), "ok");
  // Give the host's loop time to see the closed connection: its next request waits for it.
  host.on("/after", reply("200 OK", "Content-Type: image/png\r\n", "x"));
  EXPECT_EQ(check(host.url("/after")), "ok");
  EXPECT_LT(sent.load(), std::size_t{64} << 20);
}

}  // namespace
}  // namespace sorvane
