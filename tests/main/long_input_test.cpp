// A message that quotes what it was given quotes a short, marked excerpt of it: a huge name or
// address never comes back as a huge error.
#include <gtest/gtest.h>

#include "base/quoted_input.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

TEST(QuotedInput, QuotesShortTextWholeAndLongTextAsAMarkedExcerpt) {
  EXPECT_EQ(quoted_input("notes.md"), "\"notes.md\"");
  EXPECT_EQ(quoted_input(std::string(256, 'a')), "\"" + std::string(256, 'a') + "\"");
  EXPECT_EQ(quoted_input(std::string(257, 'a')), "\"" + std::string(256, 'a') + "\xE2\x80\xA6\" (257 bytes)");
  // Characters, not bytes, are counted, and none is cut in two.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  std::string excerpt;
  for (int i = 0; i < 256; ++i) excerpt += "\xC3\xA9";
  EXPECT_EQ(quoted_input(accents), "\"" + excerpt + "\xE2\x80\xA6\" (600 bytes)");
  EXPECT_EQ(input_excerpt("notes.md"), "notes.md");
  EXPECT_EQ(input_excerpt(std::string(257, 'a')), std::string(256, 'a') + "\xE2\x80\xA6 (257 bytes)");
  EXPECT_EQ(quoted_input(std::string(300, 'k'), '`'), "`" + std::string(256, 'k') + "\xE2\x80\xA6` (300 bytes)");
}

TEST(LongInput, EveryCommandThatQuotesItsInputQuotesAShortExcerpt) {
  testing::TempHome home;
  testing::HeadlessApp app;
  const std::string huge(8 * 1024 * 1024, 'x');
  struct Case {
    const char* cmd;
    Json args;
  };
  const Case cases[] = {
      {"open_doc", {{"name", huge + ".md"}}},
      {"open_doc", {{"name", huge + "/.md"}}},
      {"new_doc", {{"name", huge + ".md"}, {"content", ""}}},
      {"new_doc", {{"name", huge}, {"content", ""}}},
      {"rename_doc", {{"name", "a.md"}, {"newName", huge + ".md"}}},
      {"rename_doc", {{"name", huge + ".md"}, {"newName", "a.md"}}},
      {"open_external", {{"url", huge}}},
      {"open_external", {{"url", "https://" + huge}}},
      {"open_external", {{"url", "ftp://example.com/" + huge}}},
      {"open_external", {{"url", "javascript:" + huge}}},
      {"git_clone", {{"url", huge}, {"name", "x"}}},
      {"git_clone", {{"url", "https://example.com/" + huge}, {"name", huge}}},
      {"connect_wordpress", {{"site", huge}, {"username", "u"}, {"password", "p"}}},
      {"connect_wordpress", {{"site", "https://" + huge + ".example"}, {"username", "u"}, {"password", "p"}}},
      {"connect_wordpress", {{"site", "http://" + huge + ".example"}, {"username", "u"}, {"password", "p"}}},
      {"connect_ghost", {{"site", "http://blog.example/" + huge}, {"key", "a:b"}}},
      {"publish_post",
       {{"platform", huge}, {"title", "t"}, {"html", ""}, {"publishStatus", "draft"}, {"tags", Json::array()}}},
      {"publish_post",
       {{"platform", "ghost"}, {"title", "t"}, {"html", ""}, {"publishStatus", huge}, {"tags", Json::array()}}},
      {"publish_post",
       {{"platform", "ghost"}, {"title", "t"}, {"html", ""}, {"publishStatus", "draft"}, {"tags", Json::array()},
        {"canonicalUrl", huge}}},
  };
  for (const auto& c : cases) {
    auto settled = app.call(c.cmd, c.args);
    std::string text = settled.value.is_string() ? settled.value.get<std::string>() : settled.value.dump();
    EXPECT_LT(text.size(), 600u) << c.cmd << ": " << text.substr(0, 300);
  }
}

TEST(LongInput, AnAddressTheSystemRefusedIsQuotedShort) {
  testing::TempHome home;
  testing::HeadlessApp app;
  app.app.launcher_.fail_with = "no handler for this address";
  auto settled = app.call("open_external", {{"url", "https://example.com/" + std::string(8 << 20, 'x')}});
  ASSERT_FALSE(settled.ok);
  EXPECT_LT(settled.value.get<std::string>().size(), 600u);
}

}  // namespace
}  // namespace sorvane
