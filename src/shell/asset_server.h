// Serves the page's embedded files to the web view on our own URI scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_assets.h"

namespace sorvane::shell {

/// The page's scheme and origin: the page is "sorvane://app/index.html".
inline constexpr std::string_view kPageScheme = "sorvane";
inline constexpr std::string_view kPageHost = "app";
inline constexpr std::string_view kPageOrigin = "sorvane://app";

/// True when `uri` is a document of our page (our scheme and host).
bool is_page_uri(std::string_view uri);

/// The MIME type the server sends for a path, by its extension.
std::string_view mime_type_for(std::string_view path);

/// Answers every request on the page scheme from a table of Brotli-compressed files: the file
/// with its MIME type and the content-security policy, or 404 for a path not in the table.
class AssetServer {
 public:
  /// `assets` must outlive the server; `policy` is sent with every response, the scripts'
  /// hashes added to its script-src.
  AssetServer(const std::vector<EmbeddedAsset>& assets, std::string_view policy);

  /// Registers the scheme on `context` (secure and CORS-enabled, so module scripts load).
  void install(WebKitWebContext* context);

  /// The policy as sent.
  const std::string& policy() const { return policy_; }

 private:
  void serve(WebKitURISchemeRequest* request);
  const EmbeddedAsset* find(std::string_view path) const;

  const std::vector<EmbeddedAsset>& assets_;
  std::string policy_;
};

}  // namespace sorvane::shell
