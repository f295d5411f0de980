#include "wordpress/wordpress_credentials.h"

#include "base/strict_json.h"
#include "publish/transport/record_fields.h"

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
  auto record = TRY(parse_json_object(text));
  auto site = TRY(required_text_field(record, "site"));
  auto username = TRY(required_text_field(record, "username"));
  auto password = TRY(required_text_field(record, "password"));
  auto account = TRY(optional_text_field(record, "account"));
  return Credentials{std::move(site), std::move(username), std::move(password), std::move(account)};
}

}  // namespace sorvane::wordpress
