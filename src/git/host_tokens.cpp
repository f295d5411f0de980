#include "git/host_tokens.h"

#include <chrono>

#include "base/http_client.h"
#include "base/json_record.h"
#include "base/poisonable_mutex.h"
#include "base/utf8.h"
#include "git/git_texts.h"

namespace sorvane::git {

namespace {

// The tokens record in the credential store, which lives outside the process: a save and a
// removal each read, change and write the whole record, one at a time.
struct TokensRecord {};
PoisonableMutex<TokensRecord>& tokens_record() {
  static PoisonableMutex<TokensRecord> record;
  return record;
}

struct Attempt {
  std::string url;
  std::string header;
  std::string value;
  std::string login_key;
};

constexpr auto kTokenEntryFields = std::to_array<RecordField<TokenEntry>>({
    {"token", &TokenEntry::token},
    {"login", &TokenEntry::login, Presence::Optional},
});

// The record is read leniently (a byte-order mark skipped, the last of a repeated key kept) so
// that every record ever stored stays readable; a missing or null `hosts` holds no host.
constexpr auto kTokensFields = std::to_array<RecordField<Tokens>>({
    {"hosts",
     FieldCodec<Tokens>{
         [](const Tokens& tokens) {
           return write_map(tokens.hosts,
                            [](const TokenEntry& entry) { return write_record(entry, kTokenEntryFields); });
         },
         [](const Json& value, Tokens& tokens) {
           return read_map(value, tokens.hosts,
                           [](const Json& entry) { return read_record(entry, kTokenEntryFields); });
         }},
     Presence::Optional},
});

}  // namespace

OrderedJson to_json(const GitAccount& account) {
  OrderedJson out = OrderedJson::object();
  out["host"] = account.host;
  out["login"] = account.login ? OrderedJson(*account.login) : OrderedJson(nullptr);
  return out;
}

Tokens parse_tokens(std::string_view text) {
  auto value = parse_json_object(text, JsonText::Lenient);
  if (!value) return {};
  return read_record(*value, kTokensFields).value_or(Tokens{});
}

OrderedJson to_json(const Tokens& tokens) { return write_record(tokens, kTokensFields); }

Result<Tokens> load_git_tokens(const CredentialReader& read) {
  auto text = TRY(read(kTokensEntry));
  if (!text) return Tokens{};
  return parse_tokens(*text);
}

Status save_git_tokens(const CredentialStore& store, const Tokens& tokens) {
  if (tokens.hosts.empty()) return store.remove(kTokensEntry);
  return store.write(kTokensEntry, dump_json(to_json(tokens)));
}

Result<std::string> normalize_git_host(std::string_view typed) {
  std::string_view host = utf8::is_valid(typed) ? utf8::trim(typed) : typed;
  while (host.starts_with("https://")) host.remove_prefix(8);
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  std::string lower = utf8::ascii_lower(host);
  bool ok = !lower.empty() && lower.size() <= 253 && lower.front() != '.' && lower.front() != '-' &&
            lower.front() != ':';
  for (char c : lower) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':');
  }
  if (!ok) return fail(std::string(kTypeServerName));
  return lower;
}

Result<std::optional<std::string>> verify_host_token(const std::string& host, const std::string& token,
                                                     const GitEndpoints& endpoints) {
  http::ClientOptions options;
  options.user_agent = "Sorvane";
  options.timeout = std::chrono::seconds(15);
  options.connect_timeout = std::chrono::seconds(15);
  options.redirects = http::RedirectPolicy::None;
  options.ca_bundle = endpoints.ca_bundle;
  auto client = TRY(http::Client::create(std::move(options)));

  std::vector<Attempt> attempts;
  if (host == kPublicGithubHost) {
    attempts.push_back({endpoints.github_api_base + "/user", "Authorization", "Bearer " + token, "login"});
  } else {
    attempts.push_back({"https://" + host + "/api/v4/user", "PRIVATE-TOKEN", token, "username"});
    attempts.push_back({"https://" + host + "/api/v1/user", "Authorization", "token " + token, "login"});
  }
  for (const auto& attempt : attempts) {
    auto request = http::Request::make(http::Method::Get, attempt.url);
    if (!request) continue;
    request->header("User-Agent", "Sorvane").header(attempt.header, attempt.value, http::Sensitivity::Sensitive);
    auto reply = client.send(*request);
    if (!reply) continue;
    if (reply->status == 401 || reply->status == 403) return fail(host_refused_token(host));
    if (reply->status != 200) continue;
    auto body = parse_json_object(reply->body, JsonText::Lenient);
    if (!body) return std::optional<std::string>();
    auto record = JsonRecord::open(*body, {attempt.login_key}, UnknownKeys::Skip);
    auto login = record ? record->text(attempt.login_key) : Result<std::string>(record.failure());
    if (!login) return std::optional<std::string>();
    return std::optional<std::string>(std::move(*login));
  }
  return std::optional<std::string>();
}

Result<std::vector<GitAccount>> git_accounts(const CredentialReader& read) {
  auto tokens = TRY(load_git_tokens(read));
  std::vector<GitAccount> out;
  for (const auto& [host, entry] : tokens.hosts) out.push_back({host, entry.login});
  return out;
}

Result<GitAccount> save_git_account(const CredentialStore& store, std::string_view typed_host,
                                    std::string_view typed_token, const GitEndpoints& endpoints) {
  auto host = TRY(normalize_git_host(typed_host));
  std::string_view trimmed = utf8::is_valid(typed_token) ? utf8::trim(typed_token) : typed_token;
  if (trimmed.empty() || utf8::any_code_point(trimmed, &utf8::is_white_space)) return fail(std::string(kPasteToken));
  std::string token(trimmed);
  // The server is asked before the record is read, so a slow server keeps nothing open.
  auto login = TRY(verify_host_token(host, token, endpoints));
  auto record = tokens_record().lock_ignoring_poison();
  auto tokens = TRY(load_git_tokens(store.read));
  tokens.hosts[host] = TokenEntry{token, login};
  TRY(save_git_tokens(store, tokens));
  return GitAccount{host, login};
}

Status remove_git_account(const CredentialStore& store, std::string_view host) {
  auto record = tokens_record().lock_ignoring_poison();
  auto tokens = TRY(load_git_tokens(store.read));
  tokens.hosts.erase(utf8::ascii_lower(host));
  return save_git_tokens(store, tokens);
}

}  // namespace sorvane::git
