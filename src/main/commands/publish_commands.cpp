// Handlers of the Medium token, the site connections and publishing a post. The three token
// commands answer a credential-store failure with the store's own text; the others answer
// AppError texts.
#include "base/base64.h"
#include "main/command_groups.h"
#include "main/credential_store.h"
#include "publish/image_upload.h"
#include "publish/publish_post.h"
#include "publish/site_connections.h"
#include "publish/svg_png.h"
#include "statistics/statistics_service.h"

namespace sorvane {
namespace {

// The text that tells the page a token is stored; the token itself never goes back.
constexpr const char* kTokenMasked = "Stored securely";

Reply get_token_status(CommandCall&) {
  const bool connected = TRY(read_credential(kMediumTokenEntry)).has_value();
  OrderedJson status = OrderedJson::object();
  status["connected"] = connected;
  status["masked"] = connected ? kTokenMasked : "";
  return status;
}

Reply set_token(CommandCall& call) {
  auto token = TRY(call.text("token"));
  TRY(write_credential(kMediumTokenEntry, token));
  return OrderedJson(nullptr);
}

Reply delete_token(CommandCall&) {
  TRY(delete_credential(kMediumTokenEntry));
  return OrderedJson(nullptr);
}

// The credential store of the command layer, as the connection checks use it.
CredentialStore credential_store() { return {&read_credential, &write_credential, &delete_credential}; }

OrderedJson to_json(const PublishConnection& connection) {
  OrderedJson out = OrderedJson::object();
  out["connected"] = connection.connected;
  out["site"] = connection.site ? OrderedJson(*connection.site) : OrderedJson(nullptr);
  out["account"] = connection.account ? OrderedJson(*connection.account) : OrderedJson(nullptr);
  return out;
}

Reply get_publish_connections(CommandCall&) {
  // WordPress first: an unreadable WordPress record is the answer, whatever Ghost holds.
  auto wordpress = TRY(wordpress_connection_status(&read_credential));
  auto ghost = TRY(ghost_connection_status(&read_credential));
  OrderedJson out = OrderedJson::object();
  out["wordpress"] = to_json(wordpress);
  out["ghost"] = to_json(ghost);
  return out;
}

Reply connect_wordpress_command(CommandCall& call) {
  auto site = TRY(call.text("site"));
  auto username = TRY(call.text("username"));
  auto password = TRY(call.text("password"));
  return to_json(TRY(connect_wordpress(credential_store(), site, username, password, call.app().publish_endpoints())));
}

Reply connect_ghost_command(CommandCall& call) {
  auto site = TRY(call.text("site"));
  auto key = TRY(call.text("key"));
  return to_json(TRY(connect_ghost(credential_store(), site, key, call.app().publish_endpoints())));
}

Reply disconnect_platform_command(CommandCall& call) {
  auto platform = TRY(call.platform("platform"));
  TRY(disconnect_platform(credential_store(), platform));
  return OrderedJson(nullptr);
}

// The job on the blocking pool: create the post, then count it. The post stands whatever the
// count does, so a counting problem is a warning in the answer, never the command's error.
Reply publish_post_blocking(CommandCall& call, PublishPlatform platform, PostRequest post,
                            std::string_view publish_status) {
  post.published = TRY(parse_publish_status(publish_status));
  auto url = TRY(publish_to_platform(platform, post, &read_credential, call.app().publish_endpoints()));

  statistics::PublishedArticleCount counted;
  if (auto service = call.state<statistics::StatisticsService>("service")) {
    counted = statistics::record_published_article(**service);
  } else {
    counted.statistics_warning = statistics::kArticleCountWarning + service.error();
  }
  OrderedJson outcome = OrderedJson::object();
  outcome["url"] = url;
  outcome["statisticsRecorded"] = counted.statistics_recorded;
  outcome["statisticsWarning"] =
      counted.statistics_warning ? OrderedJson(*counted.statistics_warning) : OrderedJson(nullptr);
  return outcome;
}

Reply publish_post(CommandCall& call) {
  auto platform = TRY(call.platform("platform"));
  PostRequest post;
  post.title = TRY(call.text("title"));
  post.html = TRY(call.text("html"));
  auto publish_status = TRY(call.text("publishStatus"));
  post.tags = TRY(call.text_list("tags"));
  post.canonical_url = TRY(call.optional_text("canonicalUrl"));
  post.cover_url = TRY(call.optional_text("coverUrl"));
  return publish_post_blocking(call, platform, std::move(post), publish_status);
}

Reply upload_image(CommandCall& call) {
  auto platform = TRY(call.platform("platform"));
  auto encoded = TRY(call.text("bytesBase64"));
  auto content_type = TRY(call.text("contentType"));
  // The decoder's own words, without a prefix: the page sent something that is not Base64.
  auto bytes = TRY(base64_decode(encoded));
  return OrderedJson(TRY(upload_platform_image(platform, std::move(bytes), content_type, &read_credential,
                                               call.app().publish_endpoints())));
}

Reply upload_svg_image(CommandCall& call) {
  auto platform = TRY(call.platform("platform"));
  auto svg = TRY(call.text("svg"));
  auto scale = TRY(call.number("scale"));
  // Rendered before the connection is looked at: a picture that cannot be drawn is the answer
  // whatever the platform.
  auto png = TRY(render_svg_png(svg, static_cast<float>(scale)));
  return OrderedJson(TRY(upload_platform_image(platform, std::move(png), "image/png", &read_credential,
                                               call.app().publish_endpoints())));
}

const CommandSpec kRows[] = {
    {"get_token_status", CommandMode::Inline, &get_token_status},
    {"set_token", CommandMode::Inline, &set_token},
    {"delete_token", CommandMode::Inline, &delete_token},
    {"get_publish_connections", CommandMode::TaskPool, &get_publish_connections},
    {"connect_wordpress", CommandMode::TaskPool, &connect_wordpress_command},
    {"connect_ghost", CommandMode::TaskPool, &connect_ghost_command},
    {"disconnect_platform", CommandMode::TaskPool, &disconnect_platform_command},
    {"upload_image", CommandMode::TaskPool, &upload_image},
    {"upload_svg_image", CommandMode::TaskPool, &upload_svg_image},
    {"publish_post", CommandMode::TaskPool, &publish_post},
};

}  // namespace

std::span<const CommandSpec> publish_commands() { return kRows; }

}  // namespace sorvane
