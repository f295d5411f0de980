// What pull, push and clone share on the way to a remote: the credentials read for one
// operation, libgit2's credentials callback bound to them, the capture of a refused push
// reference, and the sentence a failed network step becomes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/credential_access.h"
#include "base/result.h"
#include "git/git_handles.h"
#include "git/host_tokens.h"
#include "git/repo_links.h"
#include "git/ssh_keys.h"

namespace sorvane::git {

/// What one network operation brings to a remote: the token record, the SSH key choice and
/// the authorities its TLS connections trust (`endpoints.ca_bundle`; the system's store when
/// none is named). The operation puts them in force itself, through `remote_callbacks`.
struct GitCredentials {
  Tokens tokens;
  SshKey ssh;
  GitEndpoints endpoints;
};

/// Reads both records before the network is touched, for an operation that reaches its remote
/// through `endpoints`; a failing store fails the operation even when the remote needs no login.
Result<GitCredentials> load_git_credentials(const CredentialReader& read, const GitEndpoints& endpoints);

/// The state of one operation's credentials callback. It borrows the credentials, which must
/// outlive the operation.
struct CredentialAttempts {
  explicit CredentialAttempts(const GitCredentials& loaded) : credentials(&loaded) {}
  const GitCredentials* credentials;
  /// Raised at every call of the callback; read afterwards by `git_login_error`.
  std::uint32_t attempts = 0;
  /// Raised at every request for an SSH key: the agent first, then each candidate file.
  std::uint32_t ssh_key_index = 0;
  /// A push's status cell: libgit2 hands every callback of an operation the same payload, so
  /// the push-update-reference callback finds the cell here. Null outside a push.
  std::optional<std::string>* push_status = nullptr;
};

/// Fresh remote callbacks whose credentials callback answers from `state`, and whose progress
/// callbacks tell the operation's `RemoteWatch` that it is at work. Pull, push and clone add
/// their own callbacks to the answer. No certificate callback is set: libgit2 then
/// checks TLS certificates against the trusted authorities and SSH host keys against
/// ~/.ssh/known_hosts, and refuses what does not match. The authorities of the credentials'
/// endpoints are put in force here, before the operation connects.
git_remote_callbacks remote_callbacks(CredentialAttempts& state);

/// The callback's answer for one request, as libgit2 calls it (exposed for tests).
int git_credentials(git_credential** out, const char* url, const char* user_from_url, unsigned int allowed_types,
                    void* payload);

/// Whether an SSH agent is there to ask: SSH_AUTH_SOCK names a socket that answers a request
/// for its identities. Without one, the key files are tried straight away.
bool ssh_agent_answers();

/// Keeps the last status text a remote reported for a refused reference in the push status
/// cell of `payload` (the operation's CredentialAttempts); never fails the push.
int capture_push_status(const char* refname, const char* status, void* payload);

/// The sentence for a failed network step: the callback's own texts unchanged, the host-key
/// sentence, a login sentence, or `git_error_text`. Reads libgit2's last error; `code` is the
/// failed call's answer.
std::string git_login_error(int code, std::uint32_t attempts, const std::string& host, LinkKind kind);

}  // namespace sorvane::git
