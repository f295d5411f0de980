#include "main/credential_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "main/secret_service_store.h"
#include "support/fake_app.h"
#include "support/fs_helpers.h"
#include "support/keyring_session.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

namespace fsys = std::filesystem;
using testing::run_program;
using testing::write_file;

constexpr const char* kFolderLegacy =
    "legacy credential path is not a regular file; remove it manually and rotate the credential";

// Reads an entry from outside the program, as the desktop's own tools see it.
std::optional<std::string> lookup_from_outside(const std::string& entry) {
  auto run = run_program({"secret-tool", "lookup", "service", "com.ashgrove.sorvane", "account", entry});
  if (run.status != 0) return std::nullopt;
  return run.output;
}

class CredentialStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error = testing::KeyringSession::ensure();
    ASSERT_EQ(error, "");
    install_secret_store(make_secret_service_store());
  }
  void SetUp() override {
    entry = std::string("test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(delete_credential(entry));
  }
  void TearDown() override { (void)delete_credential(entry); }
  fsys::path legacy_file() const { return home.config_dir() / (entry + ".secret"); }

  testing::TempHome home;
  std::string entry;
};

TEST_F(CredentialStore, WrittenTextIsStoredAndReadBack) {
  ASSERT_TRUE(write_credential(entry, "tok-ünï-😀"));
  auto read = read_credential(entry);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::optional<std::string>("tok-ünï-😀"));
  EXPECT_EQ(lookup_from_outside(entry), std::optional<std::string>("tok-ünï-😀"));
}

TEST_F(CredentialStore, NothingStoredReadsAsAbsentAndMakesTheLegacyFolder) {
  auto read = read_credential(entry);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  EXPECT_TRUE(fsys::is_directory(home.config_dir()));
}

TEST_F(CredentialStore, EmptyTextCountsAsAbsent) {
  ASSERT_TRUE(write_credential(entry, ""));
  auto read = read_credential(entry);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
}

TEST_F(CredentialStore, ALegacyFileIsMovedIntoTheStoreThenRemoved) {
  fsys::create_directories(home.config_dir());
  write_file(legacy_file(), "legacy-token\n");
  auto first = read_credential(entry);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::optional<std::string>("legacy-token\n"));  // nothing trimmed
  EXPECT_FALSE(fsys::exists(legacy_file()));
  EXPECT_EQ(lookup_from_outside(entry), std::optional<std::string>("legacy-token\n"));
  auto second = read_credential(entry);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, std::optional<std::string>("legacy-token\n"));
}

TEST_F(CredentialStore, AnEmptyLegacyFileIsDeletedAndReadsAsAbsent) {
  fsys::create_directories(home.config_dir());
  write_file(legacy_file(), "");
  auto read = read_credential(entry);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  EXPECT_FALSE(fsys::exists(legacy_file()));
}

TEST_F(CredentialStore, AHugeLegacyFileIsRefusedUnreadAndKept) {
  fsys::create_directories(home.config_dir());
  write_file(legacy_file(), "");
  fsys::resize_file(legacy_file(), std::uintmax_t{8} << 30);  // sparse: 8 GiB of nothing
  auto read = read_credential(entry);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            "read legacy credential for keyring migration: the file is larger than 64 KiB, so it holds no "
            "credential; remove it manually and rotate the credential");
  EXPECT_TRUE(fsys::exists(legacy_file()));
  EXPECT_EQ(lookup_from_outside(entry), std::nullopt);
}

TEST_F(CredentialStore, WritingOrDeletingRemovesALeftoverLegacyFile) {
  fsys::create_directories(home.config_dir());
  write_file(legacy_file(), "old");
  ASSERT_TRUE(write_credential(entry, "new"));
  EXPECT_FALSE(fsys::exists(legacy_file()));
  write_file(legacy_file(), "old");
  ASSERT_TRUE(delete_credential(entry));
  EXPECT_FALSE(fsys::exists(legacy_file()));
  EXPECT_EQ(lookup_from_outside(entry), std::nullopt);
}

TEST_F(CredentialStore, ALegacyPathThatIsAFolderOrALinkFailsEveryOperation) {
  fsys::create_directories(legacy_file());
  EXPECT_EQ(read_credential(entry).error(), kFolderLegacy);
  EXPECT_EQ(write_credential(entry, "x").error(), kFolderLegacy);
  EXPECT_EQ(delete_credential(entry).error(), kFolderLegacy);
  fsys::remove(legacy_file());
  write_file(home.path() / "elsewhere", "not a secret");
  fsys::create_symlink(home.path() / "elsewhere", legacy_file());
  EXPECT_EQ(read_credential(entry).error(), kFolderLegacy);
  EXPECT_TRUE(fsys::exists(home.path() / "elsewhere"));
}

TEST_F(CredentialStore, ALinkedLegacyFolderIsRefused) {
  fsys::remove_all(home.config_dir());
  fsys::create_directories(home.path() / "real");
  fsys::create_directory_symlink(home.path() / "real", home.config_dir());
  EXPECT_EQ(read_credential(entry).error(), "legacy credential directory is an unsafe link or non-directory");
}

TEST_F(CredentialStore, DeletingAnEntryThatExistsNowhereSucceeds) {
  EXPECT_TRUE(delete_credential(entry));
  EXPECT_TRUE(delete_credential(entry));
}

TEST_F(CredentialStore, SecretsPastTheStoreLimitAreRefused) {
  std::string fits(1280, 'a');
  EXPECT_TRUE(write_credential(entry, fits));
  auto too_long = write_credential(entry, fits + "a");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(),
            "write credential to OS keyring: Attribute 'password encoded as UTF-16' is longer than platform limit of "
            "2560 chars");
  // Four-byte characters take two UTF-16 units each.
  std::string emoji;
  for (int i = 0; i < 641; ++i) emoji += "😀";
  EXPECT_FALSE(write_credential(entry, emoji));
}

TEST_F(CredentialStore, AStoredSecretThatIsNotUtf8IsReportedNotReturned) {
  auto run = run_program({"secret-tool", "store", "--label=x", "service", "com.ashgrove.sorvane", "account", entry},
                         "bad\xff");
  ASSERT_EQ(run.status, 0);
  auto read = read_credential(entry);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "read credential from OS keyring: Data is not UTF-8 encoded");
}

// A keyring the writer has not unlocked, or has none: the desktop's prompt to unlock or create
// it is dismissed, as when the writer cancels it. Each state runs in a child process of its own,
// whose Secret Service session starts in that state.
TEST(CredentialStoreWithAClosedKeyring, SavingSaysInPlainWordsThatNothingWasSaved) {
  const char* state = std::getenv("SORVANE_TEST_KEYRING_STATE");
  if (!state) {
    for (const char* each : {"locked", "missing"}) {
      auto run = run_program({"/proc/self/exe", "--gtest_filter=CredentialStoreWithAClosedKeyring.*"}, "",
                             {std::string("SORVANE_TEST_KEYRING_STATE=") + each, "DISPLAY"});
      EXPECT_EQ(run.status, 0) << each << "\n" << run.output;
      EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << each << "\n" << run.output;
    }
    return;
  }
  ASSERT_EQ(testing::KeyringSession::ensure(std::string_view(state) == "locked" ? testing::KeyringState::Locked
                                                                                : testing::KeyringState::Missing),
            "");
  install_secret_store(make_secret_service_store());
  testing::TempHome home;
  auto written = write_credential("medium_token", "2a8c1f-integration-token");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), kNothingSavedKeyringClosed) << state;
  EXPECT_EQ(written.error().find("/org/freedesktop"), std::string::npos);
  // Nothing was stored; the entry still reads as absent, and deleting it succeeds.
  auto read = read_credential("medium_token");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(*read);
  EXPECT_TRUE(delete_credential("medium_token"));
  // A legacy file that cannot be moved into the closed keyring stays where it was.
  fsys::create_directories(home.config_dir());
  write_file(home.config_dir() / "medium_token.secret", "legacy-token");
  auto migrated = read_credential("medium_token");
  ASSERT_FALSE(migrated);
  // A read saved nothing: it says that the old file could not be moved in, and that it stays.
  EXPECT_EQ(migrated.error(), kNotMovedKeyringClosed);
  EXPECT_EQ(testing::read_file(home.config_dir() / "medium_token.secret"), "legacy-token");

  // The Medium token commands answer the store's own words, without a prefix of their own.
  testing::HeadlessApp app;
  auto status = app.call("get_token_status");
  ASSERT_FALSE(status.ok);
  EXPECT_EQ(status.value, kNotMovedKeyringClosed);
  fsys::remove(home.config_dir() / "medium_token.secret");
  auto set = app.call("set_token", {{"token", "2a8c1f-integration-token"}});
  ASSERT_FALSE(set.ok);
  EXPECT_EQ(set.value, kNothingSavedKeyringClosed);
  EXPECT_TRUE(app.call("delete_token").ok);
  EXPECT_EQ(app.call("get_token_status").value.dump(), R"({"connected":false,"masked":""})");
}

// Without a session bus there is no store to reach. Each such check runs in a child process
// of its own, since the Secret Service connection lives as long as the process.
TEST(CredentialStoreWithoutBus, FailuresNameTheStoreAndJoinWithTheLegacyFailure) {
  if (!std::getenv("SORVANE_TEST_NO_BUS_CHILD")) {
    auto run = run_program({"/proc/self/exe", "--gtest_filter=CredentialStoreWithoutBus.*"}, "",
                           {"SORVANE_TEST_NO_BUS_CHILD=1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
                            "DISPLAY"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    return;
  }
  install_secret_store(make_secret_service_store());
  testing::TempHome home;
  auto read = read_credential("medium_token");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("read credential from OS keyring: Couldn't access platform secure storage: "))
      << read.error();

  fsys::create_directories(home.config_dir() / "medium_token.secret");
  auto deleted = delete_credential("medium_token");
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().starts_with("delete credential from OS keyring: Couldn't access platform secure storage: "))
      << deleted.error();
  EXPECT_TRUE(deleted.error().ends_with(std::string("; ") + kFolderLegacy)) << deleted.error();
}

}  // namespace
}  // namespace sorvane
