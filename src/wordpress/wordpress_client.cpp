#include "wordpress/wordpress_client.h"

#include <algorithm>

#include "base/base64.h"
#include "base/json_record.h"
#include "base/quoted_input.h"
#include "base/utf8.h"
#include "publish_transport/reply_text.h"

namespace sorvane {
namespace {

constexpr const char* kTagsRoute = "/wp/v2/tags";
constexpr const char* kPostsRoute = "/wp/v2/posts";
constexpr const char* kMediaRoute = "/wp/v2/media";

std::string fold_case(std::string_view text) { return utf8::to_lower(utf8::lossy(text)); }

bool is_success(const SiteResponse& reply) { return reply.status >= 200 && reply.status <= 299; }

// WordPress keeps a post's title and a tag's name as HTML, while both are plain text here:
// written as they are, a typed "<template>" would vanish, a typed "<b>" would turn the title
// bold, and a typed "&amp;" would read as "&".
std::string text_as_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The terms of a tag search: a list of {"id", "name"}.
struct Term {
  std::uint64_t id = 0;
  std::string name;
};

Result<Term> read_term(const Json& item) {
  auto term = TRY(JsonRecord::open(item, {"id", "name"}, UnknownKeys::Skip));
  auto id = TRY(term.id("id"));
  auto name = TRY(term.text_or("name", ""));
  return Term{id, std::move(name)};
}

Result<std::vector<Term>> read_terms(std::string_view body) {
  auto parsed = TRY(parse_strict_json(body));
  if (!parsed.is_array()) return fail(json_kind_mismatch(parsed, "a sequence"));
  std::vector<Term> terms;
  for (const Json& item : parsed) {
    auto term = TRY(read_term(item));
    terms.push_back(std::move(term));
  }
  return terms;
}

// The id of one tag: the term of the search whose whole name matches, else a new term.
Result<std::uint64_t, AppError> resolve_tag(http::Client& client, const wordpress::Credentials& credentials,
                                            const std::string& tag, const std::string& folded) {
  // The tag as WordPress stores its name, for the search as for a new term: the search matches
  // stored names as they are, and WordPress strips anything like a tag from a new name.
  const std::string name = text_as_html(tag);
  auto lookup = TRY(wordpress_request(http::Method::Get, credentials, kTagsRoute));
  lookup.query("search", name).query("per_page", "100").query("_fields", "id,name");
  auto found = TRY(send_without_redirect(client, PublishPlatform::WordPress, credentials.site, lookup));
  if (!is_success(found)) return fail(map_wordpress_error(credentials.site, found));
  auto terms = read_terms(found.body);
  if (!terms) return fail(unexpected_site_answer("WordPress", "the tag lookup", found.body));
  for (const Term& term : *terms) {
    // Term names come back HTML-escaped ("Data &amp; AI").
    if (fold_case(decode_html_entities(term.name)) == folded) return term.id;
  }

  auto create = TRY(wordpress_request(http::Method::Post, credentials, kTagsRoute));
  create.json_body(publish_json_body(Json{{"name", name}}));
  auto created = TRY(send_without_redirect(client, PublishPlatform::WordPress, credentials.site, create));
  if (is_success(created)) {
    auto root = parse_strict_json(created.body);
    Result<Term> term = root ? read_term(*root) : Result<Term>(root.failure());
    if (!term) return fail(unexpected_site_answer("WordPress", "creating a tag", created.body));
    return term->id;
  }
  // A tag that the search did not show but that exists all the same: WordPress names its id.
  if (auto error = parse_wordpress_error(created.body); error && error->code == "term_exists") {
    if (error->data.is_object()) {
      auto term_id = error->data.find("term_id");
      if (term_id != error->data.end() && is_non_negative_integer(*term_id)) return term_id->get<std::uint64_t>();
    }
  }
  return fail(AppError::message("could not create the tag \"" + tag +
                                "\": " + to_string(map_wordpress_error(credentials.site, created))));
}

}  // namespace

Result<http::Request, AppError> wordpress_request(http::Method method, const wordpress::Credentials& credentials,
                                                  std::string_view path) {
  auto request = http::Request::make(method, credentials.site + "/");
  if (!request) return fail(AppError::message("the saved WordPress address is invalid: " + request.error()));
  request->query("rest_route", path);
  request->header("Authorization", "Basic " + base64_encode(credentials.username + ":" + credentials.password),
                  http::Sensitivity::Sensitive);
  request->header("Accept", "application/json");
  return std::move(request).value();
}

std::optional<WpError> parse_wordpress_error(std::string_view body) {
  auto root = parse_json_object(body);
  if (!root) return std::nullopt;
  auto error = JsonRecord::open(*root, {"code", "message", "data"}, UnknownKeys::Skip);
  auto code = error->text("code");
  auto message = error->text("message");
  if (!code || !message) return std::nullopt;
  auto data = error->field("data");
  return WpError{std::move(*code), std::move(*message), data ? **data : Json()};
}

AppError map_wordpress_error(const std::string& site, const SiteResponse& reply) {
  if (auto error = parse_wordpress_error(reply.body)) {
    const std::string& code = error->code;
    if (code == "invalid_email" || code == "invalid_username" || code == "incorrect_password") {
      return AppError::message(
          "WordPress rejected the username or application password. Use an application password (Users → Profile → "
          "Application Passwords), not your login password.");
    }
    if (code == "rest_not_logged_in") {
      return AppError::message(
          "WordPress didn't receive the login. Some hosts remove the Authorization header before it reaches "
          "WordPress; ask your host to pass it through, then connect again.");
    }
    if (code == "application_passwords_disabled" || code == "application_passwords_disabled_for_user") {
      return AppError::message(
          "application passwords are switched off on this site, often by a security plugin. Turn them back on to "
          "connect Sorvane.");
    }
    // What the site said is its own text, quoted no longer than any other input.
    return AppError::message("WordPress said: " + input_excerpt(trim_white_space(decode_html_entities(error->message))) +
                             " (" + input_excerpt(code) + ")");
  }
  if (reply.status == 404) {
    return AppError::message("no WordPress REST API answered at " + input_excerpt(site) +
                             ". Check the address, and that no plugin has switched the REST API off.");
  }
  return AppError::message("WordPress at " + input_excerpt(site) + " answered HTTP " + std::to_string(reply.status) + ": " +
                           summarize_response_body(reply.body));
}

Result<std::vector<std::uint64_t>, AppError> wordpress_resolve_tags(http::Client& client,
                                                                    const wordpress::Credentials& credentials,
                                                                    const std::vector<std::string>& tags) {
  std::vector<std::uint64_t> ids;
  std::vector<std::string> handled;
  for (const std::string& written : tags) {
    const std::string tag(trim_white_space(written));
    if (tag.empty()) continue;
    std::string folded = fold_case(tag);
    if (std::find(handled.begin(), handled.end(), folded) != handled.end()) continue;
    handled.push_back(folded);
    auto id = TRY(resolve_tag(client, credentials, tag, folded));
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

std::string wordpress_post_body(const WordPressPost& post) {
  Json object = Json::object();
  object["content"] = post.html;
  if (post.featured_media) object["featured_media"] = *post.featured_media;
  object["status"] = post.published ? "publish" : "draft";
  if (!post.tag_ids.empty()) object["tags"] = post.tag_ids;
  object["title"] = text_as_html(post.title);
  return publish_json_body(object);
}

Result<WpCreated, AppError> read_wordpress_created(std::string_view body) {
  auto root = parse_json_object(body);
  if (root) {
    auto created = JsonRecord::open(*root, {"id", "link"}, UnknownKeys::Skip);
    auto id = created->id("id");
    auto link = created->text_or("link", "");
    if (id && link) return WpCreated{*id, std::move(*link)};
  }
  return fail(unexpected_site_answer("WordPress", "the new post", body));
}

Result<std::string, AppError> wordpress_create_post(http::Client& client, const wordpress::Credentials& credentials,
                                                    const WordPressPost& post) {
  auto request = TRY(wordpress_request(http::Method::Post, credentials, kPostsRoute));
  request.json_body(wordpress_post_body(post));
  auto reply = TRY(send_without_redirect(client, PublishPlatform::WordPress, credentials.site, request));
  if (!is_success(reply)) return fail(map_wordpress_error(credentials.site, reply));
  auto created = TRY(read_wordpress_created(reply.body));
  if (post.published && !created.link.empty()) return created.link;
  return credentials.site + "/wp-admin/post.php?post=" + std::to_string(created.id) + "&action=edit";
}

Result<WpMedia, AppError> wordpress_upload_media(http::Client& client, const wordpress::Credentials& credentials,
                                                 std::string bytes, const std::string& content_type,
                                                 const std::string& file_name) {
  auto request = TRY(wordpress_request(http::Method::Post, credentials, kMediaRoute));
  // The name comes from upload_file_name: letters, digits, "-" and ".", nothing to quote.
  request.header("Content-Disposition", "attachment; filename=\"" + file_name + "\"");
  request.bytes_body(content_type, std::move(bytes));
  auto reply = TRY(send_without_redirect(client, PublishPlatform::WordPress, credentials.site, request));
  if (!is_success(reply)) return fail(map_wordpress_error(credentials.site, reply));
  auto root = parse_json_object(reply.body);
  if (root) {
    auto media = JsonRecord::open(*root, {"id", "source_url"}, UnknownKeys::Skip);
    auto id = media->id("id");
    auto source_url = media->text("source_url");
    if (id && source_url) return WpMedia{*id, std::move(*source_url)};
  }
  return fail(unexpected_site_answer("WordPress", "the image upload", reply.body));
}

Result<WpMe> parse_wordpress_me(std::string_view body) {
  auto root = TRY(parse_json_object(body));
  auto account = TRY(JsonRecord::open(root, {"name", "capabilities"}, UnknownKeys::Skip));
  auto name = TRY(account.text("name"));
  WpMe me{std::move(name), {}};
  auto capabilities = root.find("capabilities");
  if (capabilities == root.end()) return me;
  if (!capabilities->is_object()) return fail(json_kind_mismatch(*capabilities, "a map"));
  for (const auto& [capability, granted] : capabilities->items()) {
    if (!granted.is_boolean()) return fail(json_kind_mismatch(granted, "a boolean"));
    me.capabilities[capability] = granted.get<bool>();
  }
  return me;
}

}  // namespace sorvane
