#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "support/fake_app.h"
#include "support/fs_helpers.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

namespace fsys = std::filesystem;
using testing::read_file;
using testing::write_file;

class LibraryCommands : public ::testing::Test {
 protected:
  fsys::path library() const { return home.path() / "Sorvane"; }
  std::string doc_path(const std::string& name) const { return (library() / name).string(); }
  testing::Settled call(const std::string& cmd, Json args = Json::object()) { return app.call(cmd, std::move(args)); }
  std::vector<std::string> listed_names() {
    auto listing = call("list_docs");
    std::vector<std::string> names;
    for (const auto& doc : listing.value["docs"]) names.push_back(doc["name"]);
    return names;
  }
  std::vector<std::string> trash_names() {
    std::vector<std::string> names;
    for (const auto& entry : fsys::directory_iterator(library() / ".trash")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempHome home;
  testing::HeadlessApp app;
};

TEST_F(LibraryCommands, AFirstListingCreatesTheLibraryAndAnswersItEmpty) {
  auto listing = call("list_docs");
  ASSERT_TRUE(listing.ok) << listing.value;
  EXPECT_EQ(listing.value.dump(), OrderedJson({{"root", library().string()}, {"docs", OrderedJson::array()}}).dump());
  EXPECT_TRUE(fsys::is_directory(library()));
}

// A library folder that is a link to a folder elsewhere is refused, saying so, by every
// command, and nothing is written through it.
TEST_F(LibraryCommands, ALinkedLibraryFolderIsRefusedAsALink) {
  auto elsewhere = home.path() / "elsewhere";
  fsys::create_directories(elsewhere);
  fsys::create_directory_symlink(elsewhere, library());
  const std::string refusal =
      "Could not open the library folder: " + library().string() + " is a symbolic link, which Sorvane does not follow";
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"list_docs", Json::object()}, {"new_doc", {{"name", "a.md"}, {"content", "a"}}}}) {
    auto answer = call(cmd, args);
    EXPECT_FALSE(answer.ok) << cmd;
    EXPECT_EQ(answer.value, refusal) << cmd;
  }
  EXPECT_TRUE(fsys::is_empty(elsewhere));
}

TEST_F(LibraryCommands, NewDocTwiceTakesTheNextFreeNameAndBothAreListed) {
  auto first = call("new_doc", {{"name", "untitled.md"}, {"content", "# One"}});
  auto second = call("new_doc", {{"name", "untitled.md"}, {"content", "# Two"}});
  ASSERT_TRUE(first.ok && second.ok) << first.value << second.value;
  EXPECT_EQ(first.value.dump(),
            OrderedJson({{"name", "untitled.md"}, {"path", doc_path("untitled.md")}, {"content", "# One"}}).dump());
  EXPECT_EQ(second.value["name"], "untitled-2.md");
  EXPECT_EQ(read_file(library() / "untitled-2.md"), "# Two");
  auto names = listed_names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"untitled-2.md", "untitled.md"}));
  auto listing = call("list_docs");
  EXPECT_EQ(listing.value["docs"][0]["size"], 5);
}

TEST_F(LibraryCommands, NewDocGivesUpAfterNineHundredNinetyNineNames) {
  fsys::create_directories(library());
  write_file(library() / "untitled.md", "");
  for (int i = 2; i <= 999; ++i) write_file(library() / ("untitled-" + std::to_string(i) + ".md"), "");
  auto full = call("new_doc", {{"name", "untitled.md"}, {"content", ""}});
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.value, "Could not find a free name for \"untitled.md\"");
  fsys::remove(library() / "untitled-500.md");
  EXPECT_EQ(call("new_doc", {{"name", "untitled.md"}, {"content", ""}}).value["name"], "untitled-500.md");
}

TEST_F(LibraryCommands, AnInvalidNameCreatesNothing) {
  auto bad = call("new_doc", {{"name", "notes.txt"}, {"content", "x"}});
  EXPECT_EQ(bad.value, "\"notes.txt\" must be a .md or .tex document");
  EXPECT_TRUE(listed_names().empty());
  EXPECT_EQ(call("open_doc", {{"name", "../x.md"}}).value, "\"../x.md\" is not a valid document name");
}

TEST_F(LibraryCommands, OpenedDocumentsCanBeSavedAndFailuresNameTheDocument) {
  fsys::create_directories(library());
  write_file(library() / "a.md", "alpha");
  write_file(library() / "latin.md", "caf\xe9");
  mkfifo((library() / "pipe.md").c_str(), 0600);
  fsys::create_symlink(home.path() / "elsewhere.md", library() / "link.md");
  write_file(home.path() / "elsewhere.md", "outside");

  auto opened = call("open_doc", {{"name", "a.md"}});
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value.dump(), OrderedJson({{"name", "a.md"}, {"path", doc_path("a.md")}, {"content", "alpha"}}).dump());
  ASSERT_TRUE(call("save_markdown_to", {{"path", doc_path("a.md")}, {"content", "saved"}}).ok);
  EXPECT_EQ(read_file(library() / "a.md"), "saved");

  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"missing.md", "Could not open \"missing.md\": No such file or directory"},
      {"latin.md", "Could not read \"latin.md\": stream did not contain valid UTF-8"},
      {"pipe.md", "Could not open \"pipe.md\": not a regular file"},
      {"link.md", "Could not open \"link.md\": Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    auto failed = call("open_doc", {{"name", c.name}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, c.error);
  }
}

TEST_F(LibraryCommands, ListingShowsOnlyRegularDocumentsNewestFirstThenByBytes) {
  fsys::create_directories(library() / "folder.md");
  for (const char* name : {"b.md", "a.md", "B.md", "old.tex", "notes.txt"}) write_file(library() / name, "x");
  fsys::create_symlink(library() / "a.md", library() / "link.md");
  mkfifo((library() / "pipe.md").c_str(), 0600);
  auto set_time = [&](const char* name, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, (library() / name).c_str(), times, 0);
  };
  for (const char* name : {"b.md", "a.md", "B.md"}) set_time(name, 1700000000);
  set_time("old.tex", 1600000000);
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"B.md", "a.md", "b.md", "old.tex"}));
  EXPECT_EQ(call("list_docs").value["docs"][0]["modified"], 1700000000);
}

TEST_F(LibraryCommands, RenamingMovesTheRegistrationAndNeverOverwrites) {
  ASSERT_TRUE(call("new_doc", {{"name", "a.md"}, {"content", "alpha"}}).ok);
  ASSERT_TRUE(call("new_doc", {{"name", "b.md"}, {"content", "beta"}}).ok);

  auto clash = call("rename_doc", {{"name", "a.md"}, {"newName", "b.md"}});
  EXPECT_EQ(clash.value, "A document named \"b.md\" already exists");

  auto cased = call("rename_doc", {{"name", "a.md"}, {"newName", "A.md"}});
  ASSERT_TRUE(cased.ok) << cased.value;
  EXPECT_EQ(cased.value.dump(), OrderedJson({{"name", "A.md"}, {"path", doc_path("A.md")}, {"content", "alpha"}}).dump());
  EXPECT_EQ(call("save_markdown_to", {{"path", doc_path("a.md")}, {"content", "x"}}).value,
            "Refusing to write a path that was not selected through Sorvane");
  EXPECT_TRUE(call("save_markdown_to", {{"path", doc_path("A.md")}, {"content", "renamed"}}).ok);
  EXPECT_EQ(read_file(library() / "A.md"), "renamed");

  // Here letter case makes two names: a change of case alone must not replace the other file.
  write_file(library() / "b2.md", "keep me");
  write_file(library() / "B2.md", "other");
  auto case_clash = call("rename_doc", {{"name", "B2.md"}, {"newName", "b2.md"}});
  EXPECT_EQ(case_clash.value, "A document named \"b2.md\" already exists");
  EXPECT_EQ(read_file(library() / "b2.md"), "keep me");

  auto same = call("rename_doc", {{"name", "b.md"}, {"newName", "b.md"}});
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(same.value["content"], "beta");
}

TEST_F(LibraryCommands, RenamingOntoAnotherNameOfTheSameFileIsRefusedAndLeavesBoth) {
  ASSERT_TRUE(call("list_docs").ok);
  // A hard link: two entries, one file. A rename between them would do nothing and succeed.
  for (auto [from, to] : {std::pair{"Notes.md", "notes.md"}, std::pair{"c.md", "d.md"}}) {
    write_file(library() / from, "text");
    fsys::create_hard_link(library() / from, library() / to);
    auto renamed = call("rename_doc", {{"name", from}, {"newName", to}});
    EXPECT_FALSE(renamed.ok) << from;
    EXPECT_EQ(renamed.value, "A document named \"" + std::string(to) + "\" already exists");
    EXPECT_TRUE(fsys::exists(library() / from));
    EXPECT_TRUE(fsys::exists(library() / to));
  }
}

TEST_F(LibraryCommands, DuplicatesTakeCopyNamesAndAreNotRegistered) {
  ASSERT_TRUE(call("new_doc", {{"name", "a.tex"}, {"content", "\\section{A}"}}).ok);
  EXPECT_EQ(call("duplicate_doc", {{"name", "a.tex"}}).value, "a-copy.tex");
  EXPECT_EQ(call("duplicate_doc", {{"name", "a.tex"}}).value, "a-copy-2.tex");
  EXPECT_EQ(read_file(library() / "a-copy-2.tex"), "\\section{A}");
  EXPECT_FALSE(call("save_markdown_to", {{"path", doc_path("a-copy.tex")}, {"content", "x"}}).ok);
  ASSERT_TRUE(call("open_doc", {{"name", "a-copy.tex"}}).ok);
  EXPECT_TRUE(call("save_markdown_to", {{"path", doc_path("a-copy.tex")}, {"content", "x"}}).ok);
}

TEST_F(LibraryCommands, DeletingTwiceInTheSameMillisecondKeepsBothInTheTrash) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(call("new_doc", {{"name", "notes.md"}, {"content", std::to_string(round)}}).ok);
    auto deleted = call("delete_doc", {{"name", "notes.md"}});
    ASSERT_TRUE(deleted.ok) << deleted.value;
    EXPECT_TRUE(deleted.value.is_null());
  }
  auto names = trash_names();
  ASSERT_EQ(names.size(), 3u);
  std::string contents;
  for (const auto& name : names) {
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{13}-notes\.md)"))) << name;
    contents += read_file(library() / ".trash" / name);
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, "012");
  EXPECT_TRUE(listed_names().empty());
  EXPECT_EQ(call("save_markdown_to", {{"path", doc_path("notes.md")}, {"content", "x"}}).value,
            "Refusing to write a path that was not selected through Sorvane");
  EXPECT_EQ(call("delete_doc", {{"name", "gone.md"}}).value, "Could not delete \"gone.md\": No such file or directory");
}

class DialogCommands : public LibraryCommands {};

TEST_F(DialogCommands, OpenedFilesAreRegisteredAndCancelAnswersNull) {
  write_file(home.path() / "essay.md", "# Essay");
  app.app.dialogs_.push_answer("file://" + (home.path() / "essay.md").string());
  auto opened = call("open_markdown");
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value.dump(),
            OrderedJson({{"path", (home.path() / "essay.md").string()}, {"content", "# Essay"}}).dump());
  EXPECT_TRUE(call("save_markdown_to", {{"path", (home.path() / "essay.md").string()}, {"content", "new"}}).ok);
  EXPECT_EQ(read_file(home.path() / "essay.md"), "new");

  app.app.dialogs_.push_answer(std::nullopt);
  EXPECT_TRUE(call("open_markdown").value.is_null());
  EXPECT_EQ(app.app.dialogs_.shown(), (std::vector<std::string>{"open: Open", "open: Open"}));
}

TEST_F(DialogCommands, SavingALatexDocumentAddsTexAndRegistersIt) {
  app.app.dialogs_.push_answer((home.path() / "paper").string());
  auto saved = call("save_markdown", {{"content", "\\begin{document}"}, {"latex", true}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, (home.path() / "paper.tex").string());
  EXPECT_EQ(read_file(home.path() / "paper.tex"), "\\begin{document}");
  EXPECT_EQ(app.app.dialogs_.shown(), std::vector<std::string>{"save: Save LaTeX"});
  EXPECT_TRUE(call("save_markdown_to", {{"path", (home.path() / "paper.tex").string()}, {"content", "v2"}}).ok);

  app.app.dialogs_.push_answer(std::nullopt);
  EXPECT_TRUE(call("save_markdown", {{"content", "x"}, {"latex", false}, {"fileName", "a.md"}}).value.is_null());
  EXPECT_EQ(call("save_markdown_to", {{"path", "/etc/typed.md"}, {"content", "x"}}).value,
            "Refusing to write a path that was not selected through Sorvane");
}

// A disk that fills up mid-save (a file-size limit, which needs no privilege): the save must fail
// with the old text intact.
TEST_F(DialogCommands, AFullDiskNeverTruncatesTheDocument) {
  fsys::path disk = home.path() / "disk";
  fsys::create_directories(disk);

  std::string original(16 * 1024, 'o');
  write_file(disk / "doc.md", original);
  app.app.dialogs_.push_answer((disk / "doc.md").string());
  ASSERT_TRUE(call("open_markdown").ok);
  testing::FileSizeLimit limit(32 * 1024);
  auto saved = call("save_markdown_to", {{"path", (disk / "doc.md").string()}, {"content", std::string(60 * 1024, 'n')}});
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.value, "Failed to write selected file: File too large");
  EXPECT_EQ(read_file(disk / "doc.md"), original);
  std::vector<std::string> left;
  for (const auto& entry : fsys::directory_iterator(disk)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"doc.md"});
}

}  // namespace
}  // namespace sorvane
