#include "git/remote_credentials.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/owned_fd.h"
#include "base/poisonable_mutex.h"
#include "git/git_texts.h"
#include "git/remote_watch.h"
#include "git/repository_access.h"

namespace sorvane::git {

namespace {

int refuse(int code, int klass, const std::string& text) {
  git_error_set_str(klass, text.c_str());
  return code;
}

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

int refuse_nul() { return refuse(GIT_ERROR, GIT_ERROR_INVALID, std::string(kNulInAuthor)); }

// The scheme of a link as the link rule stores it: "HTTPS://" reads as "https://".
std::string lower_scheme(std::string_view link) {
  auto end = link.find("://");
  std::string out(link);
  if (end == std::string_view::npos) return out;
  for (std::size_t i = 0; i < end; ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

// libgit2 keeps the trusted authorities process-wide. Endpoints that name their own (a test's
// peer) replace them; otherwise the system's store stays.
void trust_endpoint_authorities(const GitEndpoints& endpoints) {
  ensure_libgit2();
  if (!endpoints.ca_bundle) return;
  struct CertificateLocations {};
  static PoisonableMutex<CertificateLocations> locations;
  auto locked = locations.lock_ignoring_poison();
  git_libgit2_opts(GIT_OPT_SET_SSL_CERT_LOCATIONS, endpoints.ca_bundle->c_str(), nullptr);
}

int https_credential(git_credential** out, CredentialAttempts& state, const std::string& host,
                     unsigned int allowed) {
  if ((allowed & GIT_CREDENTIAL_USERPASS_PLAINTEXT) == 0) {
    return refuse(GIT_ERROR, GIT_ERROR_NONE, std::string(kUnsupportedLogin));
  }
  const auto& hosts = state.credentials->tokens.hosts;
  auto entry = hosts.find(host);
  if (state.attempts > 1) return refuse(GIT_EAUTH, GIT_ERROR_HTTP, token_refused(host));
  if (entry == hosts.end()) return refuse(GIT_EAUTH, GIT_ERROR_HTTP, token_needed(host));
  if (holds_nul(entry->second.token)) return refuse_nul();
  if (git_credential_userpass_plaintext_new(out, "oauth2", entry->second.token.c_str()) != 0) return GIT_ERROR;
  return 0;
}

int ssh_credential(git_credential** out, CredentialAttempts& state, const std::string& host, const char* user_from_url,
                   unsigned int allowed) {
  std::string user = user_from_url != nullptr && user_from_url[0] != '\0' ? user_from_url : "git";
  if (holds_nul(user)) return refuse_nul();
  if ((allowed & GIT_CREDENTIAL_USERNAME) != 0) return git_credential_username_new(out, user.c_str());
  if ((allowed & GIT_CREDENTIAL_SSH_KEY) == 0) {
    return refuse(GIT_ERROR, GIT_ERROR_NONE, std::string(kUnsupportedSshLogin));
  }
  std::uint32_t n = state.ssh_key_index++;
  if (n == 0) {
    if (ssh_agent_answers()) return git_credential_ssh_key_from_agent(out, user.c_str());
    // No agent to ask: this request goes to the first key file instead.
    n = state.ssh_key_index++;
  }
  auto candidates = ssh_key_candidates(state.credentials->ssh);
  if (n - 1 < candidates.size()) {
    const std::string& path = candidates[n - 1].native();
    const auto& passphrase = state.credentials->ssh.passphrase;
    if (holds_nul(path) || (passphrase && holds_nul(*passphrase))) return refuse_nul();
    return git_credential_ssh_key_new(out, user.c_str(), nullptr, path.c_str(),
                                      passphrase ? passphrase->c_str() : nullptr);
  }
  if (!candidates.empty()) return refuse(GIT_EAUTH, GIT_ERROR_SSH, ssh_keys_refused(host));
  return refuse(GIT_EAUTH, GIT_ERROR_SSH, agent_keys_refused(host));
}

// libgit2's reports of work under way: each keeps the operation's watch from taking a long
// pack (resolved or built while nothing moves on the wire) for a silent server.
int alive_on_message(const char*, int, void*) {
  note_remote_alive();
  return 0;
}
int alive_on_transfer(const git_indexer_progress*, void*) {
  note_remote_alive();
  return 0;
}
int alive_on_pack(int, std::uint32_t, std::uint32_t, void*) {
  note_remote_alive();
  return 0;
}
int alive_on_push(unsigned int, unsigned int, std::size_t, void*) {
  note_remote_alive();
  return 0;
}

}  // namespace

Result<GitCredentials> load_git_credentials(const CredentialReader& read, const GitEndpoints& endpoints) {
  auto tokens = TRY(load_git_tokens(read));
  auto ssh = TRY(load_ssh_key(read));
  return GitCredentials{std::move(tokens), std::move(ssh), endpoints};
}

int git_credentials(git_credential** out, const char* url, const char* user_from_url, unsigned int allowed_types,
                    void* payload) {
  auto& state = *static_cast<CredentialAttempts*>(payload);
  ++state.attempts;
  std::string link = lower_scheme(url != nullptr ? url : "");
  std::string host = remote_link_parts(link).value_or("");
  switch (repo_link_kind(link)) {
    case LinkKind::Https:
      return https_credential(out, state, host, allowed_types);
    case LinkKind::Ssh:
      return ssh_credential(out, state, host, user_from_url, allowed_types);
    case LinkKind::Other:
      break;
  }
  return refuse(GIT_ERROR, GIT_ERROR_NONE, std::string(kOnlyHttpsOrSsh));
}

git_remote_callbacks remote_callbacks(CredentialAttempts& state) {
  trust_endpoint_authorities(state.credentials->endpoints);
  git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
  callbacks.credentials = &git_credentials;
  callbacks.sideband_progress = &alive_on_message;
  callbacks.transfer_progress = &alive_on_transfer;
  callbacks.pack_progress = &alive_on_pack;
  callbacks.push_transfer_progress = &alive_on_push;
  callbacks.payload = &state;
  return callbacks;
}

bool ssh_agent_answers() {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (path == nullptr || path[0] == '\0') return false;
  sockaddr_un address{};
  if (std::strlen(path) >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  OwnedFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return false;
  if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  // SSH_AGENTC_REQUEST_IDENTITIES: a length of 1 and the message number 11.
  const unsigned char request[] = {0, 0, 0, 1, 11};
  if (::send(socket_fd.get(), request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
    return false;
  }
  pollfd waiting{socket_fd.get(), POLLIN, 0};
  if (::poll(&waiting, 1, 2000) != 1 || (waiting.revents & POLLIN) == 0) return false;
  unsigned char reply[5];
  return ::recv(socket_fd.get(), reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply);
}

int capture_push_status(const char*, const char* status, void* payload) {
  auto& state = *static_cast<CredentialAttempts*>(payload);
  if (status != nullptr && state.push_status != nullptr) *state.push_status = std::string(status);
  return 0;
}

std::string git_login_error(int code, std::uint32_t attempts, const std::string& host, LinkKind kind) {
  const git_error* error = git_error_last();
  std::string message = error != nullptr && error->message != nullptr ? error->message : "";
  int klass = error != nullptr ? error->klass : GIT_ERROR_NONE;
  bool own_text = message.find(kSettingsGit) != std::string::npos;
  if (kind == LinkKind::Ssh) {
    if (own_text) return message;
    if (message.find("hostkey") != std::string::npos || message.find("known_hosts") != std::string::npos ||
        message.find("host key") != std::string::npos) {
      return unknown_host_key(host);
    }
    if (code == GIT_EAUTH || klass == GIT_ERROR_SSH) return ssh_login_failed(host, message);
    return git_error_text(code);
  }
  if (code != GIT_EAUTH) return git_error_text(code);
  if (own_text) return message;
  return attempts > 0 ? token_refused(host) : token_needed(host);
}

}  // namespace sorvane::git
