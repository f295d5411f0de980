// Downloading the model from a loopback HTTPS release server that misbehaves in every way a
// real one might: every file is checked before it takes its name, and nothing half-fetched is
// ever taken for a model.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <atomic>
#include <thread>

#include "base/capability_fs.h"
#include "grammar/model_download.h"
#include "grammar/model_files.h"
#include "grammar/release_fixture.h"
#include "support/fake_app.h"

namespace sorvane::grammar {
namespace {

using testing::read_file;
using testing::write_file;
namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

class ModelDownloadTest : public ::testing::Test {
 protected:
  ModelDownloadTest() {
    for (const auto& [name, bytes] : files.named()) peer.publish(name, bytes);
    release = testing::release_of(files, peer.https_base(), peer.ca());
    state = std::make_unique<GrammarState>(folder(), release);
  }

  fsys::path folder() const { return home.data_dir() / "grammar"; }
  Result<GrammarStatus, AppError> download() {
    return grammar_download(*state, [this](std::uint64_t received, std::uint64_t total) {
      std::lock_guard lock(mutex);
      events.emplace_back(received, total);
    });
  }
  std::string error_of(const Result<GrammarStatus, AppError>& result) {
    return result ? std::string("(succeeded)") : to_string(result.error());
  }
  std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    if (!fsys::exists(folder())) return names;
    for (const auto& entry : fsys::directory_iterator(folder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> installed_names() {
    std::vector<std::string> names;
    for (const auto& [name, _] : files.named()) names.push_back(name);
    names.push_back("version.txt");
    std::sort(names.begin(), names.end());
    return names;
  }
  std::atomic<bool> seen_running = false;
  std::string url_of(const std::string& name) { return "/release/" + name; }
  bool requested(const std::string& name) {
    auto list = peer.requests();
    return std::find(list.begin(), list.end(), url_of(name)) != list.end();
  }
  void wait_for_request(const std::string& name) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!requested(name) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(requested(name));
  }
  // No file under a final name unless it was checked, and version.txt only with all of them.
  void expect_nothing_unchecked() {
    for (const auto& [name, bytes] : files.named()) {
      if (fsys::exists(fsys::symlink_status(folder() / name))) {
        EXPECT_EQ(read_file(folder() / name), bytes) << name;
      }
    }
    EXPECT_FALSE(fsys::exists(folder() / "version.txt"));
    EXPECT_FALSE(grammar_model_status(*state).installed);
    EXPECT_FALSE(state->downloading().load());
  }

  testing::TempHome home;
  testing::ReleaseFiles files;
  testing::ModelReleasePeer peer;
  GrammarRelease release;
  std::unique_ptr<GrammarState> state;
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
};

TEST_F(ModelDownloadTest, AFreshDownloadInstallsEveryFileAndWritesTheVersionLast) {
  auto result = download();
  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_TRUE(result->installed);
  EXPECT_EQ(result->missing_bytes, 0u);
  EXPECT_FALSE(result->downloading);
  for (const auto& [name, bytes] : files.named()) EXPECT_EQ(read_file(folder() / name), bytes) << name;
  EXPECT_EQ(read_file(folder() / "version.txt"), testing::kTestTag);
  EXPECT_EQ(folder_names(), installed_names());

  const auto total = release.total_bytes();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), std::make_pair(total, total));
  // The 1.3 MB encoder reports twice on the way (every 512 KiB) and once when it is done.
  EXPECT_EQ(events[0], std::make_pair(std::uint64_t{524288}, total));
  EXPECT_EQ(events[1], std::make_pair(std::uint64_t{1048576}, total));
  EXPECT_EQ(events[2], std::make_pair(std::uint64_t{files.encoder.size()}, total));
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].first, events[i].first);
}

TEST_F(ModelDownloadTest, CheckedFilesAreReusedWithoutAskingTheServer) {
  ASSERT_TRUE(download().ok());
  fsys::remove(folder() / "version.txt");
  peer.reset();
  events.clear();
  auto again = download();
  ASSERT_TRUE(again.ok()) << error_of(again);
  EXPECT_TRUE(again->installed);
  EXPECT_TRUE(peer.requests().empty());
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back().first, release.total_bytes());
}

TEST_F(ModelDownloadTest, AChangedFileOfTheSameSizeIsFetchedAgain) {
  ASSERT_TRUE(download().ok());
  std::string changed = files.tokenizer;
  changed[100] ^= 1;
  write_file(folder() / kTokenizerFile, changed);
  write_file(folder() / "version.txt", "older");
  peer.reset();
  ASSERT_TRUE(download().ok());
  EXPECT_EQ(peer.requests(), std::vector<std::string>{url_of(std::string(kTokenizerFile))});
  EXPECT_EQ(read_file(folder() / kTokenizerFile), files.tokenizer);
}

TEST_F(ModelDownloadTest, AWrongDigestInstallsNothingAndNamesTheDigest) {
  std::string tampered = files.decoder;
  tampered[5] ^= 0x40;
  peer.publish(std::string(kDecoderFile), tampered);
  auto result = download();
  EXPECT_EQ(error_of(result), "grammar checker: decoder_model.onnx failed verification (got " +
                                  std::to_string(tampered.size()) + " bytes, sha256 " + testing::sha256_hex(tampered) +
                                  "); nothing was installed -- try again");
  EXPECT_FALSE(fsys::exists(folder() / kDecoderFile));
  EXPECT_FALSE(fsys::exists(folder() / "decoder_model.part"));
  EXPECT_EQ(read_file(folder() / kEncoderFile), files.encoder);
  expect_nothing_unchecked();

  // Once the server is right again, the encoder checked before is reused.
  peer.publish(std::string(kDecoderFile), files.decoder);
  peer.reset();
  ASSERT_TRUE(download().ok());
  EXPECT_FALSE(requested(std::string(kEncoderFile)));
}

TEST_F(ModelDownloadTest, ShortAndOversizedBodiesAreRefused) {
  struct Case {
    const char* what;
    nlohmann::json behaviour;
    std::string body;  // published in place of the file when not empty
    std::string error_start;
  };
  const std::string name(kTokenizerFile);
  const Case cases[] = {
      {"cut off before the announced length", {{"truncate", 1000}}, "",
       "http error: download tokenizer.json: "},
      {"a complete but smaller file", nlohmann::json::object(), files.tokenizer.substr(0, 29'999),
       "grammar checker: tokenizer.json failed verification (got 29999 bytes, sha256 "},
      {"a larger file", nlohmann::json::object(), files.tokenizer + "x",
       "grammar checker: tokenizer.json is larger than expected"},
      {"gigabytes without end", {{"endless", true}}, "", "grammar checker: tokenizer.json is larger than expected"},
  };
  for (const auto& c : cases) {
    peer.publish(name, c.body.empty() ? files.tokenizer : c.body);
    peer.behave(name, c.behaviour);
    auto started = Clock::now();
    auto result = download();
    EXPECT_TRUE(error_of(result).starts_with(c.error_start)) << c.what << ": " << error_of(result);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20)) << c.what;
    EXPECT_FALSE(fsys::exists(folder() / "tokenizer.part")) << c.what;
    EXPECT_FALSE(fsys::exists(folder() / name)) << c.what;
    expect_nothing_unchecked();
    peer.normal(name);
  }
}

TEST_F(ModelDownloadTest, AnErrorStatusNamesTheFileAndKeepsWhatWasInstalled) {
  peer.behave(std::string(kDecoderFile), {{"status", 404}});
  EXPECT_EQ(error_of(download()), "http error: download decoder_model.onnx: the server answered 404 Not Found");
  EXPECT_EQ(read_file(folder() / kEncoderFile), files.encoder);
  expect_nothing_unchecked();
  peer.behave(std::string(kDecoderFile), {{"status", 503}});
  EXPECT_EQ(error_of(download()), "http error: download decoder_model.onnx: the server answered 503 Service Unavailable");
}

TEST_F(ModelDownloadTest, RedirectsAreFollowedOverHttpsOnly) {
  const std::string name(testing::kRuntimeName);
  peer.publish("mirror.so", files.runtime);
  peer.behave(name, {{"redirect", peer.https_base() + "/mirror.so"}});
  ASSERT_TRUE(download().ok());
  EXPECT_EQ(read_file(folder() / name), files.runtime);

  fsys::remove_all(folder());
  peer.behave(name, {{"redirect", peer.http_base() + "/mirror.so"}});
  EXPECT_EQ(error_of(download()),
            "http error: download " + name +
                ": refused a redirect to a plain http:// address; only https:// redirects are followed");
  expect_nothing_unchecked();

  peer.behave(name, {{"redirect", peer.https_base() + "/" + name}});
  EXPECT_EQ(error_of(download()), "http error: download " + name + ": too many redirects (more than 5)");
  expect_nothing_unchecked();
}

TEST_F(ModelDownloadTest, AStalledServerEndsTheDownloadAfterTheIdleLimit) {
  const std::string name(kDecoderFile);
  for (const auto& behaviour : {nlohmann::json{{"stall_head", true}}, nlohmann::json{{"stall_after", 5000}}}) {
    peer.behave(name, behaviour);
    auto started = Clock::now();
    auto result = download();
    EXPECT_EQ(error_of(result), "http error: download decoder_model.onnx: the server sent nothing for 3 seconds")
        << behaviour.dump();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
    EXPECT_FALSE(fsys::exists(folder() / "decoder_model.part"));
    expect_nothing_unchecked();
  }
}

TEST_F(ModelDownloadTest, ASecondDownloadIsRefusedWhileOneRuns) {
  peer.behave(std::string(kEncoderFile), {{"hold_after", 100}});
  auto first = std::async(std::launch::async, [this] { return download(); });
  wait_for_request(std::string(kEncoderFile));
  EXPECT_TRUE(grammar_model_status(*state).downloading);
  EXPECT_EQ(error_of(download()), "grammar checker: a download is already running");
  EXPECT_TRUE(state->downloading().load());
  peer.release();
  auto result = first.get();
  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_TRUE(result->installed);
  EXPECT_FALSE(state->downloading().load());
}

TEST_F(ModelDownloadTest, ADownloadThatTakesTheFlagAsTheLastOneEndsKeepsIt) {
  // As a second download would: take the flag the moment the first one lets it go, and hold it.
  std::atomic<bool> taken = false;
  std::atomic<bool> stop = false;
  std::thread second([&] {
    while (!stop.load()) {
      bool expected = false;
      if (state->downloading().load() == false && taken.load() == false && seen_running.load() &&
          state->downloading().compare_exchange_strong(expected, true)) {
        taken = true;
        return;
      }
    }
  });
  peer.behave(std::string(kEncoderFile), {{"hold_after", 100}});
  auto first = std::async(std::launch::async, [this] { return download(); });
  wait_for_request(std::string(kEncoderFile));
  seen_running = true;
  peer.release();
  auto result = first.get();
  // On a loaded machine the second thread may not have run yet: give it time to take the flag.
  for (auto until = Clock::now() + std::chrono::seconds(10); !taken.load() && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  second.join();
  ASSERT_TRUE(result.ok()) << error_of(result);
  ASSERT_TRUE(taken.load());
  EXPECT_TRUE(state->downloading().load()) << "the first download cleared the flag the second one holds";
  EXPECT_EQ(error_of(download()), "grammar checker: a download is already running");
  state->downloading().store(false);
}

TEST_F(ModelDownloadTest, AFileSizeLimitMidDownloadLeavesNothingHalfInstalled) {
  fs::ignore_file_size_signal();
  {
    testing::FileSizeLimit limit(600'000);
    auto result = download();
    EXPECT_EQ(error_of(result), "grammar checker: could not write the download: File too large");
  }
  EXPECT_FALSE(fsys::exists(folder() / kEncoderFile));
  EXPECT_FALSE(fsys::exists(folder() / "encoder_model.part"));
  expect_nothing_unchecked();
  ASSERT_TRUE(download().ok());
}

TEST_F(ModelDownloadTest, AKilledDownloadLeavesNoModelAndTheNextOneFinishes) {
  peer.behave(std::string(kDecoderFile), {{"hold_after", 50'000}});
  pid_t child = fork();
  if (child == 0) {
    GrammarState own(folder(), release);
    (void)grammar_download(own, nullptr);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  wait_for_request(std::string(kDecoderFile));
  // The held part of the decoder has reached the temporary file before the kill.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline && (!fsys::exists(folder() / "decoder_model.part") ||
                                     fsys::file_size(folder() / "decoder_model.part") < 50'000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(fsys::exists(folder() / "decoder_model.part"));
  EXPECT_FALSE(fsys::exists(folder() / kDecoderFile));
  expect_nothing_unchecked();

  peer.reset();
  auto result = download();
  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_FALSE(requested(std::string(kEncoderFile)));
  EXPECT_EQ(folder_names(), installed_names());
}

TEST_F(ModelDownloadTest, LinksPlantedInTheFolderAreNeitherFollowedNorTrusted) {
  fsys::create_directories(folder());
  const auto outside = home.path() / "outside";
  write_file(outside, files.encoder);
  // The encoder's name points at a file with the right bytes, and the decoder's temporary name
  // points at a file the download must not write into.
  fsys::create_symlink(outside, folder() / kEncoderFile);
  write_file(home.path() / "precious", "keep me");
  fsys::create_symlink(home.path() / "precious", folder() / "decoder_model.part");
  fsys::create_symlink(home.path() / "precious", folder() / "stray-link");
  auto result = download();
  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_TRUE(requested(std::string(kEncoderFile)));
  EXPECT_FALSE(fsys::is_symlink(folder() / kEncoderFile));
  EXPECT_EQ(read_file(folder() / kEncoderFile), files.encoder);
  EXPECT_EQ(read_file(home.path() / "precious"), "keep me");
  EXPECT_EQ(read_file(outside), files.encoder);
  EXPECT_TRUE(fsys::is_symlink(folder() / "stray-link"));  // links are left alone by the tidy-up
}

TEST_F(ModelDownloadTest, AModelFolderThatIsALinkIsRefused) {
  fsys::create_directories(home.path() / "elsewhere");
  fsys::create_directories(folder().parent_path());
  fsys::create_directory_symlink(home.path() / "elsewhere", folder());
  EXPECT_EQ(error_of(download()), "grammar checker: could not create the model folder: the model folder is a symbolic link");
  EXPECT_TRUE(fsys::is_empty(home.path() / "elsewhere"));
  EXPECT_FALSE(state->downloading().load());
}

TEST_F(ModelDownloadTest, TheTidyUpDeletesStrayFilesButKeepsFolders) {
  fsys::create_directories(folder() / "subfolder");
  write_file(folder() / "old_model.onnx", "stale");
  write_file(folder() / "tokenizer.part", "leftover");
  ASSERT_TRUE(download().ok());
  auto expected = installed_names();
  expected.push_back("subfolder");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(), expected);
}

TEST_F(ModelDownloadTest, AVersionThatCannotBeWrittenLeavesTheFilesForTheNextDownload) {
  fsys::create_directories(folder() / "version.txt");
  EXPECT_TRUE(error_of(download()).starts_with("grammar checker: could not record the model version: "));
  auto status = grammar_model_status(*state);
  EXPECT_FALSE(status.installed);
  EXPECT_EQ(status.missing_bytes, 0u);
  fsys::remove(folder() / "version.txt");
  peer.reset();
  ASSERT_TRUE(download().ok());
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(ModelDownloadTest, AReleaseWithoutDigestsIsNeverDownloaded) {
  auto unchecked = release;
  unchecked.grammar_files[2].sha256.clear();
  GrammarState own(folder(), unchecked);
  auto result = grammar_download(own, nullptr);
  EXPECT_EQ(to_string(result.error()),
            "grammar checker: this build of Sorvane has no checksums for the grammar model, so it is not downloaded");
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_FALSE(fsys::exists(folder()));
  EXPECT_FALSE(own.downloading().load());
  // The status says so, for the page to offer no download that cannot succeed.
  EXPECT_FALSE(grammar_model_status(own).model_source_configured);
  EXPECT_EQ(to_json(grammar_model_status(own))["modelSourceConfigured"], false);
  EXPECT_TRUE(grammar_model_status(*state).model_source_configured);
}

TEST_F(ModelDownloadTest, UnsupportedAndUnresolvedStatesFailBeforeAnything) {
  GrammarState unsupported(folder(), GrammarRelease{});
  EXPECT_EQ(to_string(grammar_download(unsupported, nullptr).error()),
            "grammar checker: the grammar checker isn't available on this computer (ONNX Runtime has no build for it)");
  GrammarState unresolved(std::string("unknown path"), release);
  EXPECT_EQ(to_string(grammar_download(unresolved, nullptr).error()), "grammar checker: unknown path");
}

// The commands through the dispatcher, as the page calls them.
TEST_F(ModelDownloadTest, TheCommandsAnswerTheStatusAndSendProgressEvents) {
  testing::HeadlessApp app([this](testing::FakeAppContext& context) { context.grammar_release_ = release; });
  auto before = app.call("grammar_status", Json::object());
  ASSERT_TRUE(before.ok);
  EXPECT_FALSE(before.value["installed"].get<bool>());

  auto downloaded = app.call("grammar_download", Json::object());
  ASSERT_TRUE(downloaded.ok) << downloaded.value.dump();
  EXPECT_TRUE(downloaded.value["installed"].get<bool>());
  auto sent = app.app.events_.events();
  ASSERT_FALSE(sent.empty());
  for (const auto& [name, payload] : sent) EXPECT_EQ(name, "grammar-download-progress");
  const auto total = std::to_string(release.total_bytes());
  EXPECT_EQ(sent.back().second.dump(), "{\"received\":" + total + ",\"total\":" + total + "}");

  auto removed = app.call("grammar_remove", Json::object());
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  EXPECT_FALSE(removed.value["installed"].get<bool>());
  EXPECT_FALSE(fsys::exists(folder()));
}

TEST_F(ModelDownloadTest, TheStatusAnswersWhileADownloadAndARemovalWait) {
  testing::HeadlessApp app([this](testing::FakeAppContext& context) { context.grammar_release_ = release; });
  auto* grammar = app.registry.get<GrammarState>();
  peer.behave(std::string(kEncoderFile), {{"hold_after", 100}});
  auto downloading = std::async(std::launch::async, [&] { return app.call("grammar_download", Json::object()); });
  wait_for_request(std::string(kEncoderFile));
  EXPECT_TRUE(app.call("grammar_status", Json::object()).value["downloading"].get<bool>());
  peer.release();
  ASSERT_TRUE(downloading.get().ok);

  // A check holds the engine: the removal waits for it, the status does not.
  std::promise<void> holding, let_go;
  std::thread check([&] {
    auto held = grammar->engine().lock();
    holding.set_value();
    let_go.get_future().wait();
  });
  holding.get_future().wait();
  auto removing = std::async(std::launch::async, [&] { return app.call("grammar_remove", Json::object()); });
  EXPECT_EQ(removing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_TRUE(app.call("grammar_status", Json::object()).value["installed"].get<bool>());
  let_go.set_value();
  check.join();
  EXPECT_FALSE(removing.get().value["installed"].get<bool>());
}

}  // namespace
}  // namespace sorvane::grammar
