#include "publish_transport/publish_http.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/quoted_input.h"
#include "base/base64.h"
#include "publish_transport/reply_text.h"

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

// What a reply must not hand on of the request's credentials. A misconfigured host or a
// debugging plugin may print the request's headers in its page, and the page's text becomes the
// sentence the writer sees: the sensitive header values, their credentials without the scheme
// and, for Basic, the decoded login, its password and the password without its spaces (as
// WordPress writes application passwords). Texts shorter than eight bytes are too common to hide.
std::vector<std::string> request_secrets(const http::Request& request) {
  std::vector<std::string> secrets;
  auto keep = [&](std::string text) {
    if (text.size() >= 8) secrets.push_back(std::move(text));
  };
  for (const auto& header : request.headers()) {
    if (header.sensitivity != http::Sensitivity::Sensitive) continue;
    keep(header.value);
    auto space = header.value.find(' ');
    if (space == std::string::npos) continue;
    std::string credentials = header.value.substr(space + 1);
    keep(credentials);
    if (header.value.compare(0, space, "Basic") != 0) continue;
    auto login = base64_decode(credentials);
    if (!login) continue;
    keep(*login);
    auto colon = login->find(':');
    if (colon == std::string::npos) continue;
    std::string password = login->substr(colon + 1);
    keep(password);
    std::erase(password, ' ');
    keep(password);
  }
  // The longest first, so that a whole header value is hidden before the parts it holds.
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return secrets;
}

}  // namespace

std::string hide_request_secrets(std::string text, const http::Request& request) {
  for (const std::string& secret : request_secrets(request)) {
    if (text.find(secret) == std::string::npos) continue;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size()) {
      out.append(text, from, at - from).append("[hidden]");
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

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
  if (!sent && !head_seen) return fail(AppError::message("could not reach " + input_excerpt(site) + ": " + sent.error()));
  if (!sent) return fail(AppError::http(sent.error()));
  if (redirect) {
    std::string name(platform == PublishPlatform::Ghost ? "Ghost" : "WordPress");
    const std::string target = input_excerpt(redirect_target(sent->head, request.url()));
    return fail(AppError::message(input_excerpt(site) + " redirects to " + target + ". Connect " + name +
                                  " again in Settings using the address it redirects to."));
  }
  if (too_large) return fail(AppError::http("the reply is larger than " + std::to_string(limit) + " bytes"));
  auto content_type = sent->head.header("Content-Type");
  std::string text = http::decode_text(body, content_type ? http::content_type_charset(*content_type) : "");
  text = hide_request_secrets(std::move(text), request);
  return SiteResponse{sent->head.status, std::move(text)};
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
