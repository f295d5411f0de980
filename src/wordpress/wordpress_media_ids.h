// The media ids of the images uploaded to WordPress during this run, by their address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

/// Remembers that the image at `url` is the media item `id` of the connected WordPress site.
void remember_wordpress_media_id(std::string url, std::uint64_t id);

/// The media id of an image uploaded in this run; none when it was not (or when a writer
/// failed while holding the map).
std::optional<std::uint64_t> wordpress_media_id(std::string_view url);

}  // namespace sorvane
