#include "shell/page_json.h"

#include <gtest/gtest.h>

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
    EXPECT_NO_THROW((void)Json::parse(out));
  }
}

}  // namespace
}  // namespace sorvane::shell
