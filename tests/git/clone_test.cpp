// Cloning through the dispatcher from the loopback HTTPS and SSH git servers, with the git CLI
// as the judge of what arrived: progress events, the parent folders a clone may go to, folder
// names, and a cancelled or failed clone that leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "base/selected_path.h"
#include "base/task_runtime.h"

#include "git/clone.h"
#include "git/git_texts.h"
#include "git/host_tokens.h"
#include "git/remote_credentials.h"
#include "git/repo_links.h"
#include "git/ssh_keys.h"
#include "git_fixture.h"
#include "keyring_fixture.h"
#include "main/credential_store.h"
#include "main/dispatcher.h"
#include "main/secret_service_store.h"
#include "peers/git_peers.h"
#include "support/fake_app.h"
#include "support/keyring_session.h"

namespace sorvane::git {
namespace {

using testing::read_file;
using testing::run_git;
using testing::write_file;

struct Clones : KeyringTest {
  void SetUp() override {
    KeyringTest::SetUp();
    if (HasFatalFailure()) return;
    std::map<std::string, std::string> files{{"notes.md", "# Notes\n"}};
    // Enough objects, and bytes that do not compress away, that the pack arrives over several
    // of the protocol's 64 KiB packets and transfer reports.
    std::uint64_t seed = 7919;
    for (int i = 0; i < 200; ++i) {
      std::string text = "page " + std::to_string(i * 7919) + "\n";
      for (int j = 0; j < 512; ++j) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        text += "0123456789abcdef"[seed >> 60];
      }
      files["pages/p" + std::to_string(i) + ".md"] = text + "\n";
    }
    source = sandbox.repo("source", files);
    parent = sandbox.work() / "parent";
    std::filesystem::create_directories(parent);
  }
  // Picks `folder` in the "Clone into" dialog.
  void pick(const std::filesystem::path& folder) {
    app.app.dialogs_.push_answer(folder.string());
    auto picked = app.call("git_pick_clone_parent");
    ASSERT_TRUE(picked.ok) << picked.value.dump();
    EXPECT_EQ(picked.value, folder.string());
  }
  std::vector<OrderedJson> progress_events() {
    std::vector<OrderedJson> found;
    for (const auto& [name, payload] : app.app.events_.events()) {
      if (name == kCloneProgressEvent) found.push_back(payload);
    }
    return found;
  }
  testing::Settled clone(const std::string& url, Json parent_arg, const std::string& name) {
    return app.call("git_clone", {{"url", url}, {"parent", std::move(parent_arg)}, {"name", name}});
  }

  testing::GitSandbox sandbox;
  testing::HeadlessApp app;
  std::filesystem::path source, parent;
};

struct HttpsClones : Clones {
  void SetUp() override {
    Clones::SetUp();
    app.app.git_endpoints_.ca_bundle = peer.ca();
    bare = testing::publish_bare(peer.repos(), "blog.git", source);
  }
  testing::GitHttpsPeer peer;
  std::filesystem::path bare;
};

TEST_F(HttpsClones, AClonePicksItsParentReportsEveryTransferAndBecomesTheOpenFolder) {
  pick(parent);
  auto cloned = clone(peer.url("blog.git"), (parent.string() + "/"), "  blog \t");
  ASSERT_TRUE(cloned.ok) << cloned.value.dump();
  auto target = parent / "blog";
  EXPECT_EQ(cloned.value.dump(),
            OrderedJson({{"root", (parent / "blog").string()}, {"name", "blog"}, {"isRepo", true}}).dump());
  EXPECT_EQ(run_git(target, {"rev-parse", "HEAD"}), run_git(bare, {"rev-parse", "main"}));
  EXPECT_EQ(read_file(target / "pages/p3.md"), read_file(source / "pages/p3.md"));
  EXPECT_EQ(run_git(target, {"remote", "get-url", "origin"}), peer.url("blog.git") + "\n");
  EXPECT_EQ(testing::fsck_errors(target), "");

  auto events = progress_events();
  ASSERT_FALSE(events.empty());
  for (const auto& event : events) {
    ASSERT_EQ(event.size(), 3u) << event.dump();
    auto it = event.begin();
    EXPECT_EQ(it.key(), "receivedObjects");
    EXPECT_EQ((++it).key(), "totalObjects");
    EXPECT_EQ((++it).key(), "receivedBytes");
  }
  EXPECT_EQ(events.back()["receivedObjects"], events.back()["totalObjects"]);
  auto objects = run_git(bare, {"rev-list", "--objects", "--all"});
  EXPECT_EQ(events.back()["totalObjects"].get<std::size_t>(), std::count(objects.begin(), objects.end(), '\n'));
  auto current = app.call("workspace_current");
  ASSERT_TRUE(current.ok);
  EXPECT_EQ(current.value["root"], target.string());
  auto recent = app.call("workspace_recent");
  ASSERT_TRUE(recent.ok && !recent.value.empty()) << recent.value.dump();
  EXPECT_EQ(recent.value[0]["path"], target.string());
}

TEST_F(HttpsClones, AParentThePageNeverPickedIsRefusedAndNoneMeansTheLibrary) {
  auto refused = clone(peer.url("blog.git"), parent.string(), "blog");
  EXPECT_EQ(refused.value, std::string(kChooseCloneParent));
  EXPECT_FALSE(std::filesystem::exists(parent / "blog"));

  auto library = std::filesystem::path(getenv("HOME")) / "Sorvane";
  ASSERT_FALSE(std::filesystem::exists(library));
  EXPECT_EQ(app.call("git_clone_default_parent").value, library.string());
  auto cloned = clone(peer.url("blog.git"), nullptr, "blog");
  ASSERT_TRUE(cloned.ok) << cloned.value.dump();
  EXPECT_EQ(cloned.value["root"], (library / "blog").string());
  EXPECT_EQ(read_file(library / "blog/notes.md"), "# Notes\n");
}

TEST_F(HttpsClones, BadNamesAndOccupiedTargetsAreRefusedAndLeftAlone) {
  pick(parent);
  for (const char* name : {".git", "a/b", "notes.", "   ", ""}) {
    auto answer = clone(peer.url("blog.git"), parent.string(), name);
    ASSERT_FALSE(answer.ok) << name;
    EXPECT_NE(answer.value.get<std::string>().find("is not a valid name"), std::string::npos) << answer.value;
  }
  write_file(parent / "taken/keep.md", "mine\n");
  write_file(parent / "file", "a file\n");
  for (const char* name : {"taken", "file"}) {
    auto answer = clone(peer.url("blog.git"), parent.string(), name);
    EXPECT_EQ(answer.value, (parent / name).string() + " already exists and isn't empty");
  }
  EXPECT_EQ(read_file(parent / "taken/keep.md"), "mine\n");
  EXPECT_EQ(read_file(parent / "file"), "a file\n");
  EXPECT_FALSE(app.call("workspace_current").value.is_object());
}

TEST_F(HttpsClones, AnEmptyFolderIsClonedIntoAndRemovedWhenTheCloneFails) {
  pick(parent);
  std::filesystem::create_directories(parent / "empty");
  peer.set({{"token", "secret-token"}});
  auto refused = clone(peer.url("blog.git"), parent.string(), "empty");
  EXPECT_EQ(refused.value, token_needed(remote_link_parts(peer.url("blog.git")).value()));
  EXPECT_FALSE(std::filesystem::exists(parent / "empty"));

  peer.set({{"token", nullptr}});
  std::filesystem::create_directories(parent / "empty");
  auto cloned = clone(peer.url("blog.git"), parent.string(), "empty");
  ASSERT_TRUE(cloned.ok) << cloned.value.dump();
  EXPECT_EQ(read_file(parent / "empty/notes.md"), "# Notes\n");
}

TEST_F(HttpsClones, CancellingDuringTheTransferLeavesNoFolderAndKeepsTheOpenFolder) {
  pick(parent);
  EXPECT_TRUE(app.call("git_clone_cancel").ok);  // with no clone running: no effect on the next
  auto first = clone(peer.url("blog.git"), parent.string(), "first");
  ASSERT_TRUE(first.ok) << first.value.dump();

  peer.set({{"git", "hold"}});
  std::size_t before = progress_events().size();
  testing::Settled answer;
  std::thread running([&] { answer = clone(peer.url("blog.git"), parent.string(), "second"); });
  // The server holds back half the pack: progress has been reported once that half arrived.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (progress_events().size() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(progress_events().size(), before);
  EXPECT_TRUE(app.call("git_clone_cancel").ok);
  peer.set({{"git", "serve"}});
  running.join();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, std::string(kCloneCancelled));
  EXPECT_FALSE(std::filesystem::exists(parent / "second"));
  EXPECT_EQ(app.call("workspace_current").value["root"], (parent / "first").string());
}

TEST_F(HttpsClones, ALinkAtTheTargetIsRefusedBeforeAnythingIsWrittenAndKept) {
  pick(parent);
  auto outside = sandbox.work() / "outside";
  std::filesystem::create_directories(outside / "empty");
  write_file(outside / "file.md", "mine\n");
  struct Case {
    const char* name;
    std::filesystem::path to;
    std::string answer;
  } cases[] = {
      {"dangling", outside / "missing", (parent / "dangling").string() + " already exists and isn't empty"},
      {"to-file", outside / "file.md", (parent / "to-file").string() + " already exists and isn't empty"},
      {"to-empty-folder", outside / "empty", std::string(kLinkedFolderRefusal)},
  };
  // A private repository: the clone would fail, and its clean-up remove what stands there.
  peer.set({{"token", "secret-token"}});
  for (const auto& c : cases) {
    std::filesystem::create_symlink(c.to, parent / c.name);
    auto answer = clone(peer.url("blog.git"), parent.string(), c.name);
    ASSERT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.value, c.answer) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(parent / c.name)) << c.name;
    EXPECT_EQ(std::filesystem::read_symlink(parent / c.name), c.to) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside / "empty"));
  EXPECT_EQ(read_file(outside / "file.md"), "mine\n");
  EXPECT_FALSE(std::filesystem::exists(outside / "missing"));

  peer.set({{"token", nullptr}});
  auto refused = clone(peer.url("blog.git"), parent.string(), "to-empty-folder");
  EXPECT_EQ(refused.value, std::string(kLinkedFolderRefusal));
  EXPECT_TRUE(std::filesystem::is_empty(outside / "empty"));
  EXPECT_FALSE(app.call("workspace_current").value.is_object());
}

TEST_F(HttpsClones, ALinkWithATokenInItsQueryOrFragmentIsRefusedAndNothingIsMade) {
  pick(parent);
  for (std::string tail : {"?private_token=glpat-secret", "#glpat-secret"}) {
    auto link = peer.url("blog.git") + tail;
    EXPECT_EQ(app.call("git_check_url", {{"url", link}}).value, std::string(kTokenInLink)) << tail;
    auto answer = clone(link, parent.string(), "blog");
    EXPECT_EQ(answer.value, std::string(kTokenInLink)) << tail;
  }
  EXPECT_TRUE(std::filesystem::is_empty(parent));
}

TEST_F(HttpsClones, ACancelSentBeforeTheClonesJobStartsIsNotLost) {
  pick(parent);
  ASSERT_TRUE(clone(peer.url("blog.git"), parent.string(), "first").ok);
  // A runtime of its own whose task workers are all busy: the clone's task waits in the queue
  // while the cancel, a quick command, is answered at once.
  TaskRuntime runtime;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 32; ++i) runtime.spawn([released] { released.wait(); });
  Dispatcher dispatcher(command_table(), app.registry, app.app, runtime);
  std::promise<testing::Settled> settled;
  auto answer = settled.get_future();
  ASSERT_TRUE(dispatcher.invoke(
      Request{"git_clone", {{"url", peer.url("blog.git")}, {"parent", parent.string()}, {"name", "second"}}, WindowRef{"main"},
              Responder([&settled](bool ok, const OrderedJson& value) { settled.set_value({ok, value}); })}));
  EXPECT_TRUE(app.call("git_clone_cancel").ok);
  release.set_value();
  auto cloned = answer.get();
  EXPECT_FALSE(cloned.ok);
  EXPECT_EQ(cloned.value, std::string(kCloneCancelled));
  EXPECT_FALSE(std::filesystem::exists(parent / "second"));
  EXPECT_EQ(app.call("workspace_current").value["root"], (parent / "first").string());
}

TEST_F(HttpsClones, ACloneKeptOutOfTheOpenFolderOnlyJoinsTheRecentList) {
  pick(parent);
  ASSERT_TRUE(clone(peer.url("blog.git"), parent.string(), "first").ok);
  auto kept = app.call("git_clone", {{"url", peer.url("blog.git")}, {"parent", parent.string()}, {"name", "second"},
                                     {"keepOpenFolder", true}});
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  EXPECT_EQ(kept.value.dump(),
            OrderedJson({{"root", (parent / "second").string()}, {"name", "second"}, {"isRepo", true}}).dump());
  EXPECT_EQ(app.call("workspace_current").value["root"], (parent / "first").string());
  auto recent = app.call("workspace_recent").value;
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent[0]["path"], (parent / "second").string());
  EXPECT_EQ(read_file(parent / "second/notes.md"), "# Notes\n");
}

TEST(CloneCancel, ACancelWhileTheFilesAreWrittenAfterTheTransferRemovesTheClone) {
  testing::GitSandbox sandbox;
  testing::GitHttpsPeer peer;
  std::map<std::string, std::string> files{{"a.md", "first\n"}};
  for (int i = 0; i < 400; ++i) files["z/f" + std::to_string(i) + ".md"] = std::to_string(i) + "\n";
  testing::publish_bare(peer.repos(), "r.git", sandbox.repo("source", files));
  GitCredentials credentials;
  credentials.endpoints.ca_bundle = peer.ca();
  auto target = sandbox.work() / "target";
  std::filesystem::create_directories(target);
  // The cancel is pressed as libgit2 writes the first file of the work tree: every object has
  // arrived and been reported, and no report comes any more. The clone stops there until the
  // cancel, sent from another thread as the window sends it, has been set.
  std::atomic<bool> cancel{false};
  std::atomic<int> written{0};
  std::promise<void> pressed;
  std::thread canceller;
  std::uint64_t reports_after_cancel = 0;
  auto cloned = clone_repository(
      credentials, peer.url("r.git"), target, cancel,
      [&](const CloneProgress&) {
        if (cancel) ++reports_after_cancel;
      },
      [&](std::string_view) {
        if (written++ > 0) return;
        canceller = std::thread([&] {
          cancel = true;
          pressed.set_value();
        });
        pressed.get_future().wait();
      });
  if (canceller.joinable()) canceller.join();
  EXPECT_GT(written.load(), 0);
  EXPECT_EQ(reports_after_cancel, 0u);
  ASSERT_FALSE(cloned);
  EXPECT_EQ(cloned.error(), std::string(kCloneCancelled));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(CloneCancel, AReportThatFindsTheFlagSetStopsTheCloneAndSendsItsEventAllTheSame) {
  testing::GitSandbox sandbox;
  testing::GitHttpsPeer peer;
  std::map<std::string, std::string> files;
  for (int i = 0; i < 50; ++i) files["f" + std::to_string(i) + ".md"] = std::to_string(i) + "\n";
  testing::publish_bare(peer.repos(), "r.git", sandbox.repo("source", files));
  GitCredentials credentials;
  credentials.endpoints.ca_bundle = peer.ca();
  std::atomic<bool> cancel{false};
  int reports = 0;
  auto target = sandbox.work() / "target";
  auto cloned = clone_repository(credentials, peer.url("r.git"), target, cancel, [&](const CloneProgress&) {
    ++reports;
    cancel = true;
  });
  ASSERT_FALSE(cloned);
  EXPECT_EQ(cloned.error(), std::string(kCloneCancelled));
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(HttpsClones, APickedParentCancelledInTheDialogAddsNothing) {
  app.app.dialogs_.push_answer(std::nullopt);
  EXPECT_EQ(app.call("git_pick_clone_parent").value, nullptr);
  EXPECT_EQ(clone(peer.url("blog.git"), parent.string(), "blog").value, std::string(kChooseCloneParent));
}

struct SshClones : Clones {
  void SetUp() override {
    Clones::SetUp();
    testing::publish_bare(peer.repos(), "blog.git", source);
    ssh_dir = std::filesystem::path(getenv("HOME")) / ".ssh";
    std::filesystem::create_directories(ssh_dir);
    testing::make_ssh_key(ssh_dir / "id_ed25519");
    peer.authorize(ssh_dir / "id_ed25519");
  }
  testing::GitSshPeer peer;
  std::filesystem::path ssh_dir;
};

TEST_F(SshClones, AKnownHostClonesWithTheKeyAndAnUnknownOneLeavesNothing) {
  pick(parent);
  auto refused = clone(peer.url("blog.git"), parent.string(), "blog");
  EXPECT_EQ(refused.value, unknown_host_key("127.0.0.1"));
  EXPECT_FALSE(std::filesystem::exists(parent / "blog"));

  write_file(ssh_dir / "known_hosts", peer.known_hosts_line());
  auto cloned = clone(peer.url("blog.git"), parent.string(), "blog");
  ASSERT_TRUE(cloned.ok) << cloned.value.dump();
  EXPECT_EQ(run_git(parent / "blog", {"rev-parse", "HEAD"}), run_git(source, {"rev-parse", "HEAD"}));
  EXPECT_FALSE(progress_events().empty());
  EXPECT_EQ(testing::fsck_errors(parent / "blog"), "");
}

}  // namespace
}  // namespace sorvane::git
