// The two HTTP client profiles of publishing and the way a site is asked without following
// its redirects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/http_client.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "publish_transport/publish_platform.h"

namespace sorvane {

/// The user agent of every publishing request.
inline constexpr const char* kPublishUserAgent = "Sorvane/2.3.1";

/// The Medium API's base address; every Medium request path is appended to it.
inline constexpr std::string_view kMediumApiBase = "https://api.medium.com/v1";

/// Where publishing reaches its platforms: Medium's API address and the authorities that vouch
/// for every server. The defaults are the real API and the system's trust store; tests point
/// both at their peers.
struct PublishEndpoints {
  std::string medium_api_base = std::string(kMediumApiBase);
  std::optional<std::filesystem::path> ca_bundle;
};

/// A client for the Medium API: 20 s per request, https only, redirects followed over https at
/// most 10 times without carrying the token to another origin. One per operation.
Result<http::Client, AppError> medium_client(const PublishEndpoints& endpoints);

/// A client for a Ghost or WordPress site: 60 s per request, https only (plain http only to
/// this computer), redirects never followed. One per operation.
Result<http::Client, AppError> site_client(const PublishEndpoints& endpoints);

/// A site's answer: any status outside 300 to 399 and the body decoded as text.
struct SiteResponse {
  std::uint16_t status = 0;
  std::string body;
};

/// Sends `request` without following a redirect. An unreachable site and a redirect are
/// sentences naming `site` (a redirect names where it points, by origin, and the platform to
/// connect again); a body that cannot be read is `AppError::Http`. Judging the status is the
/// caller's job. The request's credentials, should the site echo them, read "[hidden]" in the body.
Result<SiteResponse, AppError> send_without_redirect(http::Client& client, PublishPlatform platform,
                                                     const std::string& site, const http::Request& request);

/// `text` (a reply to `request`, or a message that quotes one) with every credential of the
/// request written "[hidden]": the sensitive header values, their credentials without the
/// scheme and, for Basic, the decoded login and its password. A server that echoes the
/// request's headers in its reply never hands the token on to the page.
std::string hide_request_secrets(std::string text, const http::Request& request);

/// A site's answer that could not be understood: "{platform} sent an unexpected answer to
/// {what}: {the body summarised}".
AppError unexpected_site_answer(std::string_view platform, std::string_view what, std::string_view body);

/// A request body that the core composes: compact JSON with every object's keys in ascending
/// byte order.
std::string publish_json_body(const Json& body);

}  // namespace sorvane
