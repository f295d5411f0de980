#include "library/names.h"

#include <gtest/gtest.h>

#include "library/trash.h"

namespace sorvane::library {
namespace {

TEST(EntryName, AcceptsOnePlainComponent) {
  std::string three_byte;
  for (int i = 0; i < 85; ++i) three_byte += "€";
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"a.b", true},          {"node_modules", true},     {"with space", true},
      {"con", true},          {"nul", true},              {std::string(255, 'a'), true},
      {three_byte, true},     {"", false},                {std::string(256, 'a'), false},
      {".git", false},        {".trash", false},          {"ends.", false},
      {" lead", false},       {"trail ", false},          {"nbsp\u00a0", false},
      {"a:b", false},         {"a/b", false},             {"a\\b", false},
      {"a|b", false},         {"a\"b", false},            {"a*b", false},
      {"a?b", false},         {"a<b", false},             {"tab\tin", false},
      {"del\x7f", false},     {"c1\u0085x", false},       {"c1\u009fx", false},
      {"\u3000ideo", false},
  };
  for (const auto& c : cases) {
    auto result = validate_entry_name(c.name);
    EXPECT_EQ(result.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(result.error(), "\"" + c.name + "\" is not a valid name");
    }
  }
}

TEST(DocName, AcceptsMarkdownAndLatexDocuments) {
  constexpr const char* kInvalid = "is not a valid document name";
  constexpr const char* kWrongKind = "must be a .md or .tex document";
  struct Case {
    std::string name;
    const char* error;  // null: passes
  } cases[] = {
      {"a.md", nullptr},
      {"a.tex", nullptr},
      {"A.TEX", nullptr},
      {"notes.MarkDown", nullptr},
      {"  plan.md", nullptr},
      {"stem .md", nullptr},
      {std::string(197, 'a') + ".md", nullptr},
      {std::string(198, 'a') + ".md", kInvalid},
      {".md", kInvalid},
      {"a.md ", kInvalid},
      {"a.md.", kInvalid},
      {"noext", kInvalid},
      {"a/b.md", kInvalid},
      {"a:b.md", kInvalid},
      {"", kInvalid},
      {" .md", kWrongKind},
      {"notes.txt", kWrongKind},
      {"notes.", kInvalid},
  };
  for (const auto& c : cases) {
    auto result = validate_doc_name(c.name);
    if (!c.error) {
      EXPECT_TRUE(result) << c.name << ": " << (result ? "" : result.error());
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), "\"" + c.name + "\" " + c.error);
    }
  }
}

TEST(RelPath, AcceptsOnlyPathsInsideTheOpenFolder) {
  auto ok = validate_rel_path("notes/a.md");
  ASSERT_TRUE(ok);
  EXPECT_EQ(to_slash_path(*ok), "notes/a.md");
  for (const char* bad : {"", "a\\b.md", "/a.md", "a//b.md", "a/", "./a.md", "a/../b.md", "..", ".trash/x.md",
                          "a/.git/config"}) {
    auto result = validate_rel_path(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), "\"" + std::string(bad) + "\" is not a path inside the open folder");
  }
}

TEST(EditableName, LooksOnlyAtTheTextAfterTheLastDot) {
  struct Case {
    const char* name;
    bool editable;
  } cases[] = {
      {"a.MD", true},     {"refs.bib", true}, {"x.markdown", true}, {"notes/a.txt", true}, {"a.png", false},
      {"noext", false},   {".md", false},     {"x.tex/readme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_editable_name(c.name), c.editable) << c.name;
}

TEST(SlashPath, JoinsComponentsWithSlashes) {
  EXPECT_EQ(to_slash_path(std::filesystem::path("a") / "b" / "c.md"), "a/b/c.md");
  EXPECT_EQ(to_slash_path({}), "");
  EXPECT_EQ(to_slash_path(std::filesystem::path("bad\xff") / "x"), "bad\uFFFD/x");
}

TEST(TrashName, PrefixesTheTimeAndShortensOnlyTheStemWhenTooLong) {
  EXPECT_EQ(trash_name(1700000000123, "notes.md"), "1700000000123-notes.md");
  std::string longest = std::string(252, 'a') + ".md";
  auto name = trash_name(1700000000123, longest);
  EXPECT_EQ(name.size(), 255u);
  EXPECT_TRUE(name.starts_with("1700000000123-aaa"));
  EXPECT_TRUE(name.ends_with("a.md"));
  std::string wide;
  for (int i = 0; i < 84; ++i) wide += "€";  // 252 bytes
  auto cut = trash_name(1700000000123, wide + ".md");
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with("€.md"));  // never cut inside a character
}

}  // namespace
}  // namespace sorvane::library
