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

/// A request to "{api_base}{path}" with the bearer token (a sensitive header) and Accept JSON.
/// `api_base` is `kMediumApiBase` (publish_transport/publish_http.h) except in tests, which
/// point it at their peer.
http::Request medium_request(std::string_view api_base, http::Method method, std::string_view path,
                             const std::string& token);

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

/// GET "{api_base}/me": the id of the token's owner.
Result<std::string, AppError> medium_current_user_id(http::Client& client, std::string_view api_base,
                                                     const std::string& token);

/// POST "{api_base}/users/{user_id}/posts": the address of the new post.
Result<std::string, AppError> medium_create_post(http::Client& client, std::string_view api_base,
                                                 const std::string& token, const std::string& user_id,
                                                 const MediumPost& post);

/// POST "{api_base}/images" with one multipart file field `image`: the address Medium gives the
/// uploaded image. `content_type` is sent as given; `file_name` names the file in the form.
Result<std::string, AppError> medium_upload_image(http::Client& client, std::string_view api_base,
                                                  const std::string& token, std::string bytes,
                                                  const std::string& content_type, const std::string& file_name);

/// Reads a Medium reply to `request` that answers {"data": {"url": ...}}; `label` names the
/// request in a parse failure ("post", "image"). A 401 is the missing-token error, other
/// failures carry Medium's status and body, with the request's token hidden in it.
Result<std::string, AppError> read_data_envelope(const http::Request& request, Result<http::Response> sent,
                                                std::string_view label);

}  // namespace sorvane
