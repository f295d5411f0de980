// Uploading an image to the platform a post goes to, and making sure the address the platform
// answers really serves an image before the page writes it into a post.
#pragma once

#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/result.h"
#include "publish/stored_credentials.h"
#include "publish_transport/publish_http.h"
#include "publish_transport/publish_platform.h"

namespace sorvane {

/// Sends `bytes` to the platform's media endpoint as `content_type` (which alone decides
/// whether the platform stores the type; the bytes are not inspected) and answers the address
/// the platform serves the image at, once `check_served_image` passed it. A WordPress upload
/// also remembers the image's media id for a later cover.
Result<std::string, AppError> upload_platform_image(PublishPlatform platform, std::string bytes,
                                                    std::string_view content_type,
                                                    const CredentialReader& read_credential,
                                                    const PublishEndpoints& endpoints);

/// Asks `address` for its first 1024 bytes. Fails when it answers an error status, an empty
/// body or a declared type other than an image, and when the address is not an http(s) one;
/// passes when the address cannot be reached at all, so that a host this computer cannot see
/// does not stop a post.
Result<void, AppError> check_served_image(std::string_view address, const PublishEndpoints& endpoints);

}  // namespace sorvane
