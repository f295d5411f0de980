#include "git/origin_remote.h"

#include <array>

#include "base/url.h"
#include "base/utf8.h"
#include "git/git_texts.h"
#include "git/repository_access.h"
#include "library/names.h"

namespace sorvane::git {

namespace {

bool is_space_or_control(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || utf8::is_white_space(cp);
}

std::string_view strip_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool is_scheme_word(std::string_view host) {
  static constexpr std::array<std::string_view, 7> kWords{"http", "https", "file", "ext", "git", "ftp", "ftps"};
  std::string lower = utf8::ascii_lower(host);
  for (auto word : kWords) {
    if (lower == word) return true;
  }
  return false;
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

Result<std::string> check_ssh_link(std::string_view link) {
  auto parts = ssh_link_parts(link);
  if (!parts) return fail(std::string(kNotALink));
  if (parts->user && (parts->user->empty() || parts->user->find(':') != std::string_view::npos)) {
    return fail(std::string(kPasswordInLink));
  }
  std::string_view host = parts->host;
  bool host_ok = host.size() >= 2 && host.front() != '-' && host.front() != '.' && !is_scheme_word(host);
  for (char c : host) host_ok = host_ok && is_host_char(c);
  if (!host_ok) return fail(std::string(kNotALink));
  std::string_view path = strip_slashes(parts->path);
  if (path.empty() || parts->path.front() == '-') return fail(std::string(kNotALink));
  return std::string(link);
}

Result<std::string> check_web_link(std::string_view link) {
  auto url = Url::parse(link);
  if (!url) return fail(std::string(kNotALink));
  if (url->scheme() != "https") return fail(std::string(kUseHttpsOrSsh));
  if (!url->username().empty() || !url->password().empty()) return fail(std::string(kTokenInLink));
  // git keeps the link as it is typed, in the repository's configuration and its logs, and
  // sends it with every request: a token in the query or the fragment would go wherever the
  // link goes. A bare "?" or "#" is only noise that would end up in the folder name.
  for (const auto& part : {url->query(), url->fragment()}) {
    if (part) return fail(std::string(part->empty() ? kNotALink : kTokenInLink));
  }
  if (!url->host() || url->host()->empty()) return fail(std::string(kNotALink));
  // The token for a host is chosen from the link's text: the URL rules must reach that host.
  if (!web_link_host(link)) return fail(std::string(kNotALink));
  if (strip_slashes(url->pathname()).empty()) return fail(std::string(kNotALink));
  // The scheme is stored as git and every check after this one read it: in lower case.
  auto scheme_end = link.find("://");
  return "https" + std::string(link.substr(scheme_end));
}

std::optional<std::string> clone_name(std::string_view link) {
  while (!link.empty() && link.back() == '/') link.remove_suffix(1);
  auto cut = link.find_last_of("/:");
  std::string_view piece = cut == std::string_view::npos ? link : link.substr(cut + 1);
  if (piece.size() >= 4 && piece.substr(piece.size() - 4) == ".git") piece.remove_suffix(4);
  auto name = library::validate_entry_name(piece);
  if (!name) return std::nullopt;
  return *name;
}

std::optional<std::string> text_of(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace

Result<std::string> check_repo_link(std::string_view text) {
  std::string_view link = utf8::is_valid(text) ? utf8::trim(text) : text;
  if (!utf8::is_valid(link) || utf8::any_code_point(link, &is_space_or_control)) return fail(std::string(kNotALink));
  if (link.starts_with("ssh://")) return check_ssh_link(link);
  if (link.find("://") != std::string_view::npos) return check_web_link(link);
  if (link.find(':') != std::string_view::npos) return check_ssh_link(link);
  return fail(std::string(kNotALink));
}

Result<RepoLink> describe_repo_link(std::string_view text) {
  auto link = TRY(check_repo_link(text));
  RepoLink out;
  out.url = link;
  out.host = remote_link_parts(link);
  out.name = clone_name(link);
  out.ssh = repo_link_kind(link) == LinkKind::Ssh;
  return out;
}

OrderedJson to_json(const RepoLink& link) {
  OrderedJson out = OrderedJson::object();
  out["url"] = link.url;
  out["host"] = link.host ? OrderedJson(*link.host) : OrderedJson(nullptr);
  out["name"] = link.name ? OrderedJson(*link.name) : OrderedJson(nullptr);
  out["ssh"] = link.ssh;
  return out;
}

Status set_remote(const std::filesystem::path& root, std::string_view url) {
  auto link = TRY(check_repo_link(url));
  auto repo = TRY(open_repository(root));
  TRY(refuse_git_folder_links(*repo, {"config"}));
  git_remote* found = nullptr;
  if (git_remote_lookup(&found, repo.get(), "origin") != 0) {
    git_remote* made = nullptr;
    int code = git_remote_create(&made, repo.get(), "origin", link.c_str());
    RemotePtr owner(made);
    if (code != 0) return fail(git_error_text(code));
    return {};
  }
  RemotePtr owner(found);
  if (int code = git_remote_set_url(repo.get(), "origin", link.c_str()); code != 0) {
    return fail(git_error_text(code));
  }
  return {};
}

Result<RemoteTarget> git_remote_target(git_repository& repo) {
  git_remote* found = nullptr;
  if (git_remote_lookup(&found, &repo, "origin") != 0) return fail(std::string(kNoRemote));
  RemotePtr remote(found);
  std::string fetch = text_of(git_remote_url(remote.get())).value_or("");
  if (!utf8::is_valid(fetch)) return fail(std::string(kRemoteWithoutAddress));
  auto checked = TRY(check_repo_link(fetch));
  RemoteTarget target{remote_link_parts(checked).value_or(""), repo_link_kind(checked)};
  if (auto push = text_of(git_remote_pushurl(remote.get())); push && utf8::is_valid(*push)) {
    TRY(check_repo_link(*push));
    auto push_host = remote_link_parts(*push);
    if (!push_host || *push_host != target.host) return fail(std::string(kPushElsewhere));
  }
  return target;
}

}  // namespace sorvane::git
