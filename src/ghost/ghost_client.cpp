#include "ghost/ghost_client.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "base/base64.h"
#include "base/json_record.h"
#include "base/quoted_input.h"
#include "base/utf8.h"
#include "publish_transport/reply_text.h"

namespace sorvane {
namespace {

// The API version every request asks for.
constexpr const char* kAcceptVersion = "v5.0";
// How long a token stays valid; Ghost refuses tokens that live longer.
constexpr std::int64_t kTokenLifetimeSeconds = 300;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string base64url(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length)) {
    throw std::runtime_error("HMAC-SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string trim_trailing_full_stops(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

struct GhostErrorItem {
  std::string message;
  std::string context;
};

// The first error of a {"errors": [{"message", "context"}]} body; none when the body is not
// that JSON or the list is empty.
std::optional<GhostErrorItem> first_ghost_error(std::string_view body) {
  auto root = parse_json_object(body);
  if (!root) return std::nullopt;
  auto errors = root->find("errors");
  if (errors == root->end() || !errors->is_array()) return std::nullopt;
  std::optional<GhostErrorItem> first;
  for (const Json& item : *errors) {
    auto error = JsonRecord::open(item, {"message", "context"}, UnknownKeys::Skip);
    if (!error) return std::nullopt;
    auto message = error->text("message");
    auto context = error->optional_text("context");
    if (!message || !context) return std::nullopt;
    if (!first) first = GhostErrorItem{std::move(*message), std::move(*context).value_or("")};
  }
  return first;
}

struct CreatedPost {
  std::string id;
  std::string url;
};

// The first post of a {"posts": [{"id", "url"}]} reply; none inside the result when the
// list is empty.
Result<std::optional<CreatedPost>> read_created(std::string_view body) {
  auto root = TRY(parse_json_object(body));
  auto posts = root.find("posts");
  if (posts == root.end()) return fail("missing field `posts`");
  if (!posts->is_array()) return fail(json_kind_mismatch(*posts, "a sequence"));
  std::optional<CreatedPost> first;
  for (const Json& item : *posts) {
    auto post = TRY(JsonRecord::open(item, {"id", "url"}, UnknownKeys::Skip));
    auto id = TRY(post.text("id"));
    auto url = TRY(post.text_or("url", ""));
    if (!first) first = CreatedPost{std::move(id), std::move(url)};
  }
  return first;
}

// The first image address of a {"images": [{"url"}]} reply; none inside the result when the
// list is empty.
Result<std::optional<std::string>> read_uploaded(std::string_view body) {
  auto root = TRY(parse_json_object(body));
  auto images = root.find("images");
  if (images == root.end()) return fail("missing field `images`");
  if (!images->is_array()) return fail(json_kind_mismatch(*images, "a sequence"));
  std::optional<std::string> first;
  for (const Json& item : *images) {
    auto image = TRY(JsonRecord::open(item, {"url"}, UnknownKeys::Skip));
    auto url = TRY(image.text("url"));
    if (!first) first = std::move(url);
  }
  return first;
}

}  // namespace

Result<GhostAdminKey, AppError> parse_ghost_admin_key(std::string_view key) {
  auto refused = [] { return fail(AppError::message(std::string(kGhostKeyMessage))); };
  auto colon = key.find(':');
  if (colon == std::string_view::npos || colon == 0) return refused();
  std::string_view id = key.substr(0, colon);
  std::string_view secret_hex = key.substr(colon + 1);
  for (char c : id) {
    if (hex_value(c) < 0) return refused();
  }
  if (secret_hex.empty() || secret_hex.size() % 2 != 0) return refused();
  std::string secret;
  secret.reserve(secret_hex.size() / 2);
  for (std::size_t i = 0; i < secret_hex.size(); i += 2) {
    int high = hex_value(secret_hex[i]);
    int low = hex_value(secret_hex[i + 1]);
    if (high < 0 || low < 0) return refused();
    secret += static_cast<char>((high << 4) | low);
  }
  return GhostAdminKey{std::string(id), std::move(secret)};
}

std::string ghost_admin_token(const GhostAdminKey& key, std::int64_t issued_at) {
  // The id is hex digits only, so it needs no escaping inside the header's JSON.
  const std::string header = R"({"alg":"HS256","typ":"JWT","kid":")" + key.id + R"("})";
  const std::string payload = R"({"iat":)" + std::to_string(issued_at) + R"(,"exp":)" +
                              std::to_string(issued_at + kTokenLifetimeSeconds) + R"(,"aud":"/admin/"})";
  const std::string signing_input = base64url(header) + "." + base64url(payload);
  return signing_input + "." + base64url(hmac_sha256(key.secret, signing_input));
}

Result<http::Request, AppError> ghost_admin_request(http::Method method, const ghost::Credentials& credentials,
                                                    std::string_view path) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto key = TRY(parse_ghost_admin_key(credentials.key));
  auto request = http::Request::make(method, credentials.site + "/ghost/api/admin/" + std::string(path));
  if (!request) return fail(AppError::message("the saved Ghost address is invalid: " + request.error()));
  request->header("Authorization", "Ghost " + ghost_admin_token(key, now), http::Sensitivity::Sensitive);
  request->header("Accept-Version", kAcceptVersion);
  request->header("Accept", "application/json");
  return std::move(request).value();
}

AppError map_ghost_error(const std::string& site, const SiteResponse& reply) {
  if (auto error = first_ghost_error(reply.body)) {
    if (reply.status == 401 || reply.status == 403) {
      return AppError::message("Ghost rejected the Admin API key (" + input_excerpt(trim_trailing_full_stops(error->message)) +
                               "). Check that it is the Admin API key of an active custom integration, and that "
                               "this computer's clock is right.");
    }
    // What the site said is its own text, quoted no longer than any other input.
    std::string said = error->context.empty() ? error->message : error->message + " " + error->context;
    return AppError::message("Ghost said: " + input_excerpt(said));
  }
  if (reply.status == 404) {
    return AppError::message("no Ghost Admin API answered at " + input_excerpt(site) +
                             ". Use the API URL shown next to your integration's key in Ghost Admin → Settings → "
                             "Integrations.");
  }
  return AppError::message("Ghost at " + input_excerpt(site) + " answered HTTP " + std::to_string(reply.status) + ": " +
                           summarize_response_body(reply.body));
}

Json ghost_tag_objects(const std::vector<std::string>& tags) {
  Json objects = Json::array();
  std::vector<std::string> seen;
  for (const std::string& tag : tags) {
    std::string_view trimmed = trim_white_space(tag);
    if (trimmed.empty()) continue;
    std::string folded = utf8::to_lower(utf8::lossy(trimmed));
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
    seen.push_back(std::move(folded));
    objects.push_back(Json{{"name", std::string(trimmed)}});
  }
  return objects;
}

std::string ghost_post_body(const GhostPost& post) {
  Json object = Json::object();
  if (post.canonical_url) object["canonical_url"] = *post.canonical_url;
  if (post.cover_url) object["feature_image"] = *post.cover_url;
  object["html"] = post.html;
  object["status"] = post.published ? "published" : "draft";
  if (!post.tags.empty()) object["tags"] = post.tags;
  object["title"] = post.title;
  return publish_json_body(Json{{"posts", Json::array({object})}});
}

Result<std::string, AppError> ghost_create_post(http::Client& client, const ghost::Credentials& credentials,
                                                const GhostPost& post) {
  auto request = TRY(ghost_admin_request(http::Method::Post, credentials, "posts/"));
  request.query("source", "html");
  request.json_body(ghost_post_body(post));
  auto reply = TRY(send_without_redirect(client, PublishPlatform::Ghost, credentials.site, request));
  if (reply.status < 200 || reply.status > 299) return fail(map_ghost_error(credentials.site, reply));
  auto created = read_created(reply.body);
  if (!created) return fail(unexpected_site_answer("Ghost", "the new post", reply.body));
  if (!*created) return fail(AppError::message("Ghost accepted the post but did not return it"));
  const CreatedPost& first = **created;
  // A draft has no public address; its preview link is not one to hand out.
  if (post.published && !first.url.empty()) return first.url;
  return credentials.site + "/ghost/#/editor/post/" + first.id;
}

Result<std::string, AppError> ghost_upload_image(http::Client& client, const ghost::Credentials& credentials,
                                                 std::string bytes, const std::string& content_type,
                                                 const std::string& file_name) {
  auto request = TRY(ghost_admin_request(http::Method::Post, credentials, "images/upload/"));
  request.multipart_body({{"file", std::move(bytes), content_type, file_name}, {"purpose", "image", "", std::nullopt}});
  auto reply = TRY(send_without_redirect(client, PublishPlatform::Ghost, credentials.site, request));
  if (reply.status < 200 || reply.status > 299) return fail(map_ghost_error(credentials.site, reply));
  auto uploaded = read_uploaded(reply.body);
  if (!uploaded) return fail(unexpected_site_answer("Ghost", "the image upload", reply.body));
  if (!*uploaded) return fail(AppError::image_host("Ghost accepted the image but returned no address for it"));
  return std::move(**uploaded);
}

Result<std::string, AppError> read_ghost_site_reply(std::string_view body) {
  auto unreadable = [&] { return fail(unexpected_site_answer("Ghost", "the site check", body)); };
  auto root = parse_json_object(body);
  if (!root) return unreadable();
  auto site = root->find("site");
  if (site == root->end()) return unreadable();
  auto record = JsonRecord::open(*site, {"title"}, UnknownKeys::Skip);
  if (!record) return unreadable();
  auto title = record->text_or("title", "");
  if (!title) return unreadable();
  return std::move(title).value();
}

}  // namespace sorvane
