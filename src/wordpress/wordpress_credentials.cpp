#include "wordpress/wordpress_credentials.h"

#include "base/strict_json.h"
#include "publish_transport/record_fields.h"

namespace sorvane::wordpress {

std::string credentials_json(const Credentials& credentials) {
  OrderedJson record = OrderedJson::object();
  record["site"] = credentials.site;
  record["username"] = credentials.username;
  record["password"] = credentials.password;
  record["account"] = credentials.account;
  return dump_json(record);
}

Result<Credentials> parse_credentials(std::string_view text) {
  auto record = parse_json_object(text);
  if (!record) return record.failure();
  auto site = required_text_field(*record, "site");
  if (!site) return site.failure();
  auto username = required_text_field(*record, "username");
  if (!username) return username.failure();
  auto password = required_text_field(*record, "password");
  if (!password) return password.failure();
  auto account = optional_text_field(*record, "account");
  if (!account) return account.failure();
  return Credentials{std::move(*site), std::move(*username), std::move(*password), std::move(*account)};
}

}  // namespace sorvane::wordpress
