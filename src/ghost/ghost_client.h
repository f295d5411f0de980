// The Ghost Admin API: the signed token of every request, Ghost's error replies, the post's
// tags and the request that creates a post.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/http_client.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "ghost/ghost_credentials.h"
#include "publish_transport/publish_http.h"

namespace sorvane {

/// An Admin API key read apart: the key id (hex text) and the secret's bytes.
struct GhostAdminKey {
  std::string id;
  std::string secret;
};

/// The refusal of a key that is not "{hex id}:{hex secret}".
inline constexpr std::string_view kGhostKeyMessage =
    "that isn't a Ghost Admin API key. Copy the Admin API key (two parts joined by a colon) of a custom "
    "integration in Ghost Admin → Settings → Integrations.";

/// Reads "{id}:{secret}": a non-empty hex id before the first ":", then an even, non-empty
/// number of hex digits. Anything else is `kGhostKeyMessage`.
Result<GhostAdminKey, AppError> parse_ghost_admin_key(std::string_view key);

/// The compact HS256 token for `key`, issued at `issued_at` (seconds since 1970, UTC) and
/// valid for five minutes, with the audience "/admin/".
std::string ghost_admin_token(const GhostAdminKey& key, std::int64_t issued_at);

/// A request to "{site}/ghost/api/admin/{path}" with a fresh token (a sensitive header) and
/// the API version header; the stored key is parsed anew, so a bad one fails here.
Result<http::Request, AppError> ghost_admin_request(http::Method method, const ghost::Credentials& credentials,
                                                    std::string_view path);

/// The sentence for a reply outside 2xx: Ghost's own first error when the body carries one,
/// else the status and what the body says.
AppError map_ghost_error(const std::string& site, const SiteResponse& reply);

/// The post's tags as Ghost takes them: trimmed, empty ones dropped, the first spelling of a
/// tag kept when others differ from it only by case; each as {"name": tag}.
Json ghost_tag_objects(const std::vector<std::string>& tags);

/// A post as Ghost receives it. The canonical address is already checked and normalised.
struct GhostPost {
  std::string title;
  std::string html;
  Json tags = Json::array();
  bool published = false;
  std::optional<std::string> cover_url;
  std::optional<std::string> canonical_url;
};

/// The body {"posts": [post]}, keys in ascending byte order; optional keys only when set.
std::string ghost_post_body(const GhostPost& post);

/// Creates the post and answers its public address (published with a URL) or its editor
/// address in Ghost Admin.
Result<std::string, AppError> ghost_create_post(http::Client& client, const ghost::Credentials& credentials,
                                                const GhostPost& post);

/// POST "images/upload/" with the file field `file` and then the text field `purpose` =
/// "image": the address of the first image Ghost answers. An answer without images, or one
/// that cannot be read, is an error.
Result<std::string, AppError> ghost_upload_image(http::Client& client, const ghost::Credentials& credentials,
                                                 std::string bytes, const std::string& content_type,
                                                 const std::string& file_name);

/// The site's title from the answer of `site/`; an unreadable answer is quoted, shortened.
Result<std::string, AppError> read_ghost_site_reply(std::string_view body);

}  // namespace sorvane
