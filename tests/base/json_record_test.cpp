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

// Options that the sender may leave out or send in another shape: a value of another kind, or a
// key that came twice, reads as left out, and nothing fails.
TEST(JsonRecord, LenientReadersTakeOnlyAValueOfTheirKind) {
  struct Case {
    Json value;
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<bool> flag;
  };
  const Case cases[] = {
      {"Ada", "Ada", std::nullopt, std::nullopt},
      {2.5, std::nullopt, 2.5, std::nullopt},
      {7, std::nullopt, 7.0, std::nullopt},
      {true, std::nullopt, std::nullopt, true},
      {nullptr, std::nullopt, std::nullopt, std::nullopt},
      {Json::array({"Ada"}), std::nullopt, std::nullopt, std::nullopt},
      {Json::object(), std::nullopt, std::nullopt, std::nullopt},
      {repeated_key_marker(), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    Json options = {{"key", c.value}};
    JsonRecord record = JsonRecord::options(options);
    EXPECT_EQ(record.text_if("key"), c.text);
    EXPECT_EQ(record.number_if("key"), c.number);
    EXPECT_EQ(record.flag_if("key"), c.flag);
    EXPECT_EQ(record.text_if("absent"), std::nullopt);
  }
  // Anything but an object holds no options, at the top and under a key.
  for (const Json& value : {Json("text"), Json(3), Json::array({1}), Json()}) {
    SCOPED_TRACE(value.dump());
    JsonRecord record = JsonRecord::options(value);
    EXPECT_EQ(record.find("key"), nullptr);
    Json outer = {{"inner", value}};
    EXPECT_EQ(JsonRecord::options(outer).options_at("inner").find("key"), nullptr);
  }
  Json outer = {{"inner", {{"key", "x"}}}};
  EXPECT_EQ(JsonRecord::options(outer).options_at("inner").text_if("key"), "x");
  EXPECT_EQ(JsonRecord::options(outer).options_at("absent").find("key"), nullptr);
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

struct Sample {
  std::string name;
  bool on = false;
  std::uint64_t count = 0;
  std::optional<std::string> note;
  std::string title = "untitled";
};

constexpr auto kSampleFields = std::to_array<RecordField<Sample>>({
    {"name", &Sample::name},
    {"on", &Sample::on},
    {"count", &Sample::count},
    {"note", &Sample::note, Presence::Optional},
    {"title", &Sample::title, Presence::Optional},
});

std::string read_fault(const Json& value, const RecordRules& rules = {}) {
  auto read = read_record(value, kSampleFields, rules);
  return read ? "ok: " + dump_json(write_record(*read, kSampleFields)) : read.error();
}

TEST(RecordFields, WriteEveryFieldInTheTablesOrderAndReadThemBack) {
  Sample sample{"Ada", true, 3, std::nullopt, "T"};
  std::string text = dump_json(write_record(sample, kSampleFields));
  EXPECT_EQ(text, R"({"name":"Ada","on":true,"count":3,"note":null,"title":"T"})");
  EXPECT_EQ(read_fault(Json::parse(text)), "ok: " + text);
}

TEST(RecordFields, OptionalFieldsMayBeLeftOutButNotMistyped) {
  struct Case {
    Json value;
    std::string answer;
  } cases[] = {
      {{{"name", "A"}, {"on", false}, {"count", 1}},
       R"(ok: {"name":"A","on":false,"count":1,"note":null,"title":"untitled"})"},
      {{{"name", "A"}, {"on", false}, {"count", 1}, {"note", "n"}, {"title", nullptr}},
       "invalid type: null, expected a string"},
      {{{"name", "A"}, {"on", false}, {"count", 1}, {"note", 5}}, "invalid type: an integer, expected a string"},
      {{{"name", "A"}, {"on", false}, {"count", -1}},
       "invalid value: integer `-1`, expected a non-negative whole number"},
      {{{"name", "A"}, {"count", 1}}, "missing field `on`"},
      {Json::array(), "invalid type: an array, expected an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_fault(c.value), c.answer) << c.value.dump();
}

TEST(RecordFields, TheOrderOfFaultsIsTheTablesOrPresenceFirst) {
  Json value = {{"name", 7}, {"count", 1}};
  EXPECT_EQ(read_fault(value), "invalid type: an integer, expected a string");
  EXPECT_EQ(read_fault(value, {.order = FieldOrder::PresenceFirst}), "missing field `on`");
  EXPECT_EQ(read_fault({{"name", "A"}, {"on", true}, {"count", 1}, {"x", 1}},
                       {.unknown = UnknownKeys::Refuse, .what = "a sample"}),
            "unknown field `x`, expected one of `name`, `on`, `count`, `note`, `title`");
  EXPECT_EQ(read_fault(Json("s"), {.what = "a sample"}), "invalid type: a string, expected a sample");
}

TEST(RecordFields, AListStandsForTheFieldsInTheirOrder) {
  EXPECT_EQ(list_as_record(Json::array({"A", true}), kSampleFields), (Json{{"name", "A"}, {"on", true}}));
}

TEST(JsonText, LenientTextSkipsAByteOrderMarkAndKeepsTheLastOfARepeatedKey) {
  const std::string text = "\xEF\xBB\xBF{\"a\":1,\"a\":2}";
  EXPECT_EQ(parse_json_object(text).error(), "unexpected byte-order mark at line 1, column 1");
  auto lenient = parse_json_object(text, JsonText::Lenient);
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_EQ(lenient->at("a"), 2);
  EXPECT_EQ(parse_json_object("[1]", JsonText::Lenient).error(), "invalid type: an array, expected an object");
}

}  // namespace
}  // namespace sorvane
