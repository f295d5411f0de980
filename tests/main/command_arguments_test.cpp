// Every way a command's argument can be wrong, sent to the program's own commands: each is
// refused with the dispatcher's sentence before the command does anything.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_record.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

struct Case {
  const char* cmd;
  Json args;
  const char* expected;
};

// `args` with `key` said twice, as the page's message reader keeps it.
Json repeated(Json args, const char* key) {
  args[key] = repeated_key_marker();
  return args;
}

TEST(CommandArguments, EveryKindOfFaultAnswersTheDispatchersExactText) {
  testing::TempHome home;
  testing::HeadlessApp app;
  const Json author = {{"name", "A"}, {"email", "a@b"}};
  const Case cases[] = {
      // Text.
      {"open_external", Json::object(),
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", {{"url", nullptr}},
       "invalid args `url` for command `open_external`: invalid type: null, expected a string"},
      {"open_external", {{"url", true}},
       "invalid args `url` for command `open_external`: invalid type: a boolean, expected a string"},
      {"open_external", {{"url", 1.5}},
       "invalid args `url` for command `open_external`: invalid type: a number, expected a string"},
      {"open_external", {{"url", Json::array()}},
       "invalid args `url` for command `open_external`: invalid type: an array, expected a string"},
      {"open_external", {{"url", Json::object()}},
       "invalid args `url` for command `open_external`: invalid type: an object, expected a string"},
      {"open_external", repeated(Json::object(), "url"),
       "invalid args `url` for command `open_external`: duplicate field `url`"},
      // Arguments that are no object hold no keys.
      {"open_external", Json::array({"https://example.com"}),
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", "https://example.com",
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", nullptr,
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      // Optional text: absent and null are none; anything else must be text.
      {"read_local_image", {{"path", "a.png"}, {"baseDir", 7}},
       "invalid args `baseDir` for command `read_local_image`: invalid type: an integer, expected a string"},
      {"read_local_image", repeated({{"path", "a.png"}}, "baseDir"),
       "invalid args `baseDir` for command `read_local_image`: duplicate field `baseDir`"},
      {"git_clone", {{"url", "https://example.com/r.git"}, {"parent", false}, {"name", "r"}},
       "invalid args `parent` for command `git_clone`: invalid type: a boolean, expected a string"},
      // A boolean.
      {"save_markdown", {{"content", "x"}},
       "invalid args `latex` for command `save_markdown`: command save_markdown missing required key latex"},
      {"save_markdown", {{"content", "x"}, {"latex", "yes"}},
       "invalid args `latex` for command `save_markdown`: invalid type: a string, expected a boolean"},
      {"save_markdown", {{"content", "x"}, {"latex", 0}},
       "invalid args `latex` for command `save_markdown`: invalid type: an integer, expected a boolean"},
      {"workspace_create", {{"parent", ""}, {"name", "n"}, {"folder", nullptr}},
       "invalid args `folder` for command `workspace_create`: invalid type: null, expected a boolean"},
      {"workspace_create", repeated({{"parent", ""}, {"name", "n"}}, "folder"),
       "invalid args `folder` for command `workspace_create`: duplicate field `folder`"},
      // An optional boolean: absent and null are false.
      {"save_markdown_to", {{"path", "/nowhere/a.md"}, {"content", "x"}, {"replaceChanged", "yes"}},
       "invalid args `replaceChanged` for command `save_markdown_to`: invalid type: a string, expected a boolean"},
      {"save_markdown_to", repeated({{"path", "/nowhere/a.md"}, {"content", "x"}}, "replaceChanged"),
       "invalid args `replaceChanged` for command `save_markdown_to`: duplicate field `replaceChanged`"},
      {"check_document_file", {{"path", "/nowhere/a.md"}, {"adopt", 1}},
       "invalid args `adopt` for command `check_document_file`: invalid type: an integer, expected a boolean"},
      {"git_clone", {{"url", "https://example.com/r.git"}, {"name", "r"}, {"keepOpenFolder", "no"}},
       "invalid args `keepOpenFolder` for command `git_clone`: invalid type: a string, expected a boolean"},
      // A number.
      {"upload_svg_image", {{"platform", "ghost"}, {"svg", "<svg/>"}},
       "invalid args `scale` for command `upload_svg_image`: command upload_svg_image missing required key scale"},
      {"upload_svg_image", {{"platform", "ghost"}, {"svg", "<svg/>"}, {"scale", "2"}},
       "invalid args `scale` for command `upload_svg_image`: invalid type: a string, expected a number"},
      {"upload_svg_image", {{"platform", "ghost"}, {"svg", "<svg/>"}, {"scale", true}},
       "invalid args `scale` for command `upload_svg_image`: invalid type: a boolean, expected a number"},
      // An optional whole number.
      {"git_log", {{"limit", "5"}},
       "invalid args `limit` for command `git_log`: invalid type: a string, expected a non-negative whole number"},
      {"git_log", {{"limit", -1}},
       "invalid args `limit` for command `git_log`: invalid value: integer `-1`, expected a non-negative whole number"},
      {"git_log", {{"limit", 2.5}},
       "invalid args `limit` for command `git_log`: invalid value: floating point `2.5`, expected a non-negative "
       "whole number"},
      {"git_log", {{"limit", -0.5}},
       "invalid args `limit` for command `git_log`: invalid value: floating point `-0.5`, expected a non-negative "
       "whole number"},
      {"git_log", {{"limit", 1e30}},
       "invalid args `limit` for command `git_log`: invalid value: floating point `1e+30`, expected a non-negative "
       "whole number"},
      {"git_log", repeated(Json::object(), "limit"),
       "invalid args `limit` for command `git_log`: duplicate field `limit`"},
      {"git_log", {{"path", 3}},
       "invalid args `path` for command `git_log`: invalid type: an integer, expected a string"},
      // A list of text.
      {"workspace_tree", Json::object(),
       "invalid args `expanded` for command `workspace_tree`: command workspace_tree missing required key expanded"},
      {"workspace_tree", {{"expanded", "a"}},
       "invalid args `expanded` for command `workspace_tree`: invalid type: a string, expected a list of strings"},
      {"workspace_tree", {{"expanded", Json::object()}},
       "invalid args `expanded` for command `workspace_tree`: invalid type: an object, expected a list of strings"},
      {"workspace_tree", {{"expanded", {"a", nullptr}}},
       "invalid args `expanded` for command `workspace_tree`: invalid type: null, expected a string"},
      {"grammar_correct", {{"sentences", {{"a"}}}},
       "invalid args `sentences` for command `grammar_correct`: invalid type: an array, expected a string"},
      {"grammar_correct", repeated(Json::object(), "sentences"),
       "invalid args `sentences` for command `grammar_correct`: duplicate field `sentences`"},
      // A platform: one of three names, matched exactly.
      {"disconnect_platform", {{"platform", "Medium"}},
       "invalid args `platform` for command `disconnect_platform`: unknown variant `Medium`, expected one of `medium`, "
       "`wordpress`, `ghost`"},
      {"disconnect_platform", {{"platform", ""}},
       "invalid args `platform` for command `disconnect_platform`: unknown variant ``, expected one of `medium`, "
       "`wordpress`, `ghost`"},
      {"disconnect_platform", {{"platform", 1}},
       "invalid args `platform` for command `disconnect_platform`: invalid type: an integer, expected one of "
       "`medium`, `wordpress`, `ghost`"},
      {"disconnect_platform", Json::object(),
       "invalid args `platform` for command `disconnect_platform`: command disconnect_platform missing required key "
       "platform"},
      {"disconnect_platform", repeated(Json::object(), "platform"),
       "invalid args `platform` for command `disconnect_platform`: duplicate field `platform`"},
      // A record, read by its own reader.
      {"statistics_record", {{"request", Json::array()}},
       "invalid args `request` for command `statistics_record`: invalid type: an array, expected an object"},
      {"statistics_record", {{"request", nullptr}},
       "invalid args `request` for command `statistics_record`: invalid type: null, expected an object"},
      {"statistics_record", {{"request", Json::object()}},
       "invalid args `request` for command `statistics_record`: missing field `batchId`"},
      {"statistics_record", repeated(Json::object(), "request"),
       "invalid args `request` for command `statistics_record`: duplicate field `request`"},
      // An optional record that may come as a list.
      {"git_pull", {{"author", "A <a@b>"}},
       "invalid args `author` for command `git_pull`: invalid type: a string, expected struct Author"},
      {"git_pull", {{"author", {"A"}}},
       "invalid args `author` for command `git_pull`: invalid length 1, expected struct Author with 2 elements"},
      {"git_finish_merge", {{"author", {{"email", "a@b"}}}},
       "invalid args `author` for command `git_finish_merge`: missing field `name`"},
      {"git_pull", repeated(Json::object(), "author"),
       "invalid args `author` for command `git_pull`: duplicate field `author`"},
      {"git_commit", {{"message", "m"}, {"paths", Json::array()}, {"author", 5}},
       "invalid args `author` for command `git_commit`: invalid type: an integer, expected struct Author"},
      // A record of settings, as an object or as a list of its values.
      {"backup_set_settings", Json::object(),
       "invalid args `settings` for command `backup_set_settings`: command backup_set_settings missing required key "
       "settings"},
      {"backup_set_settings", {{"settings", nullptr}},
       "invalid args `settings` for command `backup_set_settings`: invalid type: null, expected an object"},
      {"backup_set_settings", {{"settings", "daily"}},
       "invalid args `settings` for command `backup_set_settings`: invalid type: a string, expected backup settings"},
      {"backup_set_settings", repeated(Json::object(), "settings"),
       "invalid args `settings` for command `backup_set_settings`: duplicate field `settings`"},
      // A word of a few.
      {"git_resolve", {{"path", "a.md"}, {"side", "both"}},
       "invalid args `side` for command `git_resolve`: expected \"ours\" or \"theirs\""},
      {"git_resolve", {{"path", "a.md"}, {"side", 1}},
       "invalid args `side` for command `git_resolve`: invalid type: an integer, expected a string"},
      {"git_resolve", {{"path", "a.md"}},
       "invalid args `content` for command `git_resolve`: command git_resolve missing required key content"},
      // The first fault in the order of reading decides.
      {"publish_post", {{"platform", "x"}, {"title", 1}},
       "invalid args `platform` for command `publish_post`: unknown variant `x`, expected one of `medium`, "
       "`wordpress`, `ghost`"},
      {"publish_post", {{"platform", "ghost"}, {"title", "t"}, {"html", ""}, {"publishStatus", "draft"}},
       "invalid args `tags` for command `publish_post`: command publish_post missing required key tags"},
      {"publish_post",
       {{"platform", "ghost"}, {"title", "t"}, {"html", ""}, {"publishStatus", "draft"}, {"tags", {"a"}},
        {"canonicalUrl", 1}},
       "invalid args `canonicalUrl` for command `publish_post`: invalid type: an integer, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump(-1, ' ', false, Json::error_handler_t::replace));
    auto answer = app.call(c.cmd, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.expected);
  }
  // Nothing was written by any of them.
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "backup-settings.json"));
}

}  // namespace
}  // namespace sorvane
