// Backup settings and backup files: the settings file's cases, the names of backups made in the
// same second, and a disk that fills up during a backup.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "base/capability_fs.h"
#include "statistics/backup_settings.h"
#include "statistics/export_document.h"
#include "statistics/statistics_backup.h"
#include "statistics/store_support.h"

namespace sorvane::statistics {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// 2026-05-10 22:30:00 UTC.
constexpr std::int64_t kAt = 1778452200;

class FolderPaths : public PathResolver {
 public:
  explicit FolderPaths(fs::path dir) : dir_(std::move(dir)) {}
  Result<fs::path> local_data_dir() const override { return dir_; }

 private:
  fs::path dir_;
};

struct BackupTest : ::testing::Test {
  ScratchFolder scratch;
  fs::path data = scratch / "data/com.ashgrove.sorvane";
  fs::path folder = scratch / "backups";
  FolderPaths paths{data};
  std::shared_ptr<ClockReadings> clock = std::make_shared<ClockReadings>();
  StatisticsService service{data / "statistics", test_options(clock)};

  void SetUp() override { fs::create_directories(folder); }
  std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BackupTest, WithoutAFileTheSettingsAreTheDefaultsAndNothingIsWritten) {
  auto settings = load_backup_settings(paths);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(dump_json(to_json(*settings)),
            R"({"enabled":false,"interval":"weekly","directory":null,"lastBackupAt":null,"lastBackupPath":null})");
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_FALSE(fs::exists(data / kBackupSettingsFile));
}

TEST_F(BackupTest, SavedSettingsAreIndentedAndReadBack) {
  BackupSettings settings{true, BackupInterval::Every3Days, folder.string(), -5, "/b/x.json"};
  ASSERT_TRUE(save_backup_settings(paths, settings));
  EXPECT_EQ(read_file(data / kBackupSettingsFile),
            "{\n  \"enabled\": true,\n  \"interval\": \"every3days\",\n  \"directory\": \"" + folder.string() +
                "\",\n  \"lastBackupAt\": -5,\n  \"lastBackupPath\": \"/b/x.json\"\n}");
  EXPECT_EQ(load_backup_settings(paths).value(), settings);
  EXPECT_FALSE(fs::exists(data / kBackupSettingsTemporary));
}

TEST_F(BackupTest, TheSettingsFileIsReadByItsRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string outcome;  // the settings as compact JSON, or the error
  };
  const Case cases[] = {
      {"extra member", R"({"enabled": false, "interval": "daily", "theme": "dark"})",
       R"({"enabled":false,"interval":"daily","directory":null,"lastBackupAt":null,"lastBackupPath":null})"},
      {"as a list", R"([true, "monthly", "/b", 7, "/b/f.json"])",
       R"({"enabled":true,"interval":"monthly","directory":"/b","lastBackupAt":7,"lastBackupPath":"/b/f.json"})"},
      {"negative time", R"({"enabled": false, "interval": "daily", "lastBackupAt": -1})",
       R"({"enabled":false,"interval":"daily","directory":null,"lastBackupAt":-1,"lastBackupPath":null})"},
      {"no interval", "{\n  \"enabled\": false\n}",
       "parse backup settings: missing field `interval` at line 3, column 1"},
      {"repeated member", R"({"enabled": false, "enabled": true, "interval": "daily"})",
       "parse backup settings: duplicate field `enabled` at line 1, column 28"},
      {"unknown interval", R"({"enabled": false, "interval": "hourly"})",
       "parse backup settings: unknown variant `hourly`, expected one of `daily`, `every3days`, `weekly`, "
       "`monthly` at line 1, column 39"},
      {"damaged", R"({"enabled": fal)", "parse backup settings: syntax error while parsing value - invalid literal; "
                                         "last read: '\"enabled\": fal' at line 1, column 15"},
      {"deeply nested unknown member", R"({"enabled": false, "interval": "daily", "x": )" + std::string(100000, '[') +
                                           std::string(100000, ']') + "}",
       R"({"enabled":false,"interval":"daily","directory":null,"lastBackupAt":null,"lastBackupPath":null})"},
  };
  fs::create_directories(data);
  for (const auto& c : cases) {
    write_file(data / kBackupSettingsFile, c.text);
    auto settings = load_backup_settings(paths);
    EXPECT_EQ(settings ? dump_json(to_json(*settings)) : settings.error(), c.outcome) << c.name;
  }
}

TEST_F(BackupTest, ASettingsFileThatIsNoRegularFileIsNotRead) {
  fs::create_directories(data / kBackupSettingsFile);
  auto settings = load_backup_settings(paths);
  ASSERT_FALSE(settings);
  EXPECT_TRUE(settings.error().starts_with("read backup settings: ")) << settings.error();
}

TEST_F(BackupTest, ANegativeTimeIsWrittenBackUnchanged) {
  fs::create_directories(data);
  write_file(data / kBackupSettingsFile, R"({"enabled": false, "interval": "daily", "lastBackupAt": -42})");
  auto settings = load_backup_settings(paths);
  ASSERT_TRUE(settings);
  ASSERT_TRUE(save_backup_settings(paths, *settings));
  EXPECT_NE(read_file(data / kBackupSettingsFile).find("\"lastBackupAt\": -42"), std::string::npos);
}

TEST(BackupNames, TheTimeInTheNameIsUtcWhateverTheLocalZone) {
  const char* saved = std::getenv("TZ");
  std::string before = saved ? saved : "";
  ::setenv("TZ", "XYZ-2", 1);  // two hours east of UTC: 00:30 there on the 11th
  ::tzset();
  auto names = backup_file_names(kAt);
  if (saved) ::setenv("TZ", before.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
  ASSERT_EQ(names.size(), 21u);
  EXPECT_EQ(names[0], "sorvane-statistics-20260510-223000.json");
  EXPECT_EQ(names[1], "sorvane-statistics-20260510-223000-1.json");
  EXPECT_EQ(names[20], "sorvane-statistics-20260510-223000-20.json");
}

TEST_F(BackupTest, BackupsInOneSecondTakeTheNextNumberUntilTwentyAreTaken) {
  std::vector<std::string> written;
  for (int i = 0; i < 3; ++i) {
    auto path = write_backup_file(folder.string(), "{}", kAt);
    ASSERT_TRUE(path) << path.error();
    written.push_back(fs::path(*path).filename().string());
  }
  EXPECT_EQ(written, (std::vector<std::string>{"sorvane-statistics-20260510-223000.json",
                                               "sorvane-statistics-20260510-223000-1.json",
                                               "sorvane-statistics-20260510-223000-2.json"}));
  for (int n = 3; n <= 20; ++n) write_file(folder / ("sorvane-statistics-20260510-223000-" + std::to_string(n) + ".json"), "x");
  auto refused = write_backup_file(folder.string(), "{}", kAt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Could not create backup file: File exists");
  EXPECT_EQ(folder_names(folder).size(), 21u) << "nothing else was left behind";
  // A link at a backup's name counts as taken and is never written through.
  fs::create_symlink(scratch / "elsewhere.json", folder / "sorvane-statistics-20260510-223001.json");
  auto beside = write_backup_file(folder.string(), "{}", kAt + 1);
  ASSERT_TRUE(beside);
  EXPECT_TRUE(beside->ends_with("-223001-1.json"));
  EXPECT_FALSE(fs::exists(scratch / "elsewhere.json"));
}

TEST_F(BackupTest, AFolderThatIsALinkOrMissingIsNotUsed) {
  fs::create_directory_symlink(folder, scratch / "link");
  EXPECT_EQ(write_backup_file((scratch / "link").string(), "{}", kAt).error(),
            "Could not open backup folder: Refusing to open a reparse-point directory");
  EXPECT_EQ(write_backup_file((scratch / "gone").string(), "{}", kAt).error(),
            "Could not open backup folder: Inspect selected directory: No such file or directory");
}

TEST_F(BackupTest, ABackupWritesTheExportDocumentAndRemembersItsTimeAndPath) {
  EXPECT_EQ(run_statistics_backup(service, paths, [] { return kAt; }).error(), "Choose a backup folder before backing up");
  // Automatic backups off: a backup asked for is still written.
  ASSERT_TRUE(save_backup_settings(paths, BackupSettings{false, BackupInterval::Daily, folder.string()}));
  auto result = run_statistics_backup(service, paths, [] { return kAt; });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(dump_json(to_json(*result)),
            R"({"path":")" + (folder / "sorvane-statistics-20260510-223000.json").string() + R"(","timestamp":)" +
                std::to_string(kAt) + "}");
  EXPECT_EQ(read_file(result->path), write_export_document(*statistics_export_document(service)).value());
  auto settings = load_backup_settings(paths).value();
  EXPECT_EQ(settings.last_backup_at, kAt);
  EXPECT_EQ(settings.last_backup_path, result->path);
  EXPECT_FALSE(settings.enabled);
}

TEST_F(BackupTest, AStoreThatCannotOpenAnswersItsSentence) {
  ASSERT_TRUE(save_backup_settings(paths, BackupSettings{true, BackupInterval::Daily, folder.string()}));
  StatisticsService holder{data / "statistics", test_options(clock)};
  ASSERT_TRUE(statistics_export_document(holder));
  EXPECT_EQ(run_statistics_backup(service, paths, [] { return kAt; }).error(),
            "statistics are already in use by another process");
  EXPECT_TRUE(folder_names(folder).empty());
}

// A document larger than the space left: the backup fails on its write and leaves no file under
// a backup's name, nor its temporary file.
void expect_full_disk_leaves_nothing(const fs::path& dir, const std::string& expected_error) {
  std::string document(256 * 1024, ' ');
  auto path = write_backup_file(dir.string(), document, kAt);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), expected_error);
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("sorvane-statistics-")) << entry.path();
    EXPECT_FALSE(fs::is_regular_file(entry) && fs::file_size(entry) > 0 &&
                 entry.path().filename().string().starts_with(".sorvane-"))
        << entry.path();
  }
}

TEST_F(BackupTest, WhatABackupKilledMidWriteLeftIsClearedByALaterOne) {
  // A process killed while it writes a backup (here by the file-size limit's own signal) leaves
  // its hidden partial copy in the writer's folder.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limited{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limited);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)write_backup_file(folder.string(), std::string(256 * 1024, ' '), kAt);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  auto left = folder_names(folder);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].starts_with(".sorvane-")) << left[0];

  // An hour later; beside it, the temporary file of a save that is still running is not touched.
  const fs::path partial = folder / left[0];
  timespec hour_ago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, partial.c_str(), hour_ago, 0), 0);
  const std::string running = ".sorvane-0123456789abcdef.tmp";
  { std::ofstream(folder / running) << "{"; }
  auto path = write_backup_file(folder.string(), "{}", kAt + 3600);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{running, "sorvane-statistics-20260510-233000.json"}));
}

TEST_F(BackupTest, AFullDiskLeavesNoPartialBackup) {
  // A real small file system when this process may mount one; the file-size limit otherwise.
  fs::path mount_point = scratch / "tiny";
  fs::create_directory(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") == 0) {
    expect_full_disk_leaves_nothing(mount_point, "Could not write backup file: No space left on device");
    // Once there is room again the next backup goes through.
    auto small = write_backup_file(mount_point.string(), "{}", kAt);
    EXPECT_TRUE(small) << (small ? "" : small.error());
    ::umount(mount_point.c_str());
  } else {
    std::fprintf(stderr, "tmpfs cannot be mounted here (%s): the file-size limit stands in for a full disk\n",
                 std::strerror(errno));
  }
  sorvane::fs::ignore_file_size_signal();
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit limited = before;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  expect_full_disk_leaves_nothing(folder, "Could not write backup file: File too large");
  ::setrlimit(RLIMIT_FSIZE, &before);
}

}  // namespace
}  // namespace sorvane::statistics
