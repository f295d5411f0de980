// Handlers of the Medium token and of publishing a post. The token commands answer a
// credential-store failure with the store's own text; publishing answers AppError texts.
#include "main/command_groups.h"
#include "main/credential_store.h"
#include "publish/publish_post.h"
#include "statistics/statistics_service.h"

namespace sorvane {
namespace {

// The text that tells the page a token is stored; the token itself never goes back.
constexpr const char* kTokenMasked = "Stored securely";

Reply get_token_status(CommandCall&) {
  auto stored = read_credential(kMediumTokenEntry);
  if (!stored) return reject_text(std::move(stored).error());
  const bool connected = stored->has_value();
  OrderedJson status = OrderedJson::object();
  status["connected"] = connected;
  status["masked"] = connected ? kTokenMasked : "";
  return status;
}

Reply set_token(CommandCall& call) {
  auto token = SORVANE_ARG(call.text("token"));
  if (auto written = write_credential(kMediumTokenEntry, token); !written) return reject_text(written.error());
  return OrderedJson(nullptr);
}

Reply delete_token(CommandCall&) {
  if (auto deleted = delete_credential(kMediumTokenEntry); !deleted) return reject_text(deleted.error());
  return OrderedJson(nullptr);
}

Reply app_failure(const AppError& error) { return reject_text(to_string(error)); }

// The job on the blocking pool: create the post, then count it. The post stands whatever the
// count does, so a counting problem is a warning in the answer, never the command's error.
Reply publish_post_blocking(CommandCall& call, PublishPlatform platform, PostRequest post,
                            std::string_view publish_status) {
  auto published = parse_publish_status(publish_status);
  if (!published) return app_failure(published.error());
  post.published = *published;
  auto url = publish_to_platform(platform, post, &read_credential, call.app().publish_endpoints());
  if (!url) return app_failure(url.error());

  statistics::PublishedArticleCount counted;
  if (auto service = call.state<statistics::StatisticsService>("service")) {
    counted = statistics::record_published_article(**service);
  } else {
    counted.statistics_warning = statistics::kArticleCountWarning + service.error();
  }
  OrderedJson outcome = OrderedJson::object();
  outcome["url"] = *url;
  outcome["statisticsRecorded"] = counted.statistics_recorded;
  outcome["statisticsWarning"] =
      counted.statistics_warning ? OrderedJson(*counted.statistics_warning) : OrderedJson(nullptr);
  return outcome;
}

Reply publish_post(CommandCall& call) {
  auto platform = SORVANE_ARG(call.platform("platform"));
  PostRequest post;
  post.title = SORVANE_ARG(call.text("title"));
  post.html = SORVANE_ARG(call.text("html"));
  auto publish_status = SORVANE_ARG(call.text("publishStatus"));
  post.tags = SORVANE_ARG(call.text_list("tags"));
  post.canonical_url = SORVANE_ARG(call.optional_text("canonicalUrl"));
  post.cover_url = SORVANE_ARG(call.optional_text("coverUrl"));
  return publish_post_blocking(call, platform, std::move(post), publish_status);
}

const CommandSpec kRows[] = {
    {"get_token_status", CommandMode::Inline, &get_token_status},
    {"set_token", CommandMode::Inline, &set_token},
    {"delete_token", CommandMode::Inline, &delete_token},
    {"publish_post", CommandMode::TaskPool, &publish_post},
};

}  // namespace

std::span<const CommandSpec> publish_commands() { return kRows; }

}  // namespace sorvane
