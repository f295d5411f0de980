#include "shell/asset_server.h"

#include <brotli/decode.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "shell/glib_owned.h"

namespace sorvane::shell {
namespace {

struct MimeRow {
  std::string_view extension;
  std::string_view type;
};
constexpr MimeRow kMimeTypes[] = {
    {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},           {".svg", "image/svg+xml"},
    {".png", "image/png"},                   {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},                 {".gif", "image/gif"},
    {".webp", "image/webp"},                 {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},                {".woff", "font/woff"},
    {".ttf", "font/ttf"},                    {".otf", "font/otf"},
    {".txt", "text/plain; charset=utf-8"},   {".wasm", "application/wasm"},
    {".map", "application/json"},
};

// The policy's script-src gains the scripts' hashes; the rest stays as configured.
std::string policy_with_hashes(std::string_view policy, const std::vector<EmbeddedAsset>& assets) {
  std::string hashes;
  for (const auto& asset : assets) {
    if (!asset.script_hash.empty()) hashes.append(" ").append(asset.script_hash);
  }
  std::string out(policy);
  constexpr std::string_view directive = "script-src 'self'";
  if (auto at = out.find(directive); at != std::string::npos && !hashes.empty()) {
    out.insert(at + directive.size(), hashes);
  }
  return out;
}

void finish_with_status(WebKitURISchemeRequest* request, guint status, std::string_view policy,
                        GBytes* body, std::string_view type) {
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  ObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  // WebKit takes this as the bare MIME type: with a charset parameter a stylesheet is refused
  // under nosniff. The charset still travels in the Content-Type header below.
  std::string mime(type.substr(0, type.find(';')));
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(policy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Unpacking runs at roughly 50 MB a second; files from this size on (the editor's chunk, the
// diagram layouts) are unpacked on a worker so that the main loop keeps drawing the window and
// answering the page meanwhile. Smaller ones are answered at once.
constexpr std::size_t kUnpackOnWorkerFrom = 256 * 1024;

// The file's bytes, or none when the packed stream is damaged.
BytesRef unpack(const EmbeddedAsset& asset) {
  GlibMemory<uint8_t> bytes(static_cast<uint8_t*>(g_malloc(std::max<std::size_t>(asset.size, 1))));
  std::size_t size = asset.size;
  if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size, bytes.get()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.size) {
    return nullptr;
  }
  return BytesRef(g_bytes_new_take(bytes.release(), size));
}

// Answers with the unpacked file, or fails the request when it could not be unpacked.
void finish_unpacked(WebKitURISchemeRequest* request, std::string_view policy, const EmbeddedAsset& asset,
                     BytesRef body) {
  if (!body) {
    ErrorOwner error(g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the embedded file %s is damaged",
                                 std::string(asset.path).c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finish_with_status(request, 200, policy, body.get(), mime_type_for(asset.path));
}

// A request waiting for its file from the worker; the request is kept alive until it is answered.
struct PendingAnswer {
  ObjectRef<WebKitURISchemeRequest> request;
  std::string policy;
  const EmbeddedAsset* asset;
};

}  // namespace

bool is_page_uri(std::string_view uri) {
  std::string prefix = std::string(kPageOrigin) + "/";
  return uri.starts_with(prefix);
}

std::string_view mime_type_for(std::string_view path) {
  for (const auto& row : kMimeTypes) {
    if (path.ends_with(row.extension)) return row.type;
  }
  return "application/octet-stream";
}

AssetServer::AssetServer(const std::vector<EmbeddedAsset>& assets, std::string_view policy)
    : assets_(assets), policy_(policy_with_hashes(policy, assets)) {}

void AssetServer::install(WebKitWebContext* context) {
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<AssetServer*>(self)->serve(request); }, this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

const EmbeddedAsset* AssetServer::find(std::string_view path) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  return (it != assets_.end() && it->path == path) ? &*it : nullptr;
}

void AssetServer::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = (uri && is_page_uri(uri) && path) ? find(path) : nullptr;
  if (!asset) {
    static const char kNotFound[] = "Not Found";
    BytesRef body(g_bytes_new_static(kNotFound, sizeof kNotFound - 1));
    finish_with_status(request, 404, policy_, body.get(), "text/plain; charset=utf-8");
    return;
  }
  if (asset->size < kUnpackOnWorkerFrom) {
    finish_unpacked(request, policy_, *asset, unpack(*asset));
    return;
  }
  // The answer is given back on the main loop, where WebKit expects it; the asset table and the
  // copied policy outlive the worker.
  auto* pending = new PendingAnswer{ObjectRef<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
                                    policy_, asset};
  ObjectRef<GTask> task(g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingAnswer> answer(static_cast<PendingAnswer*>(data));
        BytesRef body(static_cast<GBytes*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
        finish_unpacked(answer->request.get(), answer->policy, *answer->asset, std::move(body));
      },
      pending));
  g_task_set_task_data(task.get(), const_cast<EmbeddedAsset*>(asset), nullptr);
  g_task_run_in_thread(task.get(), [](GTask* task, gpointer, gpointer asset, GCancellable*) {
    GBytes* body = unpack(*static_cast<const EmbeddedAsset*>(asset)).release();
    g_task_return_pointer(task, body, body ? reinterpret_cast<GDestroyNotify>(g_bytes_unref) : nullptr);
  });
}

}  // namespace sorvane::shell
