// git's pattern matcher as the status walk reads ignore rules, against git's own answers.
#include "git/ignore_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "git_fixture.h"

namespace sorvane::git {
namespace {

using testing::GitSandbox;
using testing::run_git;
using testing::write_file;

// Every byte a name can hold, in every class git knows, with and without core.ignorecase:
// the class holds what git's holds (ASCII only; its "space" has no vertical tab or form feed).
TEST(IgnoreRules, CharacterClassesHoldTheBytesGitsClassesHold) {
  GitSandbox sandbox;
  auto root = sandbox.repo("r");
  std::vector<std::string> names;
  std::string input;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    names.push_back("x" + std::string(1, static_cast<char>(byte)));
    input += names.back() + '\0';
  }
  for (const char* name : {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print", "punct", "space",
                           "upper", "xdigit"}) {
    for (bool fold_case : {false, true}) {
      std::string pattern = std::string("x[[:") + name + ":]]";
      write_file(root / ".gitignore", pattern + "\n");
      std::string out = run_git(root, {"-c", fold_case ? "core.ignorecase=true" : "core.ignorecase=false",
                                       "check-ignore", "--no-index", "-z", "--stdin"},
                                {}, input);
      std::set<std::string> git_matches;
      for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
        git_matches.insert(out.substr(start, end - start));
      }
      for (const auto& text : names) {
        EXPECT_EQ(wildmatch(pattern, text, fold_case), git_matches.count(text) == 1)
            << pattern << " byte " << static_cast<int>(static_cast<unsigned char>(text[1])) << (fold_case ? " folded" : "");
      }
    }
  }
}

// The rules of a file, read line by line as git reads them: comments, blank lines, trailing
// spaces (escaped or not), a carriage return, negation and the folder-only slash.
TEST(IgnoreRules, LinesAreReadAsGitReadsThem) {
  struct Case {
    const char* text;
    const char* path;
    bool is_folder;
    std::optional<bool> verdict;
  };
  const Case cases[] = {
      {"# comment\n", "# comment", false, std::nullopt},
      {"\\#hash\n", "#hash", false, true},
      {"   \n", "   ", false, std::nullopt},
      {" ", " ", false, std::nullopt},
      {"\t\n", "\t", false, true},
      {"trail   \n", "trail", false, true},
      {"esc\\ \n", "esc ", false, true},
      {"dbl\\\\ \n", "dbl\\", false, true},
      {"dbl\\\\ \n", "dbl\\ ", false, std::nullopt},
      {"end\\", "end\\", false, std::nullopt},
      {"crlf\r\n", "crlf", false, true},
      {"\xEF\xBB\xBF" "bom\n", "bom", false, true},
      {"a\n\xEF\xBB\xBF" "bom\n", "bom", false, std::nullopt},
      {"*.log\n!keep.log\n", "keep.log", false, false},
      {"\\!bang\n", "!bang", false, true},
      {"!\n", "!", false, std::nullopt},
      {"build/\n", "build", false, std::nullopt},
      {"build/\n", "build", true, true},
      {"/\n", "x", true, std::nullopt},
  };
  for (const auto& c : cases) {
    IgnoreRules rules(c.text, "");
    EXPECT_EQ(rules.verdict(c.path, c.is_folder, false), c.verdict) << "rules \"" << c.text << "\", path \"" << c.path << "\"";
  }
}

}  // namespace
}  // namespace sorvane::git
