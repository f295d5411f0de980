// Logging in to real git servers on loopback: smart HTTP over TLS with Basic logins checking
// a token, and sshd with throwaway host and user keys. Tokens and the passphrase live in a
// real gnome-keyring on a private bus; the git CLI reads back what the remote holds.
#include "git/remote_credentials.h"

#include <gtest/gtest.h>

#include "git/git_texts.h"
#include "git/remote_fetch.h"
#include "git/repository_access.h"
#include "git_fixture.h"
#include "keyring_fixture.h"
#include "library/workspace.h"
#include "library/workspace_state.h"
#include "main/credential_store.h"
#include "main/secret_service_store.h"
#include "peers/git_peers.h"
#include "support/fake_app.h"
#include "support/keyring_session.h"

namespace sorvane::git {
namespace {

using testing::read_file;
using testing::run_git;
using testing::write_file;

constexpr const char* kToken = "glpat-7Hq2xTokenValue";

// Every file beneath `root` whose bytes hold `secret`.
std::vector<std::string> files_holding(const std::filesystem::path& root, const std::string& secret) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && read_file(entry.path()).find(secret) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

struct RemoteLogins : KeyringTest {
  void SetUp() override {
    KeyringTest::SetUp();
    if (HasFatalFailure()) return;
    source = sandbox.repo("source", {{"notes.md", "# Notes\n"}});
  }

  // A fresh local repository whose origin is `url`; fetches it and answers the outcome.
  Result<RemoteTarget> fetch_from(const std::string& url, const std::string& name = "local") {
    auto local = sandbox.work() / name;
    if (!std::filesystem::exists(local)) {
      run_git(sandbox.work(), {"init", "-q", local.string()});
      run_git(local, {"remote", "add", "origin", url});
    }
    auto credentials = load_git_credentials(&read_credential, app.app.git_endpoints_);
    if (!credentials) return credentials.failure();
    auto repo = open_repository(local);
    if (!repo) return repo.failure();
    return fetch_origin(**repo, *credentials, "main");
  }
  std::string fetched_main(const std::string& name = "local") {
    return run_git(sandbox.work() / name, {"rev-parse", "refs/remotes/origin/main"});
  }
  std::string source_main() { return run_git(source, {"rev-parse", "main"}); }

  testing::GitSandbox sandbox;
  testing::HeadlessApp app;
  std::filesystem::path source;
};

struct HttpsLogins : RemoteLogins {
  void SetUp() override {
    RemoteLogins::SetUp();
    app.app.git_endpoints_.ca_bundle = peer.ca();
    testing::publish_bare(peer.repos(), "notes.git", source);
  }
  testing::GitHttpsPeer peer;
};

TEST_F(HttpsLogins, ARemoteThatAsksNoLoginNeedsNoToken) {
  auto fetched = fetch_from(peer.url("notes.git"));
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->host, "localhost");
  EXPECT_EQ(fetched_main(), source_main());
  for (const auto& request : peer.requests()) EXPECT_TRUE(request["auth"].is_null()) << request.dump();
}

TEST_F(HttpsLogins, AStoredTokenFetchesAndIsNeverWrittenToTheRepository) {
  peer.set({{"token", kToken}, {"login", "ada"}});
  auto saved = app.call("git_account_save", {{"host", "  https://LOCALHOST:" + peer.host().substr(10) + "/ "},
                                             {"token", std::string(" ") + kToken + "\n"}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value.dump(), R"({"host":")" + peer.host() + R"(","login":"ada"})");
  auto first = peer.requests();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["path"], "/api/v4/user");
  EXPECT_TRUE(first[0]["private_token"]);

  // The host a token is stored under carries the port; the link's host does not, so the
  // token is found only under the bare host name.
  auto wrong_host = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(wrong_host);
  EXPECT_EQ(wrong_host.error(), token_needed("localhost"));

  // No user endpoint answers on the default port of "localhost": stored without a login.
  ASSERT_TRUE(app.call("git_account_save", {{"host", "localhost"}, {"token", kToken}}).ok);
  (void)peer.requests();
  auto fetched = fetch_from("https://LocalHost:" + peer.host().substr(10) + "/notes.git", "second");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched_main("second"), source_main());
  bool logged_in = false;
  for (const auto& request : peer.requests()) logged_in = logged_in || request["auth"] == "Basic oauth2";
  EXPECT_TRUE(logged_in);

  auto accounts = app.call("git_accounts");
  ASSERT_TRUE(accounts.ok);
  EXPECT_EQ(accounts.value.dump(),
            R"([{"host":"localhost","login":null},{"host":")" + peer.host() + R"(","login":"ada"}])");
  EXPECT_TRUE(files_holding(sandbox.work(), kToken).empty());
  EXPECT_EQ(run_git(sandbox.work() / "second", {"remote", "get-url", "origin"}).find(kToken), std::string::npos);
}

TEST_F(HttpsLogins, ARefusedTokenIsOfferedOnceAndTheSentenceSendsToSettings) {
  peer.set({{"token", "the-right-one"}});
  ASSERT_TRUE(write_credential(kTokensEntry, R"({"hosts":{"localhost":{"token":"stale-token","login":null}}})"));
  auto fetched = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), "localhost refused the access token. Check it in Settings \xE2\x86\x92 Git.");
  int offered = 0;
  for (const auto& request : peer.requests()) offered += request["auth"] == "Basic oauth2";
  EXPECT_EQ(offered, 1);

  ASSERT_TRUE(delete_credential(kTokensEntry));
  auto none = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "localhost needs an access token. Add one in Settings \xE2\x86\x92 Git.");
}

TEST_F(HttpsLogins, AFetchWritesNoReferenceThroughASymbolicLink) {
  auto local = sandbox.work() / "local";
  run_git(sandbox.work(), {"init", "-q", local.string()});
  run_git(local, {"remote", "add", "origin", peer.url("notes.git")});
  auto outside = sandbox.work() / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(local / ".git/refs/remotes");
  std::filesystem::create_symlink(outside, local / ".git/refs/remotes/origin");
  auto fetched = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), "Sorvane won't write through the symbolic link .git/refs/remotes/origin");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(HttpsLogins, AnUntrustedCertificateIsRefusedAsUnreachable) {
  app.app.git_endpoints_.ca_bundle.reset();
  // Trust only an authority that did not sign the peer's certificate.
  testing::GitHttpsPeer other;
  app.app.git_endpoints_.ca_bundle = other.ca();
  auto fetched = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().rfind(kUnreachablePrefix, 0), 0u) << fetched.error();
}

TEST_F(HttpsLogins, AMalformedReplyFailsWithLibgit2sMessage) {
  peer.set({{"git", "garbage"}});
  auto fetched = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(fetched);
  EXPECT_FALSE(fetched.error().empty());
  EXPECT_EQ(fetched.error().find("Settings"), std::string::npos) << fetched.error();
}

TEST_F(HttpsLogins, AccountCommandsCheckTheTokenWithTheServerFirst) {
  struct Case {
    nlohmann::json settings;
    Json args;
    bool ok;
    std::string answer;
  } cases[] = {
      {{{"token", "t1"}, {"v4", 401}}, {{"host", peer.host()}, {"token", "t1"}}, false, peer.host() + " refused this token"},
      {{{"token", "t1"}, {"v4", 404}, {"v1", nullptr}, {"login", "gitea-ada"}},
       {{"host", peer.host()}, {"token", "t1"}}, true, R"({"host":")" + peer.host() + R"(","login":"gitea-ada"})"},
      {{{"token", "t1"}, {"v4", 500}, {"v1", 200}, {"v1_body", "not json"}},
       {{"host", peer.host()}, {"token", "t1"}}, true, R"({"host":")" + peer.host() + R"(","login":null})"},
      {{}, {{"host", "HTTPS://localhost/"}, {"token", "t1"}}, false, std::string(kTypeServerName)},
      {{}, {{"host", "-localhost"}, {"token", "t1"}}, false, std::string(kTypeServerName)},
      {{}, {{"host", ""}, {"token", "t1"}}, false, std::string(kTypeServerName)},
      {{}, {{"host", peer.host()}, {"token", "t 1"}}, false, std::string(kPasteToken)},
      {{}, {{"host", peer.host()}, {"token", "  "}}, false, std::string(kPasteToken)},
      // Nothing listens on the port: stored unverified.
      {{}, {{"host", "127.0.0.1:" + std::to_string(testing::free_loopback_port())}, {"token", "t1"}}, true, ""},
  };
  for (auto& c : cases) {
    peer.set({{"v4", nullptr}, {"v1", nullptr}, {"v1_body", nullptr}});
    if (!c.settings.empty()) peer.set(c.settings);
    auto saved = app.call("git_account_save", c.args);
    ASSERT_EQ(saved.ok, c.ok) << c.args.dump() << " " << saved.value.dump();
    if (!c.answer.empty()) {
      EXPECT_EQ(saved.ok ? saved.value.dump() : saved.value.get<std::string>(), c.answer);
    }
    EXPECT_EQ(saved.value.dump().find("t1"), std::string::npos);
  }
  auto stored = read_credential(kTokensEntry);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(parse_tokens(**stored).hosts.size(), 2u);
  EXPECT_EQ(dump_json(app.call("git_accounts").value).find("t1"), std::string::npos);

  ASSERT_TRUE(app.call("git_account_remove", {{"host", " " + peer.host()}}).ok);
  EXPECT_EQ(app.call("git_accounts").value.size(), 2u);
  ASSERT_TRUE(app.call("git_account_remove", {{"host", "LOCALHOST:" + peer.host().substr(10)}}).ok);
  auto last = app.call("git_accounts").value;
  ASSERT_EQ(last.size(), 1u);
  ASSERT_TRUE(app.call("git_account_remove", {{"host", last[0]["host"].get<std::string>()}}).ok);
  EXPECT_EQ(app.call("git_accounts").value.dump(), "[]");
  EXPECT_FALSE(*read_credential(kTokensEntry));
}

TEST_F(RemoteLogins, AnUnreadableTokenRecordListsEmptyAndIsReplaced) {
  ASSERT_TRUE(write_credential(kTokensEntry, "not json at all"));
  EXPECT_EQ(app.call("git_accounts").value.dump(), "[]");
  ASSERT_TRUE(app.call("git_account_remove", {{"host", "nothing"}}).ok);
  EXPECT_FALSE(*read_credential(kTokensEntry));
}

struct SshLogins : RemoteLogins {
  void SetUp() override {
    RemoteLogins::SetUp();
    testing::publish_bare(peer.repos(), "notes.git", source);
    ssh_dir = std::filesystem::path(getenv("HOME")) / ".ssh";
    std::filesystem::create_directories(ssh_dir);
    write_file(ssh_dir / "known_hosts", peer.known_hosts_line());
  }
  testing::GitSshPeer peer;
  std::filesystem::path ssh_dir;
};

TEST_F(SshLogins, ADefaultKeyLogsInWithoutAnAgent) {
  testing::make_ssh_key(ssh_dir / "id_ed25519");
  peer.authorize(ssh_dir / "id_ed25519");
  // An agent variable that leads nowhere is passed over, and the key file is used.
  setenv("SSH_AUTH_SOCK", (ssh_dir / "no-agent.sock").c_str(), 1);
  auto fetched = fetch_from(peer.url("notes.git"));
  unsetenv("SSH_AUTH_SOCK");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->host, "127.0.0.1");
  EXPECT_EQ(fetched->kind, LinkKind::Ssh);
  EXPECT_EQ(fetched_main(), source_main());
}

TEST_F(SshLogins, AnAgentThatAnswersIsAskedBeforeTheKeyFiles) {
  auto key = sandbox.work() / "agent_key";
  testing::make_ssh_key(key);
  peer.authorize(key);
  auto socket = sandbox.work() / "agent.sock";
  auto agent = testing::run_program({"ssh-agent", "-a", socket.string(), "-s"});
  ASSERT_EQ(agent.status, 0);
  auto pid_at = agent.output.find("SSH_AGENT_PID=");
  ASSERT_NE(pid_at, std::string::npos);
  std::string agent_pid = agent.output.substr(pid_at + 14, agent.output.find(';', pid_at) - pid_at - 14);
  ASSERT_EQ(testing::run_program({"ssh-add", "-q", key.string()}, "", {"SSH_AUTH_SOCK=" + socket.string()}).status, 0);
  setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
  EXPECT_TRUE(ssh_agent_answers());
  auto fetched = fetch_from(peer.url("notes.git"));
  unsetenv("SSH_AUTH_SOCK");
  testing::run_program({"kill", agent_pid});
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched_main(), source_main());
}

TEST_F(SshLogins, AChosenKeyWithItsPassphraseLogsIn) {
  const std::string passphrase = " correct horse ";
  auto key = sandbox.work() / "keys" / "deploy_key";
  testing::make_ssh_key(key, passphrase);
  peer.authorize(key);
  // An unauthorized default key is not offered once a key is chosen.
  testing::make_ssh_key(ssh_dir / "id_rsa");

  app.app.dialogs_.push_answer(key.string() + ".pub");
  auto pub = app.call("git_ssh_choose_key");
  ASSERT_FALSE(pub.ok);
  EXPECT_EQ(pub.value, std::string(kPublicHalf));
  app.app.dialogs_.push_answer(key.string());
  auto chosen = app.call("git_ssh_choose_key");
  ASSERT_TRUE(chosen.ok) << chosen.value.dump();
  EXPECT_EQ(chosen.value.dump(),
            R"({"agent":null,"keyFiles":[")" + key.string() + R"("],"chosen":true,"hasPassphrase":false})");

  // The SSH transport cannot open the key without its passphrase and ends the login there.
  auto without = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().rfind(ssh_login_failed("127.0.0.1", ""), 0), 0u) << without.error();

  auto set = app.call("git_ssh_set_passphrase", {{"passphrase", passphrase}});
  ASSERT_TRUE(set.ok);
  EXPECT_EQ(set.value["hasPassphrase"], true);
  EXPECT_EQ(set.value.dump().find("horse"), std::string::npos);
  EXPECT_EQ(parse_ssh_key(**read_credential(kSshEntry)).passphrase, passphrase);
  auto fetched = fetch_from(peer.url("notes.git"));
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched_main(), source_main());
  EXPECT_TRUE(files_holding(sandbox.work() / "local", "horse").empty());

  auto defaults = app.call("git_ssh_use_default_keys");
  ASSERT_TRUE(defaults.ok);
  EXPECT_EQ(defaults.value.dump(),
            R"({"agent":null,"keyFiles":[")" + (ssh_dir / "id_rsa").string() + R"("],"chosen":false,"hasPassphrase":true})");
  EXPECT_EQ(**read_credential(kSshEntry), R"({"keyPath":null,"passphrase":" correct horse "})");
  ASSERT_TRUE(app.call("git_ssh_set_passphrase", {{"passphrase", ""}}).ok);
  EXPECT_FALSE(*read_credential(kSshEntry));
}

TEST_F(SshLogins, WithoutAnyKeyTheSentenceSaysThereIsNone) {
  auto fetched = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), agent_keys_refused("127.0.0.1"));
}

TEST_F(SshLogins, AnUnknownOrChangedHostKeyIsRefused) {
  testing::make_ssh_key(ssh_dir / "id_ed25519");
  peer.authorize(ssh_dir / "id_ed25519");
  std::filesystem::remove(ssh_dir / "known_hosts");
  auto unknown = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), unknown_host_key("127.0.0.1"));

  testing::make_ssh_key(sandbox.work() / "impostor");
  write_file(ssh_dir / "known_hosts",
             "[127.0.0.1]:" + std::to_string(peer.port()) + " " + read_file(sandbox.work() / "impostor.pub"));
  auto changed = fetch_from(peer.url("notes.git"));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), unknown_host_key("127.0.0.1"));
  EXPECT_THROW(fetched_main(), std::runtime_error);
}

TEST_F(RemoteLogins, KeyCandidatesFollowTheChoiceAndTheFilesPresent) {
  auto ssh = std::filesystem::path(getenv("HOME")) / ".ssh";
  std::filesystem::create_directories(ssh / "id_ecdsa");  // a folder does not count
  write_file(ssh / "id_rsa", "k");
  write_file(ssh / "elsewhere", "k");
  std::filesystem::create_symlink(ssh / "elsewhere", ssh / "id_ed25519");
  auto status = app.call("git_ssh_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value.dump(), R"({"agent":null,"keyFiles":[")" + (ssh / "id_ed25519").string() + R"(",")" +
                                     (ssh / "id_rsa").string() + R"("],"chosen":false,"hasPassphrase":false})");
  ASSERT_TRUE(write_credential(kSshEntry, R"({"keyPath":"/gone/key","keyPath":"/x"})"));
  EXPECT_EQ(app.call("git_ssh_status").value["chosen"], false);
  ASSERT_TRUE(write_credential(kSshEntry, R"(["/gone/key", null])"));
  EXPECT_EQ(app.call("git_ssh_status").value.dump(),
            R"({"agent":null,"keyFiles":["/gone/key"],"chosen":true,"hasPassphrase":false})");
}

}  // namespace
}  // namespace sorvane::git

namespace sorvane::git {
namespace {

// Pushing through the dispatcher, as the page calls it, with the git CLI reading what the
// server then holds.
struct HttpsPush : HttpsLogins {
  void SetUp() override {
    HttpsLogins::SetUp();
    bare = peer.repos() / "empty.git";
    run_git(peer.repos(), {"init", "-q", "--bare", bare.string()});
    run_git(bare, {"config", "http.receivepack", "true"});
    local = sandbox.repo("local", {{"a.md", "first\n"}});
    run_git(local, {"remote", "add", "origin", peer.url("empty.git")});
    auto* state = app.registry.get<library::WorkspaceState>();
    ASSERT_TRUE(state);
    ASSERT_TRUE(library::open_workspace(*state, local.string()));
  }
  void commit(const std::filesystem::path& repo, const std::string& text) {
    write_file(repo / "a.md", text);
    run_git(repo, {"commit", "-q", "-am", text});
  }
  std::filesystem::path bare, local;
};

TEST_F(HttpsPush, TheFirstPushSendsTheBranchAndTracksIt) {
  peer.set({{"token", kToken}});
  ASSERT_TRUE(write_credential(kTokensEntry, std::string(R"({"hosts":{"localhost":{"token":")") + kToken +
                                                 R"(","login":null}}})"));
  auto pushed = app.call("git_push");
  ASSERT_TRUE(pushed.ok) << pushed.value.dump();
  EXPECT_EQ(run_git(bare, {"rev-parse", "main"}), run_git(local, {"rev-parse", "main"}));
  EXPECT_EQ(run_git(local, {"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main\n");
  commit(local, "second\n");
  ASSERT_TRUE(app.call("git_push").ok);
  EXPECT_EQ(run_git(bare, {"rev-parse", "main"}), run_git(local, {"rev-parse", "main"}));
  EXPECT_EQ(testing::fsck_errors(local), "");
  EXPECT_EQ(testing::fsck_errors(bare), "");
  EXPECT_TRUE(files_holding(local, kToken).empty());
}

TEST_F(HttpsPush, ACommitTheFolderLacksIsNeverOverwritten) {
  ASSERT_TRUE(app.call("git_push").ok);
  // Another computer pushes first.
  auto other = sandbox.work() / "other";
  run_git(sandbox.work(), {"clone", "-q", bare.string(), other.string()});
  commit(other, "theirs\n");
  run_git(other, {"push", "-q", "origin", "main"});
  const std::string theirs = run_git(bare, {"rev-parse", "main"});

  commit(local, "ours\n");
  auto refused = app.call("git_push");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "localhost has commits you don't have yet. Pull first, then push.");
  EXPECT_EQ(run_git(bare, {"rev-parse", "main"}), theirs);
  EXPECT_EQ(testing::fsck_errors(bare), "");
}

TEST_F(HttpsPush, AHookRefusalIsNamedAndOtherStatesAreRefusedBeforeTheNetwork) {
  write_file(bare / "hooks/pre-receive", "#!/bin/sh\nexit 1\n");
  std::filesystem::permissions(bare / "hooks/pre-receive", std::filesystem::perms::owner_all);
  auto hooked = app.call("git_push");
  ASSERT_FALSE(hooked.ok);
  EXPECT_EQ(hooked.value, "localhost refused the push: pre-receive hook declined");
  EXPECT_THROW(run_git(bare, {"rev-parse", "--verify", "-q", "main"}), std::runtime_error);
  EXPECT_THROW(run_git(local, {"rev-parse", "--verify", "-q", "main@{upstream}"}), std::runtime_error);

  (void)peer.requests();
  run_git(local, {"checkout", "-q", "--detach"});
  EXPECT_EQ(app.call("git_push").value, std::string(kNotOnABranch));
  run_git(local, {"checkout", "-q", "--orphan", "draft"});
  EXPECT_EQ(app.call("git_push").value, std::string(kNothingToPush));
  run_git(local, {"checkout", "-q", "main"});
  run_git(local, {"remote", "set-url", "--push", "origin", "https://elsewhere.example/o.git"});
  EXPECT_EQ(app.call("git_push").value, std::string(kPushElsewhere));
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(SshLogins, APushOverSshLogsInWithTheKey) {
  testing::make_ssh_key(ssh_dir / "id_ed25519");
  peer.authorize(ssh_dir / "id_ed25519");
  auto bare = peer.repos() / "empty.git";
  run_git(peer.repos(), {"init", "-q", "--bare", bare.string()});
  auto local = sandbox.repo("local", {{"a.md", "first\n"}});
  run_git(local, {"remote", "add", "origin", peer.url("empty.git")});
  auto* state = app.registry.get<library::WorkspaceState>();
  ASSERT_TRUE(library::open_workspace(*state, local.string()));
  auto pushed = app.call("git_push");
  ASSERT_TRUE(pushed.ok) << pushed.value.dump();
  EXPECT_EQ(run_git(bare, {"rev-parse", "main"}), run_git(local, {"rev-parse", "main"}));
  EXPECT_EQ(testing::fsck_errors(bare), "");
}

}  // namespace
}  // namespace sorvane::git
