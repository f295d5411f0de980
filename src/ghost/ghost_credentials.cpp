#include "ghost/ghost_credentials.h"

#include "base/json_record.h"

namespace sorvane::ghost {
namespace {

// A missing title reads as empty; other keys are ignored.
constexpr auto kCredentialsFields = std::to_array<RecordField<Credentials>>({
    {"site", &Credentials::site},
    {"key", &Credentials::key},
    {"title", &Credentials::title, Presence::Optional},
});

}  // namespace

OrderedJson to_json(const Credentials& credentials) { return write_record(credentials, kCredentialsFields); }

Result<Credentials> parse_credentials(std::string_view text) {
  auto record = TRY(parse_json_object(text));
  return read_record(record, kCredentialsFields);
}

}  // namespace sorvane::ghost
