#include "main/app.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "grammar/grammar_state.h"
#include "library/workspace_state.h"
#include "statistics/statistics_service.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

TEST(RecentFoldersFile, MalformedContentGivesAnEmptyList) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {R"({"folders": ["/home/a/notes", "/srv/b"]})", {"/home/a/notes", "/srv/b"}},
      {R"({"folders": ["/home/a/notes", 42]})", {}},
      {R"({"folders": [], "theme": "dark"})", {}},
      {R"({"folders": ["/x"], "other": 1})", {"/x"}},
      {R"({"folders": ["/x"], "folders": ["/y"]})", {}},
      {R"({"folders": "/x"})", {}},
      {R"({})", {}},
      {R"(["/x"])", {}},
      {R"({"folders": ["/x"]} trailing)", {}},
      {"{\"folders\": [\"/\xff\"]}", {}},
      {"", {}},
      {"{\"folders\": [\"/x\"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library::parse_recent_folders(c.text), c.expected) << c.text;
  }
}

TEST(Setup, ReadsTheRecentListFromTheDataFolder) {
  testing::TempHome home;
  auto data = home.data_dir();
  std::filesystem::create_directories(data);
  std::ofstream(data / "workspaces.json") << R"({"folders": ["/one", "/two"]})";
  testing::HeadlessApp app;
  auto* workspaces = app.registry.get<library::WorkspaceState>();
  ASSERT_NE(workspaces, nullptr);
  EXPECT_EQ(*workspaces->recent().lock_ignoring_poison(), (std::vector<std::string>{"/one", "/two"}));
  EXPECT_EQ(workspaces->recent_file(), data / "workspaces.json");
}

TEST(Setup, MissingRecentFileStartsEmptyAndCreatesNothing) {
  testing::TempHome home;
  testing::HeadlessApp app;
  EXPECT_TRUE(app.registry.get<library::WorkspaceState>()->recent().lock_ignoring_poison()->empty());
  EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
}

TEST(Setup, UnresolvableDataFolderStillStartsAndEveryServiceHoldsTheError) {
  testing::FakeAppContext app;
  app.paths_.fail_data_dir = true;
  StateRegistry registry;
  setup_app_state(app, registry);

  auto* stats = registry.get<statistics::StatisticsService>();
  ASSERT_NE(stats, nullptr);
  auto* error = std::get_if<statistics::StatisticsError>(&stats->root());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(statistics::statistics_error_message(*error),
            "statistics storage failed during resolve application-local data directory: unknown path");

  auto* workspaces = registry.get<library::WorkspaceState>();
  ASSERT_NE(workspaces, nullptr);
  EXPECT_FALSE(workspaces->recent_file().has_value());
  EXPECT_TRUE(workspaces->recent().lock_ignoring_poison()->empty());

  auto* grammar = registry.get<grammar::GrammarState>();
  ASSERT_NE(grammar, nullptr);
  EXPECT_EQ(std::get<std::string>(grammar->model_dir()), "unknown path");
}

TEST(Setup, ServicesPointAtTheirFoldersOfTheDataFolder) {
  testing::TempHome home;
  testing::HeadlessApp app;
  auto* stats = app.registry.get<statistics::StatisticsService>();
  EXPECT_EQ(std::get<std::filesystem::path>(stats->root()), home.data_dir() / "statistics");
  auto* grammar = app.registry.get<grammar::GrammarState>();
  EXPECT_EQ(std::get<std::filesystem::path>(grammar->model_dir()), home.data_dir() / "grammar");
}

TEST(Setup, RelativeXdgDataHomeIsIgnored) {
  testing::TempHome home;
  setenv("XDG_DATA_HOME", "relative/data", 1);
  PathResolver paths;
  auto dir = paths.local_data_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home.path() / ".local/share/com.ashgrove.sorvane");
}

// A shell that runs nothing: it reports, from inside the running application, how SIGXFSZ
// is handled there.
class SignalProbeShell : public Shell {
 public:
  void add_plugin(ShellPlugin) override {}
  StateRegistry& registry() override { return registry_; }
  void set_invoke_handler(InvokeHandler) override {}
  void set_setup(SetupStep) override {}
  Status run(const AppConfig&) override {
    struct sigaction current {};
    ::sigaction(SIGXFSZ, nullptr, &current);
    ignored = current.sa_handler == SIG_IGN;
    return {};
  }
  bool ignored = false;

 private:
  StateRegistry registry_;
};

TEST(Start, AFileSizeLimitNeverEndsTheProgram) {
  // In a child: the disposition is process-wide and must start from the default.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    SignalProbeShell shell;
    app_main(shell);
    ::_exit(shell.ignored ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "SIGXFSZ is not ignored while the application runs";
}

}  // namespace
}  // namespace sorvane
