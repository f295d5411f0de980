// The reading of a configuration file that finds its includes, judged by libgit2 itself: on
// generated files of every syntax libgit2 takes or refuses, the variables read here are the
// variables libgit2 reads, and the files named as included are the files libgit2 includes.
#include "git/config_includes.h"

#include <gtest/gtest.h>

#include <random>

#include "git/git_handles.h"
#include "git_fixture.h"

namespace sorvane::git {
namespace {

using testing::write_file;

struct Read {
  bool ok = false;
  std::vector<std::pair<std::string, std::optional<std::string>>> variables;  // of the file itself
  std::vector<std::string> included_marks;  // the variables of included files
};

// What libgit2 reads from the configuration file `file`.
Read libgit2_reads(const std::filesystem::path& file) {
  Read out;
  git_config* raw = nullptr;
  if (git_config_open_ondisk(&raw, file.c_str()) != 0) return out;
  Owned<git_config, git_config_free> config(raw);
  git_config_iterator* it_raw = nullptr;
  if (git_config_iterator_new(&it_raw, config.get()) != 0) return out;
  Owned<git_config_iterator, git_config_iterator_free> it(it_raw);
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, it.get()) == 0) {
    if (entry->include_depth == 0) {
      out.variables.emplace_back(entry->name, entry->value ? std::optional<std::string>(entry->value) : std::nullopt);
    } else {
      out.included_marks.emplace_back(entry->name);
    }
  }
  out.ok = true;
  return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> ours(std::string_view text) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (auto& found : config_variables(text)) out.emplace_back(found.name, found.value);
  return out;
}

std::string shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n\n";
    else if (c == '\0') out += "\\0";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// A configuration text made of pieces that libgit2's reading treats apart: headers with and
// without subsections and escapes, a header and a variable on one line, names that are no
// names, values with quotes, escapes good and bad, comments inside and outside quotes,
// values that go on over lines, blank and comment lines, CR LF, a BOM, a NUL.
class ConfigText {
 public:
  explicit ConfigText(std::uint64_t seed) : random_(seed) {}

  std::string make() {
    std::string text;
    if (chance(10)) text += "\xEF\xBB\xBF";
    int lines = pick(1, 12);
    for (int i = 0; i < lines; ++i) {
      // Some lines hold what libgit2 may refuse; the others are good syntax of every kind.
      odd_ = chance(15);
      std::string line = chance(40) ? header() + (chance(25) ? spaces() + variable() : std::string()) : variable();
      if (chance(8)) line = spaces() + comment();
      if (chance(5)) line = spaces();
      if (odd_ && chance(20)) line.insert(pick(0, static_cast<int>(line.size())), 1, '\0');
      if (odd_ && chance(30)) line.insert(pick(0, static_cast<int>(line.size())), one_of({"\v", "\f", "\r"}));
      text += spaces() + line + (chance(15) ? "\r\n" : "\n");
    }
    if (chance(20) && !text.empty()) text.pop_back();
    return text;
  }

 private:
  bool chance(int percent) { return pick(1, 100) <= percent; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string one_of(std::initializer_list<const char*> choices) {
    auto it = choices.begin();
    std::advance(it, pick(0, static_cast<int>(choices.size()) - 1));
    return *it;
  }
  // One of the plain choices, or on an odd line now and then one of the odd ones.
  std::string one_of(std::initializer_list<const char*> plain, std::initializer_list<const char*> odd) {
    return odd_ && chance(40) ? one_of(odd) : one_of(plain);
  }
  bool unless_odd(int percent_kept) { return !odd_ || chance(percent_kept); }
  std::string spaces() {
    std::string out;
    for (int n = pick(0, 3) - 1; n > 0; --n) out += one_of({" ", "\t", " "});
    return out;
  }
  std::string comment() { return one_of({"#", ";"}) + std::string(" note \" ; # \\"); }
  std::string header() {
    std::string out = "[" + one_of({"core", "Core", "remote", "section.sub", "Sec.Sub-2", "a-b", "9"},
                                   {"", "se ct", "x_y", "s\xC3\xA9"});
    if (chance(45)) {
      out += spaces() + (unless_odd(50) ? " " : "");
      if (unless_odd(50)) out += "\"";
      for (int n = pick(0, 6); n > 0; --n) {
        out += one_of({"a", "B", " ", "\\\"", "\\\\", "\\n", ".", "]", "gitdir:/x/", "\xC3\xA9"}, {"\\", "\""});
      }
      if (unless_odd(50)) out += "\"";
    }
    if (unless_odd(60)) out += "]";
    if (chance(8)) out += spaces() + comment();
    if (chance(5)) out += spaces() + "[core]";
    return out;
  }
  std::string variable() {
    std::string out = one_of({"path", "PATH", "Path", "url", "x-y", "1abc", "name"}, {"-x", "bad_name", "a.b", "\xC3\xA9"});
    out += spaces();
    if (chance(85)) out += "=" + spaces() + value();
    if (chance(10)) out += spaces() + comment();
    return out;
  }
  std::string value() {
    std::string out;
    int quotes = 0;
    for (int n = pick(0, 8); n > 0; --n) {
      std::string piece = one_of({"a", "Z", " ", "\t", "\"", "\\\"", "\\\\", "\\n", "\\t", "\\b", ";", "#", "/",
                                  "~/", "..", "\xC3\xA9"},
                                 {"\\x", "\\;"});
      if (piece == "\"") ++quotes;
      out += piece;
    }
    if (quotes % 2 != 0 && chance(70)) out += "\"";
    if (chance(15)) {
      // The value goes on over the next lines, which may hold comments, quotes or nothing.
      out += "\\";
      for (int n = pick(1, 3); n > 0; --n) {
        out += chance(15) ? "\n"
                          : "\n" + spaces() +
                                one_of({"more", " \"q u\" ", "# only a comment", "end\\", "\"open", "\"a;b\" c",
                                        "\"x # y", "z;\"w\\"},
                                       {"\\q"});
        if (!out.ends_with("\\")) break;
      }
    }
    return out;
  }

  bool odd_ = false;
  std::mt19937_64 random_;
};

TEST(ConfigVariables, AreTheVariablesLibgit2ReadsOnGeneratedFiles) {
  testing::GitSandbox sandbox;
  auto file = sandbox.work() / "config";
  // SORVANE_CONFIG_SEEDS=first,count runs other files than the usual thousand.
  std::uint64_t first_seed = 1;
  int cases = 1000;
  if (const char* seeds = std::getenv("SORVANE_CONFIG_SEEDS")) {
    std::string text = seeds;
    first_seed = std::stoull(text.substr(0, text.find(',')));
    if (text.find(',') != std::string::npos) cases = std::stoi(text.substr(text.find(',') + 1));
  }
  int refused = 0;
  for (std::uint64_t seed = first_seed; seed < first_seed + cases; ++seed) {
    std::string text = ConfigText(seed).make();
    write_file(file, text);
    Read read = libgit2_reads(file);
    auto found = ours(text);
    if (read.ok) {
      EXPECT_EQ(found, read.variables) << "seed " << seed << ":\n" << shown(text);
      continue;
    }
    // libgit2 stops at a line it refuses, after acting on the variables before it: those are
    // what libgit2 reads from the longest first part of the text that it takes whole.
    ++refused;
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    for (std::size_t end = text.rfind('\n'); end != std::string::npos; end = end == 0 ? std::string::npos : text.rfind('\n', end - 1)) {
      write_file(file, text.substr(0, end + 1));
      Read part = libgit2_reads(file);
      if (part.ok) {
        before = part.variables;
        break;
      }
    }
    // The variable of the part's last line may be the refused one, its value cut by the end
    // of the part: libgit2 then never acted on it.
    bool same = found == before;
    bool all_but_last = found.size() + 1 == before.size() && std::equal(found.begin(), found.end(), before.begin());
    EXPECT_TRUE(same || all_but_last) << "seed " << seed << ":\n" << shown(text);
  }
  // The generator makes files that libgit2 takes and files that it refuses, both in number.
  EXPECT_GT(refused, cases / 10);
  EXPECT_LT(refused, cases * 9 / 10);
}

// Which variables include a file, and the files libgit2 then reads: each included file sets a
// variable of its own, which libgit2 shows at the depth of an include.
TEST(ConfigIncludePaths, NameTheFilesLibgit2Includes) {
  testing::GitSandbox sandbox;
  auto dir = sandbox.work() / "cfg";
  struct Case {
    const char* text;
    std::vector<std::string> included;  // as written
  };
  const Case cases[] = {
      {"[include]\n\tpath = one\n", {"one"}},
      {"[Include]\n\tPATH = \"one\" ; a comment\n", {"one"}},
      {"[include] path = one\n[include]path=two\n", {"one", "two"}},
      {"[include \"x\"]\n\tpath = one\n", {}},
      {"[include.x]\n\tpath = one\n", {}},
      {"[other]\n\tpath = one\n", {}},
      {"[include]\n\tpaths = one\n\tpath\n", {}},
      {"[include]\n\tpath = o\\\nne\n", {"one"}},
      {"[include]\n\tpath = \"t w o\"\n", {"t w o"}},
      {"[include]\n\tpath = one\n\tpath = two\n", {"one", "two"}},
      {"[includeIf \"gitdir:/nowhere/\"]\n\tpath = one\n", {"one"}},
      {"[includeif \"onbranch:main\"]\n\tpath = one\n", {"one"}},
      {"[includeIf]\n\tpath = one\n", {}},
      {"[core]\n\tbare = false\n[include]\n\tpath = one\n[include]\n\tpath = two\n", {"one", "two"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    for (const char* name : {"one", "two", "t w o"}) {
      std::string mark = name;
      std::replace(mark.begin(), mark.end(), ' ', '-');
      write_file(dir / name, "[mark]\n\t" + mark + " = yes\n");
    }
    write_file(dir / "config", c.text);
    EXPECT_EQ(config_include_paths(c.text), c.included) << c.text;
    // libgit2 includes the unconditional ones; its conditions need a repository, and those
    // are judged by the FIFO tests of the repository's own configuration.
    if (std::string_view(c.text).find("includeIf") != std::string_view::npos ||
        std::string_view(c.text).find("includeif") != std::string_view::npos) {
      continue;
    }
    Read read = libgit2_reads(dir / "config");
    ASSERT_TRUE(read.ok) << c.text;
    std::vector<std::string> expected;
    for (std::string name : c.included) {
      std::replace(name.begin(), name.end(), ' ', '-');
      expected.push_back("mark." + name);
    }
    EXPECT_EQ(read.included_marks, expected) << c.text;
  }
}

}  // namespace
}  // namespace sorvane::git
