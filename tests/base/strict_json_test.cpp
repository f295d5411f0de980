#include "base/strict_json.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(StrictJson, ReadsOrdinaryValues) {
  auto value = parse_strict_json(R"({"folders": ["/a", "/b"], "n": 1})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["folders"][1], "/b");
}

TEST(StrictJson, RefusesRepeatedKeysAtAnyDepth) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {R"({"a": 1, "a": 2})", "a"},
      {R"({"outer": {"x": 1, "y": 2, "x": 3}})", "x"},
      {R"([{"k": 1}, {"k": 2, "k": 3}])", "k"},
  };
  for (const auto& c : cases) {
    auto value = parse_strict_json(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error(), std::string("duplicate key `") + c.key + "`") << c.text;
  }
}

TEST(StrictJson, KeepsTheLastOfARepeatedKeyOnlyWhenAskedTo) {
  auto value = parse_strict_json(R"({"a": 1, "b": {"c": 1, "c": 2}, "a": 3})", RepeatedKeys::LastWins);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value->dump(), R"({"a":3,"b":{"c":2}})");
}

TEST(StrictJson, RefusesAByteOrderMarkInEitherMode) {
  for (auto repeated : {RepeatedKeys::Refuse, RepeatedKeys::LastWins}) {
    auto value = parse_strict_json("\xEF\xBB\xBF{\"a\": 1}", repeated);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), "unexpected byte-order mark at line 1, column 1");
  }
  EXPECT_FALSE(parse_strict_ordered_json("\xEF\xBB\xBF[]"));
}

TEST(StrictJson, SameKeyInSiblingObjectsIsFine) {
  EXPECT_TRUE(parse_strict_json(R"([{"k": 1}, {"k": 2}])"));
}

TEST(StrictJson, RefusesTrailingDataAndSaysWhere) {
  auto value = parse_strict_json("{\"a\": 1}\n  x");
  ASSERT_FALSE(value);
  EXPECT_NE(value.error().find("line 2"), std::string::npos) << value.error();
}

TEST(StrictJson, RefusesTextThatIsNotUtf8) {
  auto value = parse_strict_json("{\"a\": \"\xff\xfe\"}");
  ASSERT_FALSE(value);
}

TEST(StrictJson, OrderedReaderKeepsKeyOrder) {
  auto value = parse_strict_ordered_json(R"({"z": 1, "a": 2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(dump_json(*value), R"({"z":1,"a":2})");
}

TEST(StrictJson, DumpNeverThrowsOnBadUtf8) {
  Json value = std::string("bad \xff byte");
  EXPECT_NO_THROW(dump_json(value));
}

}  // namespace
}  // namespace sorvane
