// Creating a post on the chosen platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/result.h"
#include "publish/stored_credentials.h"
#include "publish_transport/publish_http.h"
#include "publish_transport/publish_platform.h"

namespace sorvane {

/// A finished post as the page hands it over, with the publish status already read.
struct PostRequest {
  std::string title;
  std::string html;
  std::vector<std::string> tags;
  bool published = false;
  std::optional<std::string> canonical_url;
  std::optional<std::string> cover_url;
};

/// "public" publishes, "draft" keeps a draft (exact, case-sensitive); anything else is refused
/// before any network work.
Result<bool, AppError> parse_publish_status(std::string_view status);

/// Creates the post and answers its address. Nothing is retried; the first failing step's
/// error is the answer.
Result<std::string, AppError> publish_to_platform(PublishPlatform platform, const PostRequest& post,
                                                  const CredentialReader& read_credential,
                                                  const PublishEndpoints& endpoints);

}  // namespace sorvane
