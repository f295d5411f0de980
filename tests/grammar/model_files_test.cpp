// The model folder as the status reads it, and removing it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "grammar/model_files.h"
#include "grammar/release_fixture.h"

namespace sorvane::grammar {
namespace {

using testing::read_file;
using testing::write_file;
namespace fsys = std::filesystem;

class ModelFilesTest : public ::testing::Test {
 protected:
  ModelFilesTest() : release(testing::release_of(files, "https://localhost/release", "")) {}
  void install_all() {
    fsys::create_directories(folder());
    for (const auto& [name, bytes] : files.named()) write_file(folder() / name, bytes);
    write_file(folder() / "version.txt", testing::kTestTag);
  }
  fsys::path folder() const { return home.data_dir() / "grammar"; }
  std::uint64_t size_of(std::string_view name) const {
    for (const auto& file : release.grammar_files) {
      if (file.name == name) return file.size;
    }
    return 0;
  }
  GrammarStatus status() {
    GrammarState state(folder(), release);
    return grammar_model_status(state);
  }

  testing::TempHome home;
  testing::ReleaseFiles files;
  GrammarRelease release;
};

TEST_F(ModelFilesTest, AMissingFolderIsSupportedNotInstalledAndMissesEverything) {
  auto total = release.total_bytes();
  EXPECT_EQ(status(), (GrammarStatus{true, false, false, total, false, total}));
  EXPECT_EQ(to_json(status()).dump(),
            "{\"supported\":true,\"installed\":false,\"downloading\":false,\"downloadBytes\":" + std::to_string(total) +
                ",\"updateAvailable\":false,\"missingBytes\":" + std::to_string(total) +
                ",\"modelSourceConfigured\":true,\"modelFilesPresent\":false}");
}

TEST_F(ModelFilesTest, TheTagWithALineEndAndTheFourFilesAreInstalled) {
  install_all();
  write_file(folder() / "version.txt", std::string(testing::kTestTag) + "\r\n");
  EXPECT_EQ(status(), (GrammarStatus{true, true, false, release.total_bytes(), false, 0, true, true}));
}

TEST_F(ModelFilesTest, OneMissingFileIsNeitherInstalledNorAnUpdate) {
  install_all();
  fsys::remove(folder() / kTokenizerFile);
  auto got = status();
  EXPECT_FALSE(got.installed);
  EXPECT_FALSE(got.update_available);
  EXPECT_EQ(got.missing_bytes, size_of(kTokenizerFile));
}

TEST_F(ModelFilesTest, AnotherTagOrABlankVersionMeansAnUpdate) {
  install_all();
  for (const char* version : {"coedit-older+ort-1.0", "", " \n\t"}) {
    write_file(folder() / "version.txt", version);
    auto got = status();
    EXPECT_FALSE(got.installed) << version;
    EXPECT_TRUE(got.update_available) << version;
    EXPECT_EQ(got.missing_bytes, 0u) << version;
  }
}

TEST_F(ModelFilesTest, AVersionThatIsNotUtf8CountsAsNoVersion) {
  install_all();
  write_file(folder() / "version.txt", "\xff\xfe");
  auto got = status();
  EXPECT_FALSE(got.installed);
  EXPECT_FALSE(got.update_available);
}

TEST_F(ModelFilesTest, AShortFileStaysInstalledButCountsAsMissing) {
  install_all();
  write_file(folder() / kDecoderFile, "short");
  auto got = status();
  EXPECT_TRUE(got.installed);
  EXPECT_EQ(got.missing_bytes, size_of(kDecoderFile));
}

TEST_F(ModelFilesTest, AFolderInPlaceOfAFileIsNotInstalled) {
  install_all();
  fsys::remove(folder() / kTokenizerFile);
  fsys::create_directory(folder() / kTokenizerFile);
  auto got = status();
  EXPECT_FALSE(got.installed);
  EXPECT_EQ(got.missing_bytes, size_of(kTokenizerFile));
}

TEST_F(ModelFilesTest, ALinkOfTheRightSizeIsStillCountedAsMissing) {
  install_all();
  write_file(home.path() / "elsewhere", files.decoder);
  fsys::remove(folder() / kDecoderFile);
  fsys::create_symlink(home.path() / "elsewhere", folder() / kDecoderFile);
  EXPECT_EQ(status().missing_bytes, size_of(kDecoderFile));
}

TEST_F(ModelFilesTest, AnUnresolvedDataFolderMissesEverything) {
  GrammarState state(std::string("unknown path"), release);
  auto got = grammar_model_status(state);
  EXPECT_FALSE(got.installed);
  EXPECT_FALSE(got.update_available);
  EXPECT_EQ(got.missing_bytes, release.total_bytes());
}

TEST_F(ModelFilesTest, AReleaseWithoutFilesIsUnsupported) {
  GrammarState state(folder(), GrammarRelease{});
  EXPECT_FALSE(grammar_model_status(state).supported);
  EXPECT_FALSE(grammar_model_installed(folder(), GrammarRelease{}));
}

TEST_F(ModelFilesTest, FilesPresentIsWhatRemovingWouldDelete) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool present;
  };
  for (const auto& [what, names, present] : std::vector<Case>{
           {"an empty folder", {}, false},
           {"a leftover download", {"decoder_model.part"}, false},
           {"only the version", {"version.txt"}, true},
           {"one model file", {std::string(kEncoderFile)}, true},
           {"the runtime library alone", {release.grammar_files.back().name}, true},
       }) {
    fsys::remove_all(folder());
    fsys::create_directories(folder());
    for (const auto& name : names) write_file(folder() / name, "x");
    EXPECT_EQ(status().model_files_present, present) << what;
  }
  fsys::remove_all(folder());
  EXPECT_FALSE(status().model_files_present);
}

// A build given no digests never downloads a model and never runs one: a model put in place by
// hand, or left by an earlier build, reads as not installed (the checker would refuse it), and
// is there to be removed.
TEST_F(ModelFilesTest, ABuildWithoutChecksumsCallsNoModelInstalledButSeesItsFiles) {
  install_all();
  GrammarRelease unchecked = release;
  unchecked.grammar_files[0].sha256.clear();
  GrammarState state(folder(), unchecked);
  auto placed = grammar_model_status(state);
  EXPECT_FALSE(placed.installed);
  EXPECT_FALSE(grammar_model_installed(folder(), unchecked));
  EXPECT_FALSE(placed.update_available);
  EXPECT_FALSE(placed.model_source_configured);
  EXPECT_TRUE(placed.model_files_present);

  write_file(folder() / "version.txt", "coedit-older+ort-1.0");
  auto outdated = grammar_model_status(state);
  EXPECT_FALSE(outdated.installed);
  EXPECT_TRUE(outdated.update_available);
  EXPECT_TRUE(outdated.model_files_present);

  auto removed = grammar_remove(state);
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(removed->model_files_present);
  EXPECT_FALSE(fsys::exists(folder()));
}

TEST_F(ModelFilesTest, RemovingDeletesTheFolderAndAnswersTheEmptyStatus) {
  install_all();
  GrammarState state(folder(), release);
  auto removed = grammar_remove(state);
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(fsys::exists(folder()));
  EXPECT_EQ(removed->missing_bytes, release.total_bytes());
  // A folder that is not there is removed already.
  EXPECT_TRUE(grammar_remove(state).ok());
}

TEST_F(ModelFilesTest, RemovingAFolderThatIsALinkRemovesOnlyTheLink) {
  fsys::create_directories(home.path() / "outside");
  write_file(home.path() / "outside" / "keep", "mine");
  fsys::create_directories(folder().parent_path());
  fsys::create_directory_symlink(home.path() / "outside", folder());
  GrammarState state(folder(), release);
  ASSERT_TRUE(grammar_remove(state).ok());
  EXPECT_FALSE(fsys::exists(fsys::symlink_status(folder())));
  EXPECT_EQ(read_file(home.path() / "outside" / "keep"), "mine");
}

TEST_F(ModelFilesTest, RemovingWithoutADataFolderEmptiesTheSlotAndFails) {
  GrammarState state(std::string("unknown path"), release);
  *state.engine().lock().guard = std::shared_ptr<GrammarEngine>(reinterpret_cast<GrammarEngine*>(8), [](auto*) {});
  auto removed = grammar_remove(state);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(to_string(removed.error()), "grammar checker: unknown path");
  EXPECT_EQ(*state.engine().lock().guard, nullptr);
}

TEST_F(ModelFilesTest, APoisonedEngineRefusesTheRemovalAndKeepsTheFiles) {
  install_all();
  GrammarState state(folder(), release);
  try {
    auto held = state.engine().lock();
    throw std::runtime_error("a check failed");
  } catch (const std::runtime_error&) {
  }
  auto removed = grammar_remove(state);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(to_string(removed.error()), "grammar checker: the grammar engine crashed earlier; restart Sorvane");
  EXPECT_TRUE(fsys::exists(folder() / kEncoderFile));
}

TEST_F(ModelFilesTest, RemovingWaitsForARunningCheckToLetGoOfTheEngine) {
  install_all();
  GrammarState state(folder(), release);
  std::promise<void> holding, let_go;
  std::thread check([&] {
    auto held = state.engine().lock();
    holding.set_value();
    let_go.get_future().wait();
  });
  holding.get_future().wait();
  auto removal = std::async(std::launch::async, [&] { return grammar_remove(state); });
  EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_TRUE(fsys::exists(folder()));
  let_go.set_value();
  check.join();
  EXPECT_TRUE(removal.get().ok());
  EXPECT_FALSE(fsys::exists(folder()));
}

}  // namespace
}  // namespace sorvane::grammar
