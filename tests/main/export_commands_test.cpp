#include <gtest/gtest.h>

#include <filesystem>

#include "base/base64.h"
#include "support/fake_app.h"
#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

namespace stdfs = std::filesystem;

TEST(ExportCommands, CancellingTheDialogAnswersNullAndWritesNothing) {
  testing::TempHome home;
  testing::HeadlessApp app;
  app.app.dialogs_.push_answer(std::nullopt);
  auto r = app.call("save_tex", {{"content", "\\documentclass{article}"}, {"fileName", "paper.tex"}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(app.app.dialogs_.shown(), std::vector<std::string>{"save: Export LaTeX"});
}

TEST(ExportCommands, AddsTheExtensionWhenTheChosenNameHasNone) {
  testing::TempHome home;
  testing::HeadlessApp app;
  auto chosen = (home.path() / "export").string();
  app.app.dialogs_.push_answer(chosen);
  auto r = app.call("save_pdf", {{"bytesBase64", base64_encode("%PDF-1.7 bytes")}, {"fileName", "paper.pdf"}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, chosen + ".pdf");
  EXPECT_EQ(testing::read_file(chosen + ".pdf"), "%PDF-1.7 bytes");
  EXPECT_FALSE(stdfs::exists(chosen));
}

TEST(ExportCommands, WritesLatexTextAsUtf8) {
  testing::TempHome home;
  testing::HeadlessApp app;
  auto chosen = (home.path() / "résumé.tex").string();
  app.app.dialogs_.push_answer(chosen);
  auto r = app.call("save_tex", {{"content", "\\section{Été}"}, {"fileName", "x.tex"}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(testing::read_file(chosen), "\\section{Été}");
}

TEST(ExportCommands, ABadPdfPayloadShowsNoDialog) {
  testing::TempHome home;
  testing::HeadlessApp app;
  auto r = app.call("save_pdf", {{"bytesBase64", "%%%"}, {"fileName", "paper.pdf"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "PDF payload was not valid base64: Invalid symbol 37, offset 0.");
  EXPECT_TRUE(app.app.dialogs_.shown().empty());
}

TEST(ImageCommands, ReportBadPayloadsAndMissingArguments) {
  testing::TempHome home;
  testing::HeadlessApp app;
  auto r = app.call("save_local_image", {{"baseDir", "/x"}, {"fileName", "a.png"}, {"bytesBase64", "A"}});
  EXPECT_EQ(r.value, "Image payload was not valid base64: Invalid input length.");
  r = app.call("read_local_image", {{"path", "a.png"}, {"baseDir", nullptr}});
  EXPECT_EQ(r.value, "Save or open the document before resolving local image paths");
  r = app.call("read_local_image", {{"path", "a.png"}});
  EXPECT_EQ(r.value, "Save or open the document before resolving local image paths");
}

}  // namespace
}  // namespace sorvane
