#include "ghost/ghost_credentials.h"

#include "base/strict_json.h"
#include "publish/transport/record_fields.h"

namespace sorvane::ghost {

std::string credentials_json(const Credentials& credentials) {
  OrderedJson record = OrderedJson::object();
  record["site"] = credentials.site;
  record["key"] = credentials.key;
  record["title"] = credentials.title;
  return dump_json(record);
}

Result<Credentials> parse_credentials(std::string_view text) {
  auto record = TRY(parse_json_object(text));
  auto site = TRY(required_text_field(record, "site"));
  auto key = TRY(required_text_field(record, "key"));
  auto title = TRY(optional_text_field(record, "title"));
  return Credentials{std::move(site), std::move(key), std::move(title)};
}

}  // namespace sorvane::ghost
