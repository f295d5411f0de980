#include "publish/image_upload.h"

#include <array>
#include <optional>

#include "base/http_client.h"
#include "base/url.h"
#include "ghost/ghost_client.h"
#include "medium/medium_client.h"
#include "publish/site_connections.h"
#include "publish_transport/site_address.h"
#include "wordpress/wordpress_client.h"
#include "wordpress/wordpress_media_ids.h"

namespace sorvane {
namespace {

// What each platform stores, by the content type exactly as given (case-sensitive). An empty
// name means the platform refuses the type.
struct ImageType {
  std::string_view content_type;
  std::string_view medium_file_name;
  std::string_view site_extension;
};

constexpr std::array<ImageType, 5> kImageTypes = {{
    {"image/png", "image.png", "png"},
    {"image/jpeg", "image.jpg", "jpg"},
    {"image/gif", "image.gif", "gif"},
    {"image/tiff", "image.tiff", ""},
    {"image/webp", "", "webp"},
}};

const ImageType* find_type(std::string_view content_type) {
  for (const ImageType& type : kImageTypes) {
    if (type.content_type == content_type) return &type;
  }
  return nullptr;
}

// The Ghost and WordPress extension of a type they store; none when they refuse it.
std::optional<std::string> site_extension(std::string_view content_type) {
  const ImageType* type = find_type(content_type);
  if (!type || type->site_extension.empty()) return std::nullopt;
  return std::string(type->site_extension);
}

Result<std::string, AppError> upload_to_medium(std::string bytes, std::string_view content_type,
                                               const CredentialReader& read_credential,
                                               const PublishEndpoints& endpoints) {
  auto token = TRY(load_medium_token(read_credential));
  const ImageType* type = find_type(content_type);
  if (!type || type->medium_file_name.empty()) {
    return fail(AppError::image_host("Medium's image endpoint accepts PNG, JPEG, GIF and TIFF; " +
                                     std::string(content_type) +
                                     " is not supported. Convert the image to one of those formats."));
  }
  auto client = TRY(medium_client(endpoints));
  return medium_upload_image(client, endpoints.medium_api_base, token, std::move(bytes), std::string(content_type),
                             std::string(type->medium_file_name));
}

Result<std::string, AppError> upload_to_ghost(std::string bytes, std::string_view content_type,
                                              const CredentialReader& read_credential,
                                              const PublishEndpoints& endpoints) {
  auto credentials = TRY(load_ghost_credential(read_credential));
  auto extension = site_extension(content_type);
  if (!extension) {
    return fail(AppError::image_host("Ghost stores PNG, JPEG, GIF and WebP images; " + std::string(content_type) +
                                     " is not one of them."));
  }
  auto client = TRY(site_client(endpoints));
  return ghost_upload_image(client, credentials, std::move(bytes), std::string(content_type),
                            upload_file_name(*extension));
}

Result<std::string, AppError> upload_to_wordpress(std::string bytes, std::string_view content_type,
                                                  const CredentialReader& read_credential,
                                                  const PublishEndpoints& endpoints) {
  auto credentials = TRY(load_wordpress_credential(read_credential));
  auto extension = site_extension(content_type);
  if (!extension) {
    return fail(AppError::image_host("WordPress stores PNG, JPEG, GIF and WebP images; " +
                                     std::string(content_type) + " is not one of them."));
  }
  auto client = TRY(site_client(endpoints));
  auto media = TRY(wordpress_upload_media(client, credentials, std::move(bytes), std::string(content_type),
                                          upload_file_name(*extension)));
  // Remembered before the check: the image is in the library whatever the check finds.
  remember_wordpress_media_id(media.source_url, media.id);
  return std::move(media.source_url);
}

std::string served_prefix(std::string_view address) {
  return "the image host accepted the upload but " + std::string(address);
}

// A Content-Type value worth judging: present, not empty, visible ASCII and tabs only.
bool judgeable(const std::optional<std::string>& content_type) {
  if (!content_type || content_type->empty()) return false;
  for (char c : *content_type) {
    auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return false;
  }
  return true;
}

}  // namespace

Result<std::string, AppError> upload_platform_image(PublishPlatform platform, std::string bytes,
                                                    std::string_view content_type,
                                                    const CredentialReader& read_credential,
                                                    const PublishEndpoints& endpoints) {
  Result<std::string, AppError> address = fail(AppError::message("unknown platform"));
  switch (platform) {
    case PublishPlatform::Medium:
      address = upload_to_medium(std::move(bytes), content_type, read_credential, endpoints);
      break;
    case PublishPlatform::Ghost:
      address = upload_to_ghost(std::move(bytes), content_type, read_credential, endpoints);
      break;
    case PublishPlatform::WordPress:
      address = upload_to_wordpress(std::move(bytes), content_type, read_credential, endpoints);
      break;
  }
  if (!address) return address;
  TRY(check_served_image(*address, endpoints));
  return address;
}

Result<void, AppError> check_served_image(std::string_view address, const PublishEndpoints& endpoints) {
  auto client = TRY(medium_client(endpoints));
  // The address goes into posts as an image source: one that is not a web address can never
  // show the image to a reader, whatever the platform says.
  auto url = Url::parse(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
    return fail(AppError::image_host(served_prefix(address) + " is not an http(s) address"));
  }
  http::Request request(http::Method::Get, std::move(*url));
  request.header("Range", "bytes=0-1023");

  std::optional<http::ResponseHead> head;
  bool body_seen = false;
  auto sent = client.stream(
      request,
      [&](const http::ResponseHead& h) {
        head = h;
        return h.status >= 200 && h.status <= 299;
      },
      // One byte tells an empty file from a served one; nothing more is read.
      [&](std::string_view chunk) {
        if (chunk.empty()) return true;
        body_seen = true;
        return false;
      });
  // No answer at all: a host this computer cannot reach may still serve the image to readers.
  if (!head) return {};
  if (head->status < 200 || head->status > 299) {
    return fail(AppError::image_host(served_prefix(address) + " serves HTTP " + std::to_string(head->status)));
  }
  // The body broke off before a byte arrived: not judged.
  if (!sent && !body_seen) return {};
  if (!body_seen) {
    return fail(AppError::image_host(served_prefix(address) +
                                     " serves an empty file; the host is not storing uploads right now."));
  }
  auto content_type = head->header("Content-Type");
  if (judgeable(content_type) && !content_type->starts_with("image/")) {
    return fail(AppError::image_host(served_prefix(address) + " serves " + *content_type + " rather than an image"));
  }
  return {};
}

}  // namespace sorvane
