#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sorvane {
namespace {

Result<std::unique_ptr<int>> boxed(bool ok, int value) {
  if (!ok) return fail("no box");
  return std::make_unique<int>(value);
}

Status checked(bool ok) {
  if (!ok) return fail("check failed");
  return {};
}

// Each step records that it ran, so a test sees where TRY stopped.
Result<int> steps(bool check_ok, bool box_ok, std::vector<std::string>& ran) {
  ran.push_back("check");
  TRY(checked(check_ok));
  ran.push_back("box");
  auto box = TRY(boxed(box_ok, 41));
  ran.push_back("add");
  return *box + 1;
}

TEST(Try, YieldsTheValueOrReturnsTheFirstErrorUnchanged) {
  struct Case {
    bool check_ok;
    bool box_ok;
    const char* error;  // nullptr: 42 comes back
    std::vector<std::string> ran;
  } cases[] = {
      {true, true, nullptr, {"check", "box", "add"}},
      {false, true, "check failed", {"check"}},
      {true, false, "no box", {"check", "box"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ran;
    auto result = steps(c.check_ok, c.box_ok, ran);
    EXPECT_EQ(ran, c.ran);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, 42);
    }
  }
}

TEST(Try, CopiesOutOfANamedResultAndMovesOutOfATemporary) {
  auto take = [](Result<std::string>& named) -> Result<std::string> {
    auto copy = TRY(named);
    auto moved = TRY(Result<std::string>(std::string(300, 'm')));
    return copy + moved.substr(0, 1);
  };
  Result<std::string> named = std::string(200, 'n');
  auto taken = take(named);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, std::string(200, 'n') + "m");
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, std::string(200, 'n'));
}

TEST(Try, ReturnsFromTheLambdaItIsWrittenIn) {
  int after = 0;
  auto inner = [&]() -> Status {
    TRY(checked(false));
    ++after;
    return {};
  };
  auto outer = [&]() -> Result<int> {
    auto status = inner();
    ++after;
    if (!status) return 7;
    return 0;
  };
  EXPECT_EQ(*outer(), 7);
  EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace sorvane
