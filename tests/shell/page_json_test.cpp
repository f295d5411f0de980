#include "shell/page_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "base/json_record.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace sorvane::shell {
namespace {

std::string page_json(const OrderedJson& value) {
  std::string out;
  append_page_json(out, value);
  return out;
}

TEST(PageJson, ReadsBackAsTheSameValueAsTheLibrarysOwnText) {
  OrderedJson cases[] = {
      nullptr,
      true,
      42,
      -1.5,
      9007199254740991ull,
      "plain",
      "quote \" backslash \\ slash / newline \n tab \t cr \r bell \x07 nul " + std::string(1, '\0') + " end",
      "ünïcødé ✓ 𝛼 \u2028 \u2029",
      OrderedJson::array({1, "two", nullptr, OrderedJson::object({{"k", "v"}})}),
      OrderedJson{{"zeta", 1}, {"alpha", {{"nested", "x"}}}, {"list", OrderedJson::array()}},
      OrderedJson::object(),
  };
  for (const auto& value : cases) {
    std::string text = page_json(value);
    EXPECT_EQ(Json::parse(text), Json::parse(dump_json(value))) << text;
  }
  // Keys keep their order.
  EXPECT_EQ(page_json(OrderedJson{{"zeta", 1}, {"alpha", 2}}), R"({"zeta":1,"alpha":2})");
}

TEST(PageJson, WritesBrokenUtf8AsReplacementCharacters) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"a\xff" "b", "\"a\\ufffdb\""},
      {"\xc3", "\"\\ufffd\""},                       // cut short
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},            // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\xc3\xa9", "\"\xc3\xa9\""},                  // valid stays as it is
  };
  for (const auto& c : cases) {
    std::string out;
    append_page_json_string(out, c.text);
    EXPECT_EQ(out, c.expected);
    EXPECT_TRUE(Json::accept(out)) << out;
  }
}


TEST(PageJsonReader, ReadsWhatTheJsonLibraryReads) {
  const char* cases[] = {
      "null", "true", "false", "0", "-0", "42", "-17", "18446744073709551615", "-9223372036854775808",
      "18446744073709551616", "1.5", "-2.25e-3", "6.02E+23", "1e2", R"("")", R"("plain")",
      R"("quote \" backslash \\ slash \/ \b\f\n\r\t end")", R"("\u00e9\u2028 \ud83d\ude00 \u0000")",
      "\"ünïcødé ✓ 𝛼\"", " [1, \"two\", null, {\"k\": \"v\"}, [], {}] ",
      R"({"kind":"invoke","id":7,"cmd":"save_markdown","args":{"name":"a.md","content":"# T\n\nx"}})",
      "\t\r\n {\"nested\": {\"deeper\": [[[true]]]}}\n",
  };
  for (const char* text : cases) {
    auto read = read_page_json(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    Json expected = Json::parse(text);
    EXPECT_EQ(*read, expected) << text;
    EXPECT_EQ(read->type(), expected.type()) << text;  // 1 stays unsigned, -1 signed, 1.0 a float
  }
}

TEST(PageJsonReader, RefusesWhatIsNotJson) {
  const char* cases[] = {
      "", " ", "nul", "tru", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{a:1}", "01", "1.", ".5", "1e",
      "-", "+1", "\"open", "\"tab\there\"", "\"bad \\x escape\"", "\"\\u12\"", "\"\\uZZZZ\"", "[1] x",
      "\"\xff\"", "\"\xc3\"", "\"\xed\xa0\x80\"", "1e400", "{\"a\":}", "[",
  };
  for (const char* text : cases) {
    auto read = read_page_json(text);
    EXPECT_FALSE(read) << "accepted: " << text;
    EXPECT_FALSE(Json::accept(text)) << "the JSON library accepts " << text;
  }
  // Nesting deep enough to exhaust the stack is refused, not followed.
  EXPECT_FALSE(read_page_json(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_TRUE(read_page_json(std::string(200, '[') + std::string(200, ']')));
}

TEST(PageJsonReader, AnEscapedLoneSurrogateReadsAsAReplacementCharacter) {
  // JSON.stringify writes a string holding a lone surrogate this way; refusing it would leave
  // the page's save waiting for an answer that never comes.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"("a\ud800b")", "a\xef\xbf\xbd" "b"},
      {R"("\udc00")", "\xef\xbf\xbd"},
      {R"("\ud800\u0041")", "\xef\xbf\xbd" "A"},
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},
      {R"("end\ud83d")", "end\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    auto read = read_page_json(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->get<std::string>(), c.expected) << c.text;
  }
}

TEST(PageJsonReader, AgreesWithTheJsonLibraryOnRandomMessagesAndTheirDamagedForms) {
  std::mt19937 random(20261214);
  const std::string pieces[] = {"a", "é", "✓", "𝛼", "\"", "\\", "\n", "\t", std::string(1, '\x01'), " ", "/", "\x7f"};
  auto random_text = [&] {
    std::string text;
    for (int n = random() % 12; n > 0; --n) text += pieces[random() % std::size(pieces)];
    return text;
  };
  std::function<Json(int)> random_value = [&](int depth) -> Json {
    switch (random() % (depth > 3 ? 5 : 7)) {
      case 0: return nullptr;
      case 1: return random() % 2 == 0;
      case 2: return static_cast<std::int64_t>(random()) - (1 << 30);
      case 3: return std::ldexp(static_cast<double>(random()), static_cast<int>(random() % 40) - 20);
      case 4: return random_text();
      case 5: {
        Json array = Json::array();
        for (int n = random() % 4; n > 0; --n) array.push_back(random_value(depth + 1));
        return array;
      }
      default: {
        Json object = Json::object();
        for (int n = random() % 4; n > 0; --n) object[random_text()] = random_value(depth + 1);
        return object;
      }
    }
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text = random_value(0).dump();
    auto read = read_page_json(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, Json::parse(text)) << text;
    // One byte changed: both readers accept or both refuse, and agree on what they accept.
    std::string damaged = text;
    const std::string_view replacements = "{}[]\",:0-e.\\ u";
    damaged[random() % damaged.size()] = replacements[random() % replacements.size()];
    if (damaged.find("\\u") != std::string::npos) continue;  // a lone surrogate reads differently by design
    auto reread = read_page_json(damaged);
    bool accepted = Json::accept(damaged);
    ASSERT_EQ(static_cast<bool>(reread), accepted) << damaged;
    auto strict = parse_strict_json(damaged);
    bool repeats_a_key = !strict && strict.error().starts_with("duplicate key");
    if (accepted && !repeats_a_key) {
      EXPECT_EQ(*reread, Json::parse(damaged)) << damaged;
    }
  }
}

// The library keeps the last of a repeated key; the page's reader keeps neither, so that a
// statistics request that says its batch id twice is refused rather than read either way.
TEST(PageJsonReader, ARepeatedKeyReadsAsTheMarkerEveryRecordReaderRefuses) {
  auto read = read_page_json(R"({"kind":"invoke","args":{"request":{"batchId":"a","batchId":"b"}},"n":1,"n":1})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(is_repeated_key_marker((*read)["n"]));
  EXPECT_TRUE(is_repeated_key_marker((*read)["args"]["request"]["batchId"]));

  testing::TempHome home;
  testing::HeadlessApp app;
  const std::pair<const char*, const char*> messages[] = {
      {R"({"request":{"batchId":"00000000-0000-4000-8000-000000000001","batchId":"00000000-0000-4000-8000-000000000002",)"
       R"("authoredWords":1,"authoredGraphemes":5,"trackingEpoch":0}})",
       "invalid args `request` for command `statistics_record`: duplicate field `batchId`"},
      {R"({"request":{"enabled":true,"notificationsEnabled":false},"request":{"enabled":false,"notificationsEnabled":false}})",
       "invalid args `request` for command `statistics_set_preferences`: duplicate field `request`"},
  };
  const char* commands[] = {"statistics_record", "statistics_set_preferences"};
  for (std::size_t i = 0; i < std::size(messages); ++i) {
    auto args = read_page_json(messages[i].first);
    ASSERT_TRUE(args) << args.error();
    auto answer = app.call(commands[i], *args);
    EXPECT_FALSE(answer.ok) << commands[i];
    EXPECT_EQ(answer.value, messages[i].second);
  }
}

TEST(PageJsonReader, KeepsAMegabyteStringWhole) {
  std::string content;
  while (content.size() < (1 << 20)) content += "Words of a long document, ünïcødé, \"quoted\" and a\ttab.\n";
  std::string text = Json{{"kind", "invoke"}, {"args", {{"content", content}}}}.dump();
  auto read = read_page_json(text);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["args"]["content"].get_ref<const std::string&>(), content);
}

}  // namespace
}  // namespace sorvane::shell
