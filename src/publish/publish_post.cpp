#include "publish/publish_post.h"

#include "medium/medium_client.h"
#include "publish/transport/publish_http.h"
#include "publish/transport/site_address.h"

namespace sorvane {
namespace {

Result<std::string, AppError> publish_to_medium(const PostRequest& post, const CredentialReader& read_credential,
                                                const PublishEndpoints& endpoints) {
  // The canonical address is checked before the token is even read.
  auto canonical = check_canonical_url(post.canonical_url);
  if (!canonical) return canonical.failure();
  auto token = load_medium_token(read_credential);
  if (!token) return token.failure();
  auto client = medium_client(endpoints);
  if (!client) return client.failure();
  auto user_id = medium_current_user_id(*client, endpoints.medium_api_base, *token);
  if (!user_id) return user_id.failure();
  return medium_create_post(*client, endpoints.medium_api_base, *token, *user_id,
                            {.title = post.title,
                             .html = post.html,
                             .tags = post.tags,
                             .published = post.published,
                             .canonical_url = std::move(*canonical)});
}

}  // namespace

Result<bool, AppError> parse_publish_status(std::string_view status) {
  if (status == "public") return true;
  if (status == "draft") return false;
  return fail(AppError::message("unknown publish status \"" + std::string(status) + "\""));
}

Result<std::string, AppError> publish_to_platform(PublishPlatform platform, const PostRequest& post,
                                                  const CredentialReader& read_credential,
                                                  const PublishEndpoints& endpoints) {
  switch (platform) {
    case PublishPlatform::Medium:
      return publish_to_medium(post, read_credential, endpoints);
    case PublishPlatform::Ghost:
    case PublishPlatform::WordPress:
      // The site clients plug in here: load the stored site, then create the post.
      break;
  }
  return fail(AppError::message("publishing to " + std::string(platform_display_name(platform)) +
                                " is not available in this version yet"));
}

}  // namespace sorvane
