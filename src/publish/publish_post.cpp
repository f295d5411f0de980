#include "publish/publish_post.h"

#include "ghost/ghost_client.h"
#include "medium/medium_client.h"
#include "publish/site_connections.h"
#include "publish_transport/publish_http.h"
#include "publish_transport/site_address.h"
#include "wordpress/wordpress_client.h"
#include "wordpress/wordpress_media_ids.h"
#include "base/quoted_input.h"

namespace sorvane {
namespace {

Result<std::string, AppError> publish_to_medium(const PostRequest& post, const CredentialReader& read_credential,
                                                const PublishEndpoints& endpoints) {
  // The canonical address is checked before the token is even read.
  auto canonical = TRY(check_canonical_url(post.canonical_url));
  auto token = TRY(load_medium_token(read_credential));
  auto client = TRY(medium_client(endpoints));
  auto user_id = TRY(medium_current_user_id(client, endpoints.medium_api_base, token));
  return medium_create_post(client, endpoints.medium_api_base, token, user_id,
                            {.title = post.title,
                             .html = post.html,
                             .tags = post.tags,
                             .published = post.published,
                             .canonical_url = std::move(canonical)});
}

Result<std::string, AppError> publish_to_ghost(const PostRequest& post, const CredentialReader& read_credential,
                                               const PublishEndpoints& endpoints) {
  auto credentials = TRY(load_ghost_credential(read_credential));
  auto canonical = TRY(check_canonical_url(post.canonical_url));
  GhostPost ghost_post{.title = post.title,
                       .html = post.html,
                       .tags = ghost_tag_objects(post.tags),
                       .published = post.published,
                       .cover_url = post.cover_url,
                       .canonical_url = std::move(canonical)};
  auto client = TRY(site_client(endpoints));
  return ghost_create_post(client, credentials, ghost_post);
}

Result<std::string, AppError> publish_to_wordpress(const PostRequest& post, const CredentialReader& read_credential,
                                                   const PublishEndpoints& endpoints) {
  auto credentials = TRY(load_wordpress_credential(read_credential));
  auto client = TRY(site_client(endpoints));
  std::optional<std::uint64_t> featured_media;
  if (post.cover_url) {
    // WordPress takes a cover only as one of its own media items, known from this run's upload.
    featured_media = wordpress_media_id(*post.cover_url);
    if (!featured_media) {
      return fail(AppError::message("the cover image was not uploaded to this WordPress site; publish again"));
    }
  }
  auto tag_ids = TRY(wordpress_resolve_tags(client, credentials, post.tags));
  return wordpress_create_post(client, credentials,
                               {.title = post.title,
                                .html = post.html,
                                .tag_ids = std::move(tag_ids),
                                .published = post.published,
                                .featured_media = featured_media});
}

}  // namespace

Result<bool, AppError> parse_publish_status(std::string_view status) {
  if (status == "public") return true;
  if (status == "draft") return false;
  return fail(AppError::message("unknown publish status " + quoted_input(status)));
}

Result<std::string, AppError> publish_to_platform(PublishPlatform platform, const PostRequest& post,
                                                  const CredentialReader& read_credential,
                                                  const PublishEndpoints& endpoints) {
  switch (platform) {
    case PublishPlatform::Medium:
      return publish_to_medium(post, read_credential, endpoints);
    case PublishPlatform::Ghost:
      return publish_to_ghost(post, read_credential, endpoints);
    case PublishPlatform::WordPress:
      return publish_to_wordpress(post, read_credential, endpoints);
  }
  return publish_to_wordpress(post, read_credential, endpoints);
}

}  // namespace sorvane
