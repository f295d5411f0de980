#include "medium/medium_client.h"

#include <cctype>
#include <stdexcept>

#include "base/hex.h"
#include "base/json_record.h"
#include "base/strict_json.h"
#include "publish_transport/publish_http.h"

namespace sorvane {
namespace {

// The JSON reader's description of why `body` is not {"data": {"<field>": "<text>"}}; keys
// that are not read are ignored.
Result<std::string> data_field(const std::string& body, std::string_view field) {
  auto parsed = TRY(parse_strict_json(body));
  auto root = TRY(JsonRecord::open(parsed, {"data"}, UnknownKeys::Skip));
  auto data = TRY(root.object("data"));
  auto record = TRY(JsonRecord::open(*data, {field}, UnknownKeys::Skip));
  return record.text(field);
}

// Every Medium reply is judged the same way; only the record read from a 2xx differs. The
// body goes into the messages with the request's token hidden, should Medium or a proxy on
// the way echo the request.
Result<std::string, AppError> read_medium_reply(const http::Request& request, Result<http::Response> sent,
                                                std::string_view label, std::string_view field) {
  if (!sent) return fail(AppError::http(sent.error()));
  const std::string body = hide_request_secrets(sent->text(), request);
  if (sent->status >= 200 && sent->status <= 299) {
    auto value = data_field(body, field);
    if (!value) return fail(AppError::http("parse " + std::string(label) + ": " + value.error() + " :: " + body));
    return std::move(value).value();
  }
  if (sent->status == 401) return fail(AppError::not_authenticated());
  return fail(AppError::medium_api(sent->status, body));
}

// A user id as one path segment: whatever Medium answers, it cannot reach another path.
std::string path_segment(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kUpperHexDigits[b >> 4];
      out += kUpperHexDigits[b & 0xF];
    }
  }
  return out;
}

}  // namespace

http::Request medium_request(std::string_view api_base, http::Method method, std::string_view path,
                             const std::string& token) {
  // The base is a fixed https address; only a test can make it unparsable.
  auto request = http::Request::make(method, std::string(api_base) + std::string(path));
  if (!request) throw std::invalid_argument("the Medium API address is not valid: " + request.error());
  request->header("Authorization", "Bearer " + token, http::Sensitivity::Sensitive);
  request->header("Accept", "application/json");
  return std::move(request).value();
}

std::string medium_post_body(const MediumPost& post) {
  Json body = Json::object();
  if (post.canonical_url) body["canonicalUrl"] = *post.canonical_url;
  body["content"] = post.html;
  body["contentFormat"] = "html";
  body["publishStatus"] = post.published ? "public" : "draft";
  if (!post.tags.empty()) body["tags"] = post.tags;
  body["title"] = post.title;
  return publish_json_body(body);
}

Result<std::string, AppError> medium_current_user_id(http::Client& client, std::string_view api_base,
                                                     const std::string& token) {
  auto request = medium_request(api_base, http::Method::Get, "/me", token);
  return read_medium_reply(request, client.send(request), "/me", "id");
}

Result<std::string, AppError> medium_create_post(http::Client& client, std::string_view api_base,
                                                 const std::string& token, const std::string& user_id,
                                                 const MediumPost& post) {
  auto request =
      medium_request(api_base, http::Method::Post, "/users/" + path_segment(user_id) + "/posts", token);
  request.json_body(medium_post_body(post));
  return read_data_envelope(request, client.send(request), "post");
}

Result<std::string, AppError> medium_upload_image(http::Client& client, std::string_view api_base,
                                                  const std::string& token, std::string bytes,
                                                  const std::string& content_type, const std::string& file_name) {
  auto request = medium_request(api_base, http::Method::Post, "/images", token);
  request.header("Accept-Charset", "utf-8");
  request.multipart_body({{"image", std::move(bytes), content_type, file_name}});
  return read_data_envelope(request, client.send(request), "image");
}

Result<std::string, AppError> read_data_envelope(const http::Request& request, Result<http::Response> sent,
                                                std::string_view label) {
  return read_medium_reply(request, std::move(sent), label, "url");
}

}  // namespace sorvane
