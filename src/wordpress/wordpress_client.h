// The WordPress REST API: addressing through `rest_route` with an application password,
// WordPress's error replies, finding or creating the post's tags, and creating the post.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/http_client.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "publish_transport/publish_http.h"
#include "wordpress/wordpress_credentials.h"

namespace sorvane {

/// A request to "{site}/?rest_route={path}" with Basic authorisation from the user name and
/// application password (a sensitive header) and Accept JSON. More query parameters or a body
/// may be added before sending.
Result<http::Request, AppError> wordpress_request(http::Method method, const wordpress::Credentials& credentials,
                                                  std::string_view path);

/// A WordPress error reply {"code", "message", "data"}.
struct WpError {
  std::string code;
  std::string message;
  Json data;
};

/// The error record of `body`; none when the body is not one.
std::optional<WpError> parse_wordpress_error(std::string_view body);

/// The sentence for a reply outside 2xx, chosen by WordPress's error code when there is one.
AppError map_wordpress_error(const std::string& site, const SiteResponse& reply);

/// The ids of the post's tags: each distinct tag (trimmed, compared case-insensitively) is
/// looked up once, and created when the site does not have it. The first failure ends it;
/// tags created before it stay on the site.
Result<std::vector<std::uint64_t>, AppError> wordpress_resolve_tags(http::Client& client,
                                                                    const wordpress::Credentials& credentials,
                                                                    const std::vector<std::string>& tags);

/// A post as WordPress receives it.
struct WordPressPost {
  std::string title;
  std::string html;
  std::vector<std::uint64_t> tag_ids;
  bool published = false;
  std::optional<std::uint64_t> featured_media;
};

/// The JSON body of a new post, keys in ascending byte order; optional keys only when set. The
/// title is escaped as HTML text, which is how WordPress reads it.
std::string wordpress_post_body(const WordPressPost& post);

/// A created post's id and public link (empty when the reply has none).
struct WpCreated {
  std::uint64_t id = 0;
  std::string link;
};

/// Reads the answer to a new post; an unreadable one is quoted, shortened.
Result<WpCreated, AppError> read_wordpress_created(std::string_view body);

/// Creates the post and answers its public link (published) or its editor address.
Result<std::string, AppError> wordpress_create_post(http::Client& client, const wordpress::Credentials& credentials,
                                                    const WordPressPost& post);

/// An image in the site's media library: its id and the address WordPress serves it at.
struct WpMedia {
  std::uint64_t id = 0;
  std::string source_url;
};

/// POST "/wp/v2/media" with the raw bytes as the body, named by Content-Disposition; the new
/// media item. An answer without a whole non-negative `id` and a text `source_url` is an error.
Result<WpMedia, AppError> wordpress_upload_media(http::Client& client, const wordpress::Credentials& credentials,
                                                 std::string bytes, const std::string& content_type,
                                                 const std::string& file_name);

/// The account behind an application password, from "/wp/v2/users/me" with context=edit.
struct WpMe {
  std::string name;
  std::map<std::string, bool> capabilities;
};

/// Reads the login check's answer: `name` required, `capabilities` an object of booleans when
/// present. The error is the JSON reader's description.
Result<WpMe> parse_wordpress_me(std::string_view body);

}  // namespace sorvane
