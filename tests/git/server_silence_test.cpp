// Servers that stop answering, over HTTPS and SSH: one that takes the connection and never
// sends a byte, and a relay in front of the real loopback servers that goes silent in the middle
// of the exchange. Clone, pull and push through the dispatcher end with the sentence that the
// server stopped answering, a clone's Cancel ends it at once, and the next clone works. The
// plain transports that libgit2 also speaks (git:// and http://) are held to the same watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "git/clone.h"
#include "git/git_texts.h"
#include "git/host_tokens.h"
#include "git/remote_credentials.h"
#include "git/remote_watch.h"
#include "git/ssh_keys.h"
#include "git_fixture.h"
#include "keyring_fixture.h"
#include "library/workspace.h"
#include "library/workspace_state.h"
#include "main/credential_store.h"
#include "main/secret_service_store.h"
#include "peers/git_peers.h"
#include "peers/silent_server.h"
#include "support/fake_app.h"
#include "support/keyring_session.h"

namespace sorvane::git {
namespace {

using testing::run_git;
using testing::SilentServer;
using testing::write_file;

// How long the servers here may stay silent: short, so that a case ends soon after its server
// stops. The cancel cases wait far longer, so that only the cancel can end them.
constexpr std::chrono::milliseconds kSilence{2000};
constexpr std::chrono::milliseconds kLongSilence{std::chrono::minutes(10)};
// An SSH server is silent for a while of its own before the transfer, while the login shell
// that runs git starts (seconds, where a shell's start-up files are slow): the limit of the
// case that stops an SSH transfer midway lets that pass, so that the transfer is reached.
constexpr std::chrono::milliseconds kSshMidwaySilence{6000};
// A case whose server must see a clone through: on a loaded machine a working HTTPS server too
// can be silent for seconds while it starts git for a request.
constexpr std::chrono::milliseconds kWorkingServerSilence{6000};
// What a relay passes before it goes silent: well into a transfer of the files below.
constexpr std::size_t kBudget = 64 * 1024;

// 150 files of 4,000 characters that do not compress away: a pack of some 450 KB.
std::map<std::string, std::string> bulky_files(const std::string& prefix, std::uint64_t seed) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 150; ++i) {
    std::string text;
    for (int j = 0; j < 4000; ++j) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      text += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[seed >> 58];
    }
    files[prefix + "/p" + std::to_string(i) + ".md"] = text + "\n";
  }
  return files;
}

enum class Stall { HttpsSilent, HttpsMidway, SshSilent, SshMidway };

std::chrono::milliseconds silence_for(Stall stall) { return stall == Stall::SshMidway ? kSshMidwaySilence : kSilence; }

const char* stall_name(Stall stall) {
  switch (stall) {
    case Stall::HttpsSilent: return "an HTTPS server that never answers";
    case Stall::HttpsMidway: return "an HTTPS server silent mid-transfer";
    case Stall::SshSilent: return "an SSH server that never answers";
    case Stall::SshMidway: return "an SSH server silent mid-transfer";
  }
  return "";
}

// A remote that stops answering in one way: its link, the host the sentence names, and the
// server behind it, which `release()` lets go when a case waited too long.
struct StalledRemote {
  std::string url;
  std::string host;
  std::unique_ptr<SilentServer> server;
};

struct SilentRemotes : KeyringTest {
  void SetUp() override {
    KeyringTest::SetUp();
    if (HasFatalFailure()) return;
    app.app.git_endpoints_.ca_bundle = https.ca();
    auto files = bulky_files("pages", 7919);
    files["notes.md"] = "# Notes\n";
    source = sandbox.repo("source", files);
    https_bare = testing::publish_bare(https.repos(), "blog.git", source);
    ssh_bare = testing::publish_bare(ssh.repos(), "blog.git", source);
    ssh_dir = std::filesystem::path(getenv("HOME")) / ".ssh";
    testing::make_ssh_key(ssh_dir / "id_ed25519");
    ssh.authorize(ssh_dir / "id_ed25519");
    known_hosts = ssh.known_hosts_line();
    write_file(ssh_dir / "known_hosts", known_hosts);
    parent = sandbox.work() / "parent";
    std::filesystem::create_directories(parent);
    app.app.dialogs_.push_answer(parent.string());
    ASSERT_TRUE(app.call("git_pick_clone_parent").ok);
  }

  StalledRemote stall(Stall how, const std::filesystem::path& repo) {
    StalledRemote remote;
    switch (how) {
      case Stall::HttpsSilent:
        remote.server = std::make_unique<SilentServer>();
        break;
      case Stall::HttpsMidway:
        remote.server = std::make_unique<SilentServer>(https.port(), kBudget);
        break;
      case Stall::SshSilent:
        remote.server = std::make_unique<SilentServer>();
        break;
      case Stall::SshMidway: {
        remote.server = std::make_unique<SilentServer>(ssh.port(), kBudget);
        // The relay is the same server under another port: known_hosts vouches for it there.
        std::string line = known_hosts;
        auto at = line.find("]:");
        line.replace(at + 2, line.find(' ') - at - 2, std::to_string(remote.server->port()));
        known_hosts += line;
        write_file(ssh_dir / "known_hosts", known_hosts);
        break;
      }
    }
    std::string port = std::to_string(remote.server->port());
    if (how == Stall::HttpsSilent || how == Stall::HttpsMidway) {
      remote.url = "https://localhost:" + port + "/" + repo.filename().string();
      remote.host = "localhost";
    } else {
      remote.url = "ssh://" + testing::GitSshPeer::user() + "@127.0.0.1:" + port + repo.string();
      remote.host = "127.0.0.1";
    }
    return remote;
  }

  // Runs `call` on a thread of its own. A call still waiting on its server after half a
  // minute fails the case: the server is then let go, so that the call ends and the case with
  // it.
  testing::Settled ended(const std::function<testing::Settled()>& call, SilentServer& server) {
    auto answer = std::async(std::launch::async, call);
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting on the server";
      server.release();
    }
    return answer.get();
  }

  // Another computer sends pages of its own (`prefix`/…) to each of `bares`: a pull then has
  // them to fetch.
  void other_sends_pages(const std::string& prefix, std::uint64_t seed, std::initializer_list<std::filesystem::path> bares) {
    auto other = sandbox.work() / ("other-" + prefix);
    run_git(sandbox.work(), {"clone", "-q", https_bare.string(), other.string()});
    for (const auto& [path, text] : bulky_files(prefix, seed)) write_file(other / path, text);
    run_git(other, {"add", "-A"});
    run_git(other, {"commit", "-q", "-m", prefix + " pages"});
    for (const auto& bare : bares) run_git(other, {"push", "-q", bare.string(), "main"});
  }

  // A repository of this computer that cloned the remote's history, with `url` as its origin,
  // open as the folder.
  std::filesystem::path local_with_origin(const std::string& url) {
    auto local = sandbox.work() / "local";
    run_git(sandbox.work(), {"clone", "-q", https_bare.string(), local.string()});
    run_git(local, {"remote", "set-url", "origin", url});
    auto* state = app.registry.get<library::WorkspaceState>();
    EXPECT_TRUE(state && library::open_workspace(*state, local.string()));
    return local;
  }

  testing::GitSandbox sandbox;
  testing::HeadlessApp app;
  testing::GitHttpsPeer https;
  testing::GitSshPeer ssh;
  std::filesystem::path source, https_bare, ssh_bare, ssh_dir, parent;
  std::string known_hosts;
};

constexpr Stall kStalls[] = {Stall::HttpsSilent, Stall::HttpsMidway, Stall::SshSilent, Stall::SshMidway};

std::filesystem::path bare_for(Stall stall, const std::filesystem::path& https_bare, const std::filesystem::path& ssh_bare) {
  return stall == Stall::HttpsSilent || stall == Stall::HttpsMidway ? https_bare : ssh_bare;
}

TEST_F(SilentRemotes, ACloneFromAServerThatStopsAnsweringEndsWithTheSentenceAndLeavesNothing) {
  for (Stall how : kStalls) {
    SCOPED_TRACE(stall_name(how));
    auto remote = stall(how, bare_for(how, https_bare, ssh_bare));
    app.app.git_endpoints_.watch.silence = silence_for(how);
    auto answer = ended([&] { return app.call("git_clone", {{"url", remote.url}, {"parent", parent.string()}, {"name", "blog"}}); },
                        *remote.server);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, server_went_silent(remote.host, silence_for(how)));
    EXPECT_FALSE(std::filesystem::exists(parent / "blog"));
    EXPECT_FALSE(app.call("workspace_current").value.is_object());
  }
}

TEST_F(SilentRemotes, APullFromAServerThatStopsAnsweringEndsWithTheSentenceAndChangesNothing) {
  auto local = local_with_origin("https://localhost/blog.git");
  other_sends_pages("more", 104729, {https_bare, ssh_bare});
  std::string head = run_git(local, {"rev-parse", "HEAD"});
  for (Stall how : kStalls) {
    SCOPED_TRACE(stall_name(how));
    auto remote = stall(how, bare_for(how, https_bare, ssh_bare));
    run_git(local, {"remote", "set-url", "origin", remote.url});
    app.app.git_endpoints_.watch.silence = silence_for(how);
    auto answer = ended([&] { return app.call("git_pull", {{"author", nullptr}}); }, *remote.server);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, server_went_silent(remote.host, silence_for(how)));
    EXPECT_EQ(run_git(local, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
  }
}

TEST_F(SilentRemotes, APushToAServerThatStopsAnsweringEndsWithTheSentence) {
  auto local = local_with_origin("https://localhost/blog.git");
  for (const auto& [path, text] : bulky_files("more", 104729)) write_file(local / path, text);
  run_git(local, {"add", "-A"});
  run_git(local, {"commit", "-q", "-m", "more pages"});
  std::string before = run_git(https_bare, {"rev-parse", "main"});
  for (Stall how : kStalls) {
    SCOPED_TRACE(stall_name(how));
    auto remote = stall(how, bare_for(how, https_bare, ssh_bare));
    run_git(local, {"remote", "set-url", "origin", remote.url});
    app.app.git_endpoints_.watch.silence = silence_for(how);
    auto answer = ended([&] { return app.call("git_push"); }, *remote.server);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, server_went_silent(remote.host, silence_for(how)));
  }
  EXPECT_EQ(run_git(https_bare, {"rev-parse", "main"}), before);
  EXPECT_EQ(run_git(ssh_bare, {"rev-parse", "main"}), before);
}

TEST_F(SilentRemotes, CancelEndsACloneFromAServerThatStoppedAnsweringAndTheNextCloneWorks) {
  app.app.git_endpoints_.watch.silence = kLongSilence;
  for (Stall how : kStalls) {
    SCOPED_TRACE(stall_name(how));
    auto remote = stall(how, bare_for(how, https_bare, ssh_bare));
    auto answer = std::async(std::launch::async, [&] {
      return app.call("git_clone", {{"url", remote.url}, {"parent", parent.string()}, {"name", "blog"}});
    });
    // Cancel once the server holds the clone: it has taken the connection, and a relay has
    // passed all it will.
    bool midway = how == Stall::HttpsMidway || how == Stall::SshMidway;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((remote.server->accepted() == 0 || (midway && remote.server->relayed() < kBudget)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(app.call("git_clone_cancel").ok);
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the clone went on after Cancel";
      remote.server->release();
    }
    auto cancelled = answer.get();
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.value, std::string(kCloneCancelled));
    EXPECT_FALSE(std::filesystem::exists(parent / "blog"));
  }
  auto next = app.call("git_clone", {{"url", https.url("blog.git")}, {"parent", parent.string()}, {"name", "blog"}});
  ASSERT_TRUE(next.ok) << next.value.dump();
  EXPECT_EQ(run_git(parent / "blog", {"rev-parse", "HEAD"}), run_git(https_bare, {"rev-parse", "main"}));
  EXPECT_EQ(testing::fsck_errors(parent / "blog"), "");
}

// A host may have several addresses. One that never answers a connection attempt (a firewall
// dropping it) costs its own bound, then the next address is tried, as the system's own
// connect moves on once it gives up; a host none of whose addresses answers ends as a silent
// server does. Over HTTPS and SSH, a name standing for an address that answers nothing before
// the real server's.
TEST_F(SilentRemotes, AHostWhoseFirstAddressNeverAnswersIsReachedAtItsNext) {
  write_file(ssh_dir / "known_hosts", known_hosts + "[localhost]" + known_hosts.substr(known_hosts.find(']') + 1));
  for (bool over_ssh : {false, true}) {
    SCOPED_TRACE(over_ssh ? "over SSH" : "over HTTPS");
    // An SSH server is silent a while of its own as its login shell starts.
    auto silence = over_ssh ? kSshMidwaySilence : kSilence;
    int port = over_ssh ? ssh.port() : https.port();
    std::string url = over_ssh ? "ssh://" + testing::GitSshPeer::user() + "@localhost:" + std::to_string(port) + ssh_bare.string()
                               : "https://localhost:" + std::to_string(port) + "/blog.git";
    for (bool with_next : {true, false}) {
      app.app.git_endpoints_.watch.silence = with_next ? std::max(silence, kWorkingServerSilence) : silence;
      auto unanswered = std::make_unique<testing::UnansweredAddress>("127.0.0.2", port);
      std::vector<std::string> addresses{"127.0.0.2"};
      if (with_next) addresses.push_back("127.0.0.1");
      app.app.git_endpoints_.watch.host_addresses = {{"localhost", addresses}};
      auto answer = std::async(std::launch::async, [&] {
        return app.call("git_clone", {{"url", url}, {"parent", parent.string()}, {"name", "blog"}});
      });
      if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on the address that never answers";
        unanswered.reset();  // its attempts now fail at once
      }
      auto settled = answer.get();
      if (with_next) {
        ASSERT_TRUE(settled.ok) << settled.value.dump();
        EXPECT_EQ(run_git(parent / "blog", {"rev-parse", "HEAD"}), run_git(https_bare, {"rev-parse", "main"}));
        ASSERT_TRUE(app.call("workspace_close").ok);
        std::filesystem::remove_all(parent / "blog");
      } else {
        EXPECT_FALSE(settled.ok);
        EXPECT_EQ(settled.value, server_went_silent("localhost", silence));
        EXPECT_FALSE(std::filesystem::exists(parent / "blog"));
      }
    }
  }
}

// A server that answers a byte now and then is never silent, yet a transfer from it would
// never end: below the low-speed floor for the low-speed time, clone, push and pull end with
// the sentence that says so, and change nothing here.
TEST_F(SilentRemotes, ATransferThatOnlyTricklesEndsWithTheSentence) {
  constexpr std::chrono::milliseconds kTrickle{100};
  auto& bounds = app.app.git_endpoints_.watch;
  bounds.silence = kSilence;
  bounds.low_speed_limit = 1000;
  bounds.low_speed_time = kSilence;
  const std::string sentence = server_too_slow("localhost", 1000, kSilence);
  auto trickling = [&] { return std::make_unique<SilentServer>(https.port(), kBudget, kTrickle); };
  auto url_of = [](const SilentServer& server) { return "https://localhost:" + std::to_string(server.port()) + "/blog.git"; };

  auto server = trickling();
  auto cloned = ended([&] { return app.call("git_clone", {{"url", url_of(*server)}, {"parent", parent.string()}, {"name", "blog"}}); },
                      *server);
  EXPECT_FALSE(cloned.ok);
  EXPECT_EQ(cloned.value, sentence);
  EXPECT_FALSE(std::filesystem::exists(parent / "blog"));

  server = trickling();
  auto local = local_with_origin(url_of(*server));
  for (const auto& [path, text] : bulky_files("mine", 104729)) write_file(local / path, text);
  run_git(local, {"add", "-A"});
  run_git(local, {"commit", "-q", "-m", "my pages"});
  std::string remote_before = run_git(https_bare, {"rev-parse", "main"});
  auto pushed = ended([&] { return app.call("git_push"); }, *server);
  EXPECT_FALSE(pushed.ok);
  EXPECT_EQ(pushed.value, sentence);
  // The server may have taken the pages before its answer trickled; the next pull finds them.
  run_git(https_bare, {"update-ref", "refs/heads/main", remote_before.substr(0, 40)});

  other_sends_pages("theirs", 7, {https_bare});
  server = trickling();
  run_git(local, {"remote", "set-url", "origin", url_of(*server)});
  std::string head = run_git(local, {"rev-parse", "HEAD"});
  auto pulled = ended([&] { return app.call("git_pull", {{"author", nullptr}}); }, *server);
  EXPECT_FALSE(pulled.ok);
  EXPECT_EQ(pulled.value, sentence);
  EXPECT_EQ(run_git(local, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(run_git(local, {"status", "--porcelain"}), "");
}

TEST(SshWatchFits, OnlyTheLibgit2ReleaseItWasBuiltAgainst) {
  const Libgit2Release built{1, 5, 1};
  struct Case {
    Libgit2Release running;
    bool fits;
  } cases[] = {
      {{1, 5, 1}, true}, {{1, 5, 2}, false}, {{1, 5, 0}, false}, {{1, 6, 1}, false}, {{1, 4, 1}, false}, {{2, 5, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ssh_watch_fits(c.running, built), c.fits) << c.running.major << "." << c.running.minor << "." << c.running.revision;
  }
  Libgit2Release running;
  git_libgit2_version(&running.major, &running.minor, &running.revision);
  EXPECT_EQ(ssh_watch_fits_this_libgit2(), running == kBuiltLibgit2);
}

// With a libgit2 whose private socket layout is not the one the SSH watch copies, SSH
// connections are libgit2's own: a silent SSH server then holds the operation until it lets go
// (nothing of ours hands libssh2 a socket), while HTTPS connections stay watched.
TEST_F(SilentRemotes, WithoutTheSshWatchSshConnectionsAreLibgit2sOwnAndHttpsStaysWatched) {
  auto& bounds = app.app.git_endpoints_.watch;
  bounds.ssh_watched = false;
  bounds.silence = kSilence;
  auto cloned = app.call("git_clone", {{"url", ssh.url("blog.git")}, {"parent", parent.string()}, {"name", "blog"}});
  ASSERT_TRUE(cloned.ok) << cloned.value.dump();
  EXPECT_EQ(run_git(parent / "blog", {"rev-parse", "HEAD"}), run_git(ssh_bare, {"rev-parse", "main"}));
  ASSERT_TRUE(app.call("workspace_close").ok);
  std::filesystem::remove_all(parent / "blog");

  auto silent_ssh = stall(Stall::SshSilent, ssh_bare);
  auto held = std::async(std::launch::async, [&] {
    return app.call("git_clone", {{"url", silent_ssh.url}, {"parent", parent.string()}, {"name", "blog"}});
  });
  EXPECT_EQ(held.wait_for(3 * kSilence), std::future_status::timeout) << "an SSH connection was watched";
  silent_ssh.server->release();
  auto released = held.get();
  EXPECT_FALSE(released.ok);
  EXPECT_NE(released.value, server_went_silent(silent_ssh.host, kSilence));

  auto silent_https = stall(Stall::HttpsSilent, https_bare);
  auto watched = ended([&] { return app.call("git_clone", {{"url", silent_https.url}, {"parent", parent.string()}, {"name", "blog"}}); },
                       *silent_https.server);
  EXPECT_FALSE(watched.ok);
  EXPECT_EQ(watched.value, server_went_silent(silent_https.host, kSilence));
}

// The plain transports are refused by the link rule before any connection, yet libgit2 speaks
// them: a connection made over them is watched like the others.
TEST(RemoteWatchTransports, PlainGitAndHttpConnectionsToASilentServerEndToo) {
  ensure_libgit2();
  for (std::string scheme : {"git", "http"}) {
    SCOPED_TRACE(scheme);
    SilentServer server;
    git_remote* raw = nullptr;
    std::string url = scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/blog.git";
    ASSERT_EQ(git_remote_create_detached(&raw, url.c_str()), 0);
    RemotePtr remote(raw);
    // Connects on a thread of its own under a watch; answers libgit2's code and how the watch ended.
    auto connect_watched = [&](std::chrono::milliseconds silence, std::atomic<bool>* cancel) {
      return std::async(std::launch::async, [&remote, silence, cancel] {
        WatchBounds bounds;
        bounds.silence = silence;
        RemoteWatch watch(bounds, cancel, LinkKind::Other);
        git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
        int code = git_remote_connect(remote.get(), GIT_DIRECTION_FETCH, &callbacks, nullptr, nullptr);
        return std::make_pair(code, watch.end());
      });
    };
    // Its outcome, once it has one; a connection still going after 30 s fails the case and is let go.
    auto outcome = [&](std::future<std::pair<int, WatchEnd>>& connection, const char* still_going) {
      if (connection.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << still_going;
        server.release();
      }
      return connection.get();
    };
    auto connected = connect_watched(kSilence, nullptr);
    auto [code, end] = outcome(connected, "still waiting on the server");
    EXPECT_NE(code, 0);
    EXPECT_EQ(end, WatchEnd::Silent);

    std::atomic<bool> cancel{false};
    auto cancelled = connect_watched(kLongSilence, &cancel);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.accepted() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancel = true;
    auto [cancel_code, cancel_end] = outcome(cancelled, "the connection went on after the cancel");
    EXPECT_NE(cancel_code, 0);
    EXPECT_EQ(cancel_end, WatchEnd::Cancelled);
  }
}

}  // namespace
}  // namespace sorvane::git
