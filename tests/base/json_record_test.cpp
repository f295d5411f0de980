#include "base/json_record.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

std::string fault_of(const Result<std::string>& read) { return read ? "ok: " + *read : read.error(); }

TEST(JsonRecord, ReadsFieldsAndNamesEachFaultInTheReadersWords) {
  Json author = {{"name", "Ada"}, {"email", 7}, {"extra", true}};
  auto record = JsonRecord::open(author, {"name", "email"}, UnknownKeys::Skip);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(fault_of(record->text("name")), "ok: Ada");
  EXPECT_EQ(fault_of(record->text("email")), "invalid type: an integer, expected a string");
  EXPECT_EQ(fault_of(record->text("missing")), "missing field `missing`");
  EXPECT_EQ(record->flag("name").error(), "invalid type: a string, expected a boolean");
  EXPECT_EQ(record->object("name").error(), "invalid type: a string, expected an object");
  EXPECT_EQ(record->array("extra").error(), "invalid type: a boolean, expected an array");
  EXPECT_EQ(record->optional_field("absent"), nullptr);
}

TEST(JsonRecord, RefusesUnknownKeysOnlyWhenAskedTo) {
  Json request = {{"enabled", true}, {"source", "paste"}};
  EXPECT_TRUE(JsonRecord::open(request, {"enabled"}, UnknownKeys::Skip));
  auto refused = JsonRecord::open(request, {"enabled", "notificationsEnabled"}, UnknownKeys::Refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown field `source`, expected one of `enabled`, `notificationsEnabled`");
  EXPECT_EQ(JsonRecord::open(Json("A <e>"), {"name"}, UnknownKeys::Skip, "struct Author").error(),
            "invalid type: a string, expected struct Author");
}

TEST(JsonRecord, RefusesAFieldThatCameTwice) {
  Json request = {{"batchId", repeated_key_marker()}, {"other", repeated_key_marker()}};
  // A repeated key the record does not know is skipped like any unknown key.
  auto skipped = JsonRecord::open(Json{{"other", repeated_key_marker()}}, {"batchId"}, UnknownKeys::Skip);
  EXPECT_TRUE(skipped);
  auto refused = JsonRecord::open(request, {"batchId"}, UnknownKeys::Skip);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate field `batchId`");
}

TEST(JsonRecord, WholeNumbersAreNonNegativeIntegersOrWholeValuedDoublesWhereAllowed) {
  struct Case {
    Json value;
    WholeValuedFractions fractions;
    std::string answer;
  } cases[] = {
      {7, WholeValuedFractions::Refuse, "7"},
      {18446744073709551615u, WholeValuedFractions::Refuse, "18446744073709551615"},
      {-1, WholeValuedFractions::Refuse, "invalid value: integer `-1`, expected a non-negative whole number"},
      {300.0, WholeValuedFractions::Accept, "300"},
      {300.0, WholeValuedFractions::Refuse,
       "invalid value: floating point `300.0`, expected a non-negative whole number"},
      {2.5, WholeValuedFractions::Accept, "invalid value: floating point `2.5`, expected a non-negative whole number"},
      {1e300, WholeValuedFractions::Accept,
       "invalid value: floating point `1e+300`, expected a non-negative whole number"},
      {"5", WholeValuedFractions::Accept, "invalid type: a string, expected a non-negative whole number"},
  };
  for (const auto& c : cases) {
    auto read = read_whole_number(c.value, c.fractions);
    EXPECT_EQ(read ? std::to_string(*read) : read.error(), c.answer) << c.value.dump();
  }
}

}  // namespace
}  // namespace sorvane
