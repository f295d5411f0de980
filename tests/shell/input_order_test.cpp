// Keys pressed after a button press wait until the page has seen the press, and then go in the
// order they came; none is lost when the page never tells.
#include "shell/input_order.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sorvane::shell {
namespace {

constexpr std::int64_t kMs = 1000;

// Plays `script` on a KeyHold with a limit of 500 ms, one step a word:
//   P<ms>  a press of the primary button goes to the page at that moment (the clock moves there)
//   B<ms>  the same, taken by the shell for itself (the resize border)
//   U      the primary button goes up in the view
//   R      the page reports a press
//   T<ms>  the clock moves to that moment and the limit is looked at
//   F      the view loses the focus
//   other  a key arrives (a name of ours: "a", "/a" for its release); "a*" shows the primary
//          button held
// Answers what was handed to the view, in order: a key that went at once as itself, keys that
// waited as "<step>:<key>,<key>" after the step that let them go.
std::string play(const std::string& script) {
  KeyHold<std::string> hold(500 * kMs);
  std::vector<std::string> out;
  std::int64_t now = 0;
  auto went = [&](const std::string& step, const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    std::string group = step + ":";
    for (std::size_t i = 0; i < keys.size(); ++i) group += (i ? "," : "") + keys[i];
    out.push_back(group);
  };
  std::istringstream words(script);
  for (std::string word; words >> word;) {
    if (word[0] == 'P' || word[0] == 'B') {
      now = std::stoll(word.substr(1)) * kMs;
      went(word.substr(0, 1), hold.press(1, now, word[0] == 'P'));
    } else if (word == "U") {
      hold.release_button(1);
    } else if (word == "R") {
      went(word, hold.page_pressed());
    } else if (word[0] == 'T') {
      now = std::stoll(word.substr(1)) * kMs;
      went(word, hold.expire(now));
    } else if (word == "F") {
      went(word, hold.release());
    } else if (word.back() == '*') {
      if (auto key = hold.key(word.substr(0, word.size() - 1), now, 1)) out.push_back(*key);
    } else if (auto key = hold.key(word, now)) {
      out.push_back(*key);
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) joined += (i ? " " : "") + out[i];
  return joined;
}

TEST(KeyHold, KeysWaitForThePageToSeeThePressBeforeThem) {
  struct Case {
    const char* what;
    const char* script;
    const char* handed;
  };
  const Case cases[] = {
      {"keys with no press before them go at once", "a /a b /b", "a /a b /b"},
      {"keys after a press wait for the page, then go in order", "P0 a /a b /b R c", "R:a,/a,b,/b c"},
      {"a press the page saw before any key holds nothing back", "P0 R a", "a"},
      {"keys before the press go at once", "a P0 b R", "a R:b"},
      {"a held key repeats in order, its release last", "P0 a a a /a R", "R:a,a,a,/a"},
      {"two presses (a double click) wait for both reports", "P0 a P10 b R c R d", "R:a,b,c d"},
      {"the page never reports: the keys go at the limit", "P0 a T499 b T500 c", "T500:a,b c"},
      {"a later press moves the limit", "P0 a T400 P400 b T500 T899 T900 c", "T900:a,b c"},
      {"a report after the limit is not owed and changes nothing", "P0 a T500 R b P600 c R d", "T500:a b R:c d"},
      {"the focus leaving lets the keys go and forgets the reports owed", "P0 a F b R c", "F:a b c"},
      {"nothing waits: the limit and the focus hand on nothing", "T1000 F a", "a"},
      {"a press the shell takes for itself holds nothing back", "B0 a U b", "a b"},
      {"keys showing a press still on its way wait for it and its report", "a* /a* P5 U b R c", "R:a,/a,b c"},
      {"a held button the view saw go down holds nothing back", "P0 R a* U b", "a b"},
      {"a press on its way that never comes: the keys go at the limit", "T100 a* T599 b T600 c", "T600:a,b c"},
      {"a press on its way the shell takes: the keys go with it", "T100 a* B105 b", "B:a b"},
      {"a press on its way behind a press owed: both are waited for", "P0 a U b* R c P5 R d", "R:a,b,c d"},
  };
  for (const Case& c : cases) EXPECT_EQ(play(c.script), c.handed) << c.what << ": " << c.script;
}

TEST(KeyHold, OnlyOwedReportsHaveALimit) {
  KeyHold<int> hold(500 * kMs);
  EXPECT_FALSE(hold.holding());
  EXPECT_EQ(hold.due_in(0), std::nullopt);
  hold.press(1, 100 * kMs);
  EXPECT_TRUE(hold.holding());
  EXPECT_EQ(hold.due_in(300 * kMs), 300 * kMs);
  EXPECT_EQ(hold.due_in(700 * kMs), 0);
  hold.page_pressed();
  EXPECT_FALSE(hold.holding());
  EXPECT_EQ(hold.due_in(700 * kMs), std::nullopt);
}

}  // namespace
}  // namespace sorvane::shell
