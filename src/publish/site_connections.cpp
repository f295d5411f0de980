#include "publish/site_connections.h"

#include "base/quoted_input.h"
#include "ghost/ghost_client.h"
#include "publish_transport/publish_http.h"
#include "publish_transport/reply_text.h"
#include "publish_transport/site_address.h"
#include "wordpress/wordpress_client.h"

namespace sorvane {
namespace {

// The JSON reader's description of a damaged record, cut before the piece of text it read last:
// that piece is part of the record, often the password or the key, and reaches the page with
// the error. Only the piece and what the reader expected instead follow "; last read: ".
std::string without_text_read(const std::string& description) {
  auto at = description.find("; last read: ");
  return at == std::string::npos ? description : description.substr(0, at);
}

template <class Record, class Parse>
Result<std::optional<Record>, AppError> read_site_record(const CredentialReader& read, std::string_view entry,
                                                         std::string_view platform, Parse parse) {
  auto stored = read(entry);
  if (!stored) return fail(AppError::keyring(stored.error()));
  if (!*stored) return std::optional<Record>();
  auto record = parse(**stored);
  if (!record) {
    return fail(AppError::keyring("the saved " + std::string(platform) + " connection can't be read (" +
                                  without_text_read(record.error()) + "); connect it again in Settings"));
  }
  return std::optional<Record>(std::move(*record));
}

bool is_success(const SiteResponse& reply) { return reply.status >= 200 && reply.status <= 299; }

Result<void, AppError> write_site_record(const CredentialStore& store, std::string_view entry, const std::string& text) {
  if (auto written = store.write(entry, text); !written) return fail(AppError::keyring(written.error()));
  return {};
}

// One GET of the Ghost Admin API during the connection check; answers the reply of a success.
Result<SiteResponse, AppError> ghost_check(http::Client& client, const ghost::Credentials& record,
                                           std::string_view path, bool limit_to_one_id) {
  auto request = TRY(ghost_admin_request(http::Method::Get, record, path));
  if (limit_to_one_id) request.query("limit", "1").query("fields", "id");
  auto reply = TRY(send_without_redirect(client, PublishPlatform::Ghost, record.site, request));
  if (!is_success(reply)) return fail(map_ghost_error(record.site, reply));
  return reply;
}

}  // namespace

Result<std::optional<ghost::Credentials>, AppError> read_ghost_site(const CredentialReader& read) {
  return read_site_record<ghost::Credentials>(read, ghost::kSiteEntry, "Ghost", &ghost::parse_credentials);
}

Result<std::optional<wordpress::Credentials>, AppError> read_wordpress_site(const CredentialReader& read) {
  return read_site_record<wordpress::Credentials>(read, wordpress::kSiteEntry, "WordPress",
                                                  &wordpress::parse_credentials);
}

Result<ghost::Credentials, AppError> load_ghost_credential(const CredentialReader& read) {
  auto stored = TRY(read_ghost_site(read));
  if (!stored) return fail(AppError::not_connected("Ghost"));
  return std::move(*stored);
}

Result<wordpress::Credentials, AppError> load_wordpress_credential(const CredentialReader& read) {
  auto stored = TRY(read_wordpress_site(read));
  if (!stored) return fail(AppError::not_connected("WordPress"));
  return std::move(*stored);
}

Result<PublishConnection, AppError> ghost_connection_status(const CredentialReader& read) {
  auto stored = TRY(read_ghost_site(read));
  if (!stored) return PublishConnection{};
  const ghost::Credentials& record = *stored;
  return PublishConnection{true, record.site,
                           record.title.empty() ? std::nullopt : std::optional<std::string>(record.title)};
}

Result<PublishConnection, AppError> wordpress_connection_status(const CredentialReader& read) {
  auto stored = TRY(read_wordpress_site(read));
  if (!stored) return PublishConnection{};
  const wordpress::Credentials& record = *stored;
  return PublishConnection{true, record.site, record.account.empty() ? record.username : record.account};
}

Result<PublishConnection, AppError> connect_ghost(const CredentialStore& store, std::string_view site,
                                                  std::string_view key, const PublishEndpoints& endpoints) {
  const std::string trimmed_key(trim_white_space(key));
  TRY(parse_ghost_admin_key(trimmed_key));
  auto address = TRY(normalize_site_address(site, GHOST_ADDRESS_SUFFIXES));
  ghost::Credentials record{std::move(address), trimmed_key, ""};

  auto client = TRY(site_client(endpoints));
  auto site_reply = TRY(ghost_check(client, record, "site/", false));
  auto title = TRY(read_ghost_site_reply(site_reply.body));
  record.title = std::move(title);
  // The site's title is public; only a read of the posts proves the key.
  TRY(ghost_check(client, record, "posts/", true));

  TRY(write_site_record(store, ghost::kSiteEntry, dump_json(ghost::to_json(record))));
  return ghost_connection_status(store.read);
}

Result<PublishConnection, AppError> connect_wordpress(const CredentialStore& store, std::string_view site,
                                                      std::string_view username, std::string_view password,
                                                      const PublishEndpoints& endpoints) {
  const std::string user(trim_white_space(username));
  const std::string secret(trim_white_space(password));
  if (user.empty() || secret.empty()) {
    return fail(AppError::message("enter your WordPress username and an application password"));
  }
  auto address = TRY(normalize_site_address(site, WORDPRESS_ADDRESS_SUFFIXES));
  wordpress::Credentials record{std::move(address), user, secret, ""};

  auto client = TRY(site_client(endpoints));
  auto request = TRY(wordpress_request(http::Method::Get, record, "/wp/v2/users/me"));
  request.query("context", "edit");
  auto reply = TRY(send_without_redirect(client, PublishPlatform::WordPress, record.site, request));
  if (!is_success(reply)) return fail(map_wordpress_error(record.site, reply));
  auto me = parse_wordpress_me(reply.body);
  if (!me) return fail(unexpected_site_answer("WordPress", "the login check", reply.body));

  const std::string account = decode_html_entities(me->name);
  if (!me->capabilities.empty()) {
    auto edit_posts = me->capabilities.find("edit_posts");
    if (edit_posts == me->capabilities.end() || !edit_posts->second) {
      // The name is the site's own text, quoted no longer than any other input.
      return fail(AppError::message(input_excerpt(account) +
                                    " can't write posts on this site; connect an account with the Author role or "
                                    "higher."));
    }
  }
  record.account = account;
  TRY(write_site_record(store, wordpress::kSiteEntry, dump_json(wordpress::to_json(record))));
  return wordpress_connection_status(store.read);
}

Result<void, AppError> disconnect_platform(const CredentialStore& store, PublishPlatform platform) {
  std::string_view entry = platform == PublishPlatform::Medium ? kMediumTokenEntry
                           : platform == PublishPlatform::Ghost ? ghost::kSiteEntry
                                                                : wordpress::kSiteEntry;
  if (auto deleted = store.remove(entry); !deleted) return fail(AppError::keyring(deleted.error()));
  return {};
}

}  // namespace sorvane
