#include "publish/transport/publish_http.h"

#include <chrono>

#include "publish/transport/reply_text.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

Result<http::Client, AppError> build(http::ClientOptions options) {
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(AppError::http(client.error()));
  return std::move(client).value();
}

// What a redirect reply names as its target: the origin of its Location, read relative to the
// requested address.
std::string redirect_target(const http::ResponseHead& head, const Url& requested) {
  auto location = head.header("Location");
  if (!location) return "another address";
  for (char c : *location) {
    auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return "another address";
  }
  auto target = Url::parse(*location, &requested);
  if (!target) return "another address";
  return target->origin();
}

}  // namespace

Result<http::Client, AppError> medium_client(const PublishEndpoints& endpoints) {
  return build({.user_agent = kPublishUserAgent,
                .timeout = 20s,
                .redirects = http::RedirectPolicy::Follow,
                .max_redirects = 10,
                .security = http::TransportSecurity::HttpsOnly,
                .ca_bundle = endpoints.ca_bundle});
}

Result<http::Client, AppError> site_client(const PublishEndpoints& endpoints) {
  return build({.user_agent = kPublishUserAgent,
                .timeout = 60s,
                .redirects = http::RedirectPolicy::None,
                .security = http::TransportSecurity::HttpsOnly,
                .ca_bundle = endpoints.ca_bundle});
}

Result<SiteResponse, AppError> send_without_redirect(http::Client& client, PublishPlatform platform,
                                                     const std::string& site, const http::Request& request) {
  bool head_seen = false;
  bool redirect = false;
  std::string body;
  std::size_t limit = client.options().max_body_bytes;
  bool too_large = false;
  auto sent = client.stream(
      request,
      [&](const http::ResponseHead& head) {
        head_seen = true;
        redirect = head.status >= 300 && head.status <= 399;
        return !redirect;
      },
      [&](std::string_view chunk) {
        if (body.size() + chunk.size() > limit) {
          too_large = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  if (!sent && !head_seen) return fail(AppError::message("could not reach " + site + ": " + sent.error()));
  if (!sent) return fail(AppError::http(sent.error()));
  if (redirect) {
    std::string name(platform == PublishPlatform::Ghost ? "Ghost" : "WordPress");
    return fail(AppError::message(site + " redirects to " + redirect_target(sent->head, request.url()) +
                                  ". Connect " + name + " again in Settings using the address it redirects to."));
  }
  if (too_large) return fail(AppError::http("the reply is larger than " + std::to_string(limit) + " bytes"));
  auto content_type = sent->head.header("Content-Type");
  return SiteResponse{sent->head.status,
                      http::decode_text(body, content_type ? http::content_type_charset(*content_type) : "")};
}

AppError unexpected_site_answer(std::string_view platform, std::string_view what, std::string_view body) {
  return AppError::message(std::string(platform) + " sent an unexpected answer to " + std::string(what) + ": " +
                           summarize_response_body(body));
}

std::string publish_json_body(const Json& body) {
  // Json keeps object keys in a std::map, so they are written in ascending byte order.
  return dump_json(body);
}

}  // namespace sorvane
