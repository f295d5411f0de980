#include "git/git_records.h"

#include "base/json_record.h"

namespace sorvane::git {

namespace {
OrderedJson optional_text(const std::optional<std::string>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

}  // namespace

OrderedJson to_json(const Author& author) {
  OrderedJson out = OrderedJson::object();
  out["name"] = author.name;
  out["email"] = author.email;
  return out;
}

OrderedJson to_json(const GitStatus& status) {
  OrderedJson files = OrderedJson::array();
  for (const auto& file : status.files) {
    OrderedJson entry = OrderedJson::object();
    entry["path"] = file.path;
    entry["status"] = file.status;
    files.push_back(std::move(entry));
  }
  OrderedJson out = OrderedJson::object();
  out["isRepo"] = status.is_repo;
  out["branch"] = optional_text(status.branch);
  out["ahead"] = status.ahead;
  out["behind"] = status.behind;
  out["remoteUrl"] = optional_text(status.remote_url);
  out["remoteHost"] = optional_text(status.remote_host);
  out["hasUpstream"] = status.has_upstream;
  out["files"] = std::move(files);
  out["merging"] = status.merging;
  out["unborn"] = status.unborn;
  return out;
}

OrderedJson to_json(const GitCommit& commit) {
  OrderedJson out = OrderedJson::object();
  out["id"] = commit.id;
  out["short"] = commit.short_id;
  out["summary"] = commit.summary;
  out["message"] = commit.message;
  out["author"] = commit.author;
  out["time"] = commit.time;
  out["filesChanged"] = commit.files_changed;
  return out;
}

Result<Author> parse_author(const Json& value) {
  if (value.is_array()) {
    if (value.size() != 2) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct Author with 2 elements");
    }
    for (const auto& item : value) {
      if (!item.is_string()) return fail(json_kind_mismatch(item, "a string"));
    }
    return Author{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  auto record = TRY(JsonRecord::open(value, {"name", "email"}, UnknownKeys::Skip, "struct Author"));
  auto name = TRY(record.text("name"));
  auto email = TRY(record.text("email"));
  return Author{std::move(name), std::move(email)};
}

}  // namespace sorvane::git
