// Dialog answers queued in a file for automated runs, and when the program honours them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/gtk_shell.h"
#include "shell/scripted_dialogs.h"
#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

using shell::ScriptedDialogs;
using testing::TempHome;
using testing::write_file;

TEST(ScriptedDialogs, EachDialogTakesTheNextQueuedAnswer) {
  TempHome home;
  auto answers = home.path() / "answers";
  write_file(answers, "/tmp/notes.md\ncancel\n\n/tmp/out.md\nyes\nno\n/tmp/folder\n");
  ScriptedDialogs dialogs(answers);

  EXPECT_EQ(dialogs.open_file("Open", std::nullopt, {}), "/tmp/notes.md");
  EXPECT_EQ(dialogs.save_file("Save", {}, "a.md"), std::nullopt) << "cancel";
  EXPECT_EQ(dialogs.save_file("Save", {}, "a.md"), std::nullopt) << "an empty line cancels";
  EXPECT_EQ(dialogs.save_file("Save", {}, "a.md"), "/tmp/out.md");
  EXPECT_TRUE(dialogs.confirm("Replace?", "really?"));
  EXPECT_FALSE(dialogs.confirm("Replace?", "really?"));
  // The last answer has no line end.
  write_file(answers, "/tmp/folder");
  EXPECT_EQ(dialogs.pick_folder("Open folder"), "/tmp/folder");
  EXPECT_EQ(dialogs.pick_folder("Open folder"), std::nullopt) << "nothing queued cancels";
  std::filesystem::remove(answers);
  EXPECT_EQ(dialogs.open_file("Open", std::nullopt, {}), std::nullopt) << "no file cancels";
  EXPECT_FALSE(dialogs.confirm("Replace?", "really?"));
}

TEST(ScriptedDialogs, AreHonouredOnlyUnderAutomation) {
  struct Case {
    const char* automation;
    const char* answers;
    bool scripted;
  };
  const Case cases[] = {
      {"1", "/tmp/answers", true},
      {nullptr, "/tmp/answers", false},
      {"0", "/tmp/answers", false},
      {"1", "", false},
      {"1", nullptr, false},
  };
  static const std::vector<shell::EmbeddedAsset> no_assets;
  for (const auto& c : cases) {
    if (c.automation) setenv(shell::kAutomationVariable, c.automation, 1); else unsetenv(shell::kAutomationVariable);
    if (c.answers) setenv(shell::kDialogAnswersVariable, c.answers, 1); else unsetenv(shell::kDialogAnswersVariable);
    auto options = shell::options_from_environment(no_assets);
    EXPECT_EQ(options.dialog_answers.has_value(), c.scripted)
        << (c.automation ? c.automation : "(unset)") << " " << (c.answers ? c.answers : "(unset)");
  }
  unsetenv(shell::kAutomationVariable);
  unsetenv(shell::kDialogAnswersVariable);
}

}  // namespace
}  // namespace sorvane
