// Export, import and the backup commands as the page calls them, through the real dispatcher
// with scripted dialogs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "main/app.h"
#include "statistics/backup_settings.h"
#include "statistics/export_document.h"
#include "statistics/store_support.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

using testing::HeadlessApp;
using testing::TempHome;
namespace fs = std::filesystem;

const Json kBatch = {{"batchId", "11111111-1111-4111-8111-111111111111"},
                     {"authoredWords", 30},
                     {"authoredGraphemes", 160},
                     {"trackingEpoch", 0}};

struct ExportCommandsTest : ::testing::Test {
  TempHome home;
  HeadlessApp app;
  fs::path files = home.path() / "files";
  void SetUp() override { fs::create_directories(files); }

  void write_some_statistics() {
    ASSERT_TRUE(app.call("statistics_set_preferences", {{"request", {{"enabled", true}, {"notificationsEnabled", true}}}}).ok);
    ASSERT_TRUE(app.call("statistics_record", {{"request", kBatch}}).ok);
  }
};

TEST_F(ExportCommandsTest, AnExportedFileImportsBackUnderANewEpoch) {
  write_some_statistics();
  app.app.dialogs_.push_answer((files / "mine").string());
  auto exported = app.call("statistics_export");
  ASSERT_TRUE(exported.ok) << exported.value.dump();
  EXPECT_EQ(exported.value, (files / "mine.json").string());
  auto before = app.call("statistics_get").value;
  EXPECT_EQ(statistics::testing::read_file(files / "mine.json"), before.dump(2));

  app.app.dialogs_.push_answer((files / "mine.json").string());
  auto imported = app.call("statistics_import");
  ASSERT_TRUE(imported.ok) << imported.value.dump();
  EXPECT_EQ(imported.value["lifetime"], before["lifetime"]);
  EXPECT_EQ(imported.value["achievements"], before["achievements"]);
  EXPECT_GT(imported.value["trackingEpoch"].get<std::uint64_t>(), before["trackingEpoch"].get<std::uint64_t>());
  // A batch of the old epoch is refused afterwards.
  EXPECT_EQ(app.call("statistics_record", {{"request", kBatch}}).value["code"], "staleTrackingEpoch");
  EXPECT_EQ(app.app.dialogs_.shown(),
            (std::vector<std::string>{"save: Export Statistics & Trophies", "open: Import Statistics & Trophies"}));
}

TEST_F(ExportCommandsTest, CancellingEitherDialogAnswersNullAndChangesNothing) {
  write_some_statistics();
  auto before = app.call("statistics_get").value;
  app.app.dialogs_.push_answer(std::nullopt);
  EXPECT_TRUE(app.call("statistics_export").value.is_null());
  app.app.dialogs_.push_answer(std::nullopt);
  EXPECT_TRUE(app.call("statistics_import").value.is_null());
  EXPECT_EQ(app.call("statistics_get").value, before);
  EXPECT_TRUE(fs::is_empty(files));
}

TEST_F(ExportCommandsTest, FilesThatCannotBeReadAreRefusedWithoutHanging) {
  write_some_statistics();
  auto before = app.call("statistics_get").value;
  // 50 MB, sparse: refused by its size before it is read.
  {
    int fd = ::open((files / "huge.json").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 50 * 1024 * 1024), 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkfifo((files / "pipe.json").c_str(), 0644), 0);
  struct Case {
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"huge.json", R"({"code":"importFileInvalid","details":{"message":")" + std::string(statistics::kImportTooLarge) + "\"}}"},
      {"pipe.json", R"({"code":"io","details":{"operation":"import statistics","message":"Could not securely open selected file: not a regular file"}})"},
      {"missing.json", R"({"code":"io","details":{"operation":"import statistics","message":"Could not securely open selected file: No such file or directory"}})"},
  };
  for (const auto& c : cases) {
    app.app.dialogs_.push_answer((files / c.file).string());
    auto answer = app.call("statistics_import");
    EXPECT_FALSE(answer.ok) << c.file;
    EXPECT_EQ(answer.value.dump(), c.error) << c.file;
  }
  statistics::testing::write_file(files / "bad.json", "{\n  \"schemaVersion\": 2\n}");
  app.app.dialogs_.push_answer((files / "bad.json").string());
  EXPECT_EQ(app.call("statistics_import").value.dump(),
            R"({"code":"importFileInvalid","details":{"message":"missing field `trackingEpoch` at line 3, column 1"}})");
  EXPECT_EQ(app.call("statistics_get").value, before);
}

TEST_F(ExportCommandsTest, AnExportThatCannotBeWrittenIsAnIoError) {
  app.app.dialogs_.push_answer((home.path() / "no-such-folder/stats.json").string());
  auto answer = app.call("statistics_export");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value.dump(), R"({"code":"io","details":{"operation":"export statistics","message":"Inspect selected directory: No such file or directory"}})");
}

TEST_F(ExportCommandsTest, OnlyTheMainWindowMayExportImportOrBackUp) {
  for (const char* name : {"statistics_export", "statistics_import"}) {
    auto answer = app.call(name, Json::object(), "settings");
    EXPECT_EQ(answer.value.dump(), R"({"code":"unauthorizedCaller"})") << name;
  }
  EXPECT_EQ(app.call("backup_run", Json::object(), "settings").value,
            "statistics commands are available only to the main application window");
  EXPECT_TRUE(app.app.dialogs_.shown().empty());
}

TEST_F(ExportCommandsTest, BackupSettingsAreCheckedWhenSwitchedOnAndKeepTheLastBackup) {
  auto settings_file = home.data_dir() / statistics::kBackupSettingsFile;
  auto set = [&](Json settings) { return app.call("backup_set_settings", {{"settings", std::move(settings)}}); };
  EXPECT_EQ(app.call("backup_get_settings").value.dump(),
            R"({"enabled":false,"interval":"weekly","directory":null,"lastBackupAt":null,"lastBackupPath":null})");
  EXPECT_EQ(set({{"enabled", true}, {"interval", "daily"}}).value,
            "Choose a backup folder before enabling automatic backups");
  EXPECT_FALSE(fs::exists(settings_file));
  fs::create_directory_symlink(files, home.path() / "link");
  for (const char* spelled : {"link", "link/", "link//", "link/."}) {
    EXPECT_EQ(set({{"enabled", true}, {"interval", "daily"}, {"directory", (home.path() / spelled).string()}}).value,
              "Backup folder is not usable: Refusing to open a reparse-point directory")
        << spelled;
    // Stored while backups are off, it is refused when a backup is written.
    ASSERT_TRUE(set({{"enabled", false}, {"interval", "daily"}, {"directory", (home.path() / spelled).string()}}).ok);
    EXPECT_EQ(app.call("backup_run").value, "Could not open backup folder: Refusing to open a reparse-point directory")
        << spelled;
  }
  EXPECT_TRUE(fs::is_empty(files));
  // Off, a folder is stored as given.
  auto off = set({{"enabled", false}, {"interval", "monthly"}, {"directory", "/nowhere"}, {"extra", 1}});
  ASSERT_TRUE(off.ok) << off.value.dump();
  EXPECT_EQ(off.value["directory"], "/nowhere");

  auto run = app.call("backup_run");
  EXPECT_EQ(run.value, "Could not open backup folder: Inspect selected directory: No such file or directory");
  ASSERT_TRUE(set({true, "daily", files.string()}).ok);
  run = app.call("backup_run");
  ASSERT_TRUE(run.ok) << run.value.dump();
  std::string path = run.value["path"];
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("sorvane-statistics-")) << path;
  EXPECT_EQ(statistics::testing::read_file(path), app.call("statistics_get").value.dump(2));
  // The page cannot overwrite when and where the last backup went.
  auto again = set({{"enabled", true}, {"interval", "weekly"}, {"directory", files.string()}, {"lastBackupAt", 1}});
  EXPECT_EQ(again.value["lastBackupAt"], run.value["timestamp"]);
  EXPECT_EQ(again.value["lastBackupPath"], path);
  EXPECT_EQ(set({{"enabled", "yes"}, {"interval", "weekly"}}).value,
            "invalid args `settings` for command `backup_set_settings`: invalid type: a string, expected a boolean");
  // As a list: the switch and the interval, and the folder or nothing; never more.
  EXPECT_EQ(set({false, "daily", files.string(), 1}).value,
            "invalid args `settings` for command `backup_set_settings`: invalid length 4, expected 3 values");
  EXPECT_EQ(set({false}).value,
            "invalid args `settings` for command `backup_set_settings`: invalid length 1, expected 3 values");
  auto two = set({false, "daily"});
  ASSERT_TRUE(two.ok) << two.value.dump();
  EXPECT_EQ(two.value["directory"], nullptr);
}

TEST_F(ExportCommandsTest, ABackupFolderNamedWithANulOrARelativePathIsRefused) {
  auto set = [&](bool enabled, const std::string& directory) {
    return app.call("backup_set_settings", {{"settings", {{"enabled", enabled}, {"interval", "daily"}, {"directory", directory}}}});
  };
  fs::create_directories(files / "evil");
  // The part before the NUL is a real folder: the path must not be cut there.
  const std::string cut = files.string() + std::string(1, '\0') + "/evil";
  const std::string nul = "Refusing a path with a NUL character in it";
  const std::string relative = "Refusing the relative path \".\": a folder is chosen by its full path";
  struct Case {
    bool enabled;
    std::string directory;
    std::string answer;
  } cases[] = {
      {true, cut, "Backup folder is not usable: " + nul},
      {false, cut, "Backup folder is not usable: " + nul},
      {true, ".", "Backup folder is not usable: " + relative},
      {false, "backups", "Backup folder is not usable: Refusing the relative path \"backups\": a folder is chosen by its full path"},
      {false, "", "Backup folder is not usable: Refusing the relative path \"\": a folder is chosen by its full path"},
  };
  for (const auto& c : cases) {
    auto answer = set(c.enabled, c.directory);
    EXPECT_FALSE(answer.ok) << c.directory;
    EXPECT_EQ(answer.value, c.answer) << c.directory;
  }
  EXPECT_FALSE(fs::exists(home.data_dir() / statistics::kBackupSettingsFile));

  // A settings file edited by hand is refused when the backup runs, and nothing is written.
  fs::create_directories(home.data_dir());
  for (const auto& [directory, answer] : {std::pair{cut, nul}, std::pair{std::string("backups"), std::string("Refusing the relative path \"backups\": a folder is chosen by its full path")}}) {
    statistics::testing::write_file(home.data_dir() / statistics::kBackupSettingsFile,
                                    OrderedJson({{"enabled", true}, {"interval", "daily"}, {"directory", directory}}).dump());
    auto run = app.call("backup_run");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.value, "Could not open backup folder: " + answer);
  }
  EXPECT_TRUE(fs::is_empty(files / "evil"));
  EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 1);
}

TEST_F(ExportCommandsTest, ADamagedSettingsFileBlocksTheBackupCommandsUntilItIsMended) {
  fs::create_directories(home.data_dir());
  statistics::testing::write_file(home.data_dir() / statistics::kBackupSettingsFile, "{\"enabled\": tru");
  const std::string parse = "parse backup settings: syntax error while parsing value - invalid literal; last read: "
                            "'\"enabled\": tru' at line 1, column 15";
  EXPECT_EQ(app.call("backup_get_settings").value, parse);
  EXPECT_EQ(app.call("backup_set_settings", {{"settings", {{"enabled", false}, {"interval", "daily"}}}}).value, parse);
  EXPECT_EQ(app.call("backup_run").value, parse);
  EXPECT_EQ(statistics::testing::read_file(home.data_dir() / statistics::kBackupSettingsFile), "{\"enabled\": tru");
}

TEST_F(ExportCommandsTest, TheFolderDialogAnswersThePathOrNull) {
  app.app.dialogs_.push_answer(std::nullopt);
  EXPECT_TRUE(app.call("backup_pick_directory").value.is_null());
  app.app.dialogs_.push_answer("file://" + files.string());
  EXPECT_EQ(app.call("backup_pick_directory").value, files.string());
  app.app.dialogs_.push_answer("/bad\xff");
  EXPECT_EQ(app.call("backup_pick_directory").value,
            "Could not resolve the selected path: the path is not valid UTF-8");
  EXPECT_EQ(app.app.dialogs_.shown().front(), "folder: Choose Backup Folder");
}

}  // namespace
}  // namespace sorvane
