// The page's built files, linked into the executable Brotli-compressed, by URL path.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace sorvane::shell {

/// One file of the page.
struct EmbeddedAsset {
  /// The URL path, beginning with "/".
  std::string_view path;
  /// The file as one Brotli stream.
  std::span<const unsigned char> brotli;
  /// The size once unpacked.
  std::size_t size = 0;
  /// For scripts, the policy's source expression of its SHA-256 ('sha256-…'); empty otherwise.
  std::string_view script_hash;
};

/// The table generated at build time from web/dist, sorted by path. Lives for the whole run.
const std::vector<EmbeddedAsset>& embedded_assets();

}  // namespace sorvane::shell
