// The Medium REST API: who owns the token, and creating a post.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/http_client.h"
#include "base/result.h"

namespace sorvane {

/// The Medium API's base address; every request path is appended to it.
inline constexpr std::string_view kMediumApiBase = "https://api.medium.com/v1";

/// The base address requests go to: `kMediumApiBase` unless a test pointed it at its peer.
std::string medium_api_base();
/// Test hook: sends every Medium request to `base` instead (none restores the real API).
void set_medium_api_base_for_tests(std::optional<std::string> base);

/// A request to "{base}{path}" with the bearer token (a sensitive header) and Accept JSON.
http::Request medium_request(http::Method method, std::string_view path, const std::string& token);

/// A post as Medium receives it. `canonical_url` is already checked and normalised.
struct MediumPost {
  std::string title;
  std::string html;
  std::vector<std::string> tags;
  bool published = false;
  std::optional<std::string> canonical_url;
};

/// The JSON body of a new post, keys in ascending byte order; `tags` and `canonicalUrl` only
/// when there are some.
std::string medium_post_body(const MediumPost& post);

/// GET "{base}/me": the id of the token's owner.
Result<std::string, AppError> medium_current_user_id(http::Client& client, const std::string& token);

/// POST "{base}/users/{user_id}/posts": the address of the new post.
Result<std::string, AppError> medium_create_post(http::Client& client, const std::string& token,
                                                 const std::string& user_id, const MediumPost& post);

/// Reads a Medium reply that answers {"data": {"url": ...}}; `label` names the request in a
/// parse failure ("post", "image"). A 401 is the missing-token error, other failures carry
/// Medium's status and body.
Result<std::string, AppError> read_data_envelope(Result<http::Response> sent, std::string_view label);

}  // namespace sorvane
