#include "ghost/ghost_credentials.h"

#include "base/strict_json.h"
#include "publish_transport/record_fields.h"

namespace sorvane::ghost {

std::string credentials_json(const Credentials& credentials) {
  OrderedJson record = OrderedJson::object();
  record["site"] = credentials.site;
  record["key"] = credentials.key;
  record["title"] = credentials.title;
  return dump_json(record);
}

Result<Credentials> parse_credentials(std::string_view text) {
  auto record = parse_json_object(text);
  if (!record) return record.failure();
  auto site = required_text_field(*record, "site");
  if (!site) return site.failure();
  auto key = required_text_field(*record, "key");
  if (!key) return key.failure();
  auto title = optional_text_field(*record, "title");
  if (!title) return title.failure();
  return Credentials{std::move(*site), std::move(*key), std::move(*title)};
}

}  // namespace sorvane::ghost
