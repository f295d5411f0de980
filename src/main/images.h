// Images beside documents and on the web: reading a local image a document refers to, keeping
// a pasted image in the document's "assets" folder, and downloading a web image for the PDF.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/ip_ranges.h"
#include "base/result.h"
#include "main/authorized_paths.h"

namespace sorvane::images {

/// Extensions a stored image may have (compared lower-cased).
inline constexpr std::string_view kLocalImageExtensions[] = {"png", "jpg", "jpeg", "gif", "tif",
                                                            "tiff", "webp", "avif", "bmp", "svg"};
inline constexpr std::uint64_t kMaxPastedImageBytes = 52'428'800;
inline constexpr std::uint64_t kMaxDownloadedImageBytes = 15'728'640;
inline constexpr std::size_t kMaxImageNameBytes = 120;
inline constexpr int kMaxNameCandidates = 999;
inline constexpr std::string_view kAssetsFolder = "assets";

/// Reads the image at `path` (relative to `base_dir`, or absolute inside it) beneath the
/// registered folder `base_dir`; answers the file's bytes.
Result<std::string> read_local_image(AuthorizedPaths& registry, std::string_view path,
                                     const std::optional<std::string>& base_dir);

/// Stores `bytes` under a free name in the "assets" folder of the registered folder
/// `base_dir`; answers "assets/" and the stored name.
Result<std::string> save_local_image(AuthorizedPaths& registry, std::string_view base_dir,
                                     std::string_view file_name, std::string_view bytes);

/// Whether `name` may be stored as an image: a dot, no leading dot, at most 120 bytes, only
/// letters, digits, "-", "." and "_", and an image extension.
bool is_valid_image_file_name(std::string_view name);

/// Decides whether an IP address is one we must not fetch from.
using AddressFilter = std::function<bool(std::string_view ip)>;

/// Downloads a web image (http or https, never through a redirect, never from an address that
/// `forbidden` refuses: by default this computer and private networks, checked on the name's
/// addresses and again on the address actually connected); answers the body.
Result<std::string> fetch_image_bytes(std::string_view url, const AddressFilter& forbidden = is_private_or_loopback);

}  // namespace sorvane::images
