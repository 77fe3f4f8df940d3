#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvane {
namespace {

struct Err {
  std::string message;
};

Result<int, Err> parse_positive(int v) {
  if (v <= 0) return unexpected(Err{"not positive"});
  return v;
}

TEST(Result, HoldsValueOrError) {
  auto ok = parse_positive(3);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  EXPECT_EQ(ok.value_or(7), 3);

  auto bad = parse_positive(-1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not positive");
  EXPECT_EQ(bad.value_or(7), 7);
}

TEST(Result, ChainsAndMapsErrors) {
  auto doubled = parse_positive(4).and_then([](int v) -> Result<int, Err> { return v * 2; });
  ASSERT_TRUE(doubled);
  EXPECT_EQ(*doubled, 8);

  auto failed = parse_positive(0).and_then([](int v) -> Result<int, Err> { return v * 2; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "not positive");

  auto mapped = parse_positive(0).transform_error([](Err e) { return e.message.size(); });
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error(), std::string("not positive").size());
}

TEST(Result, MoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>, Err> owned = std::make_unique<int>(5);
  ASSERT_TRUE(owned);
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);

  Result<void, Err> done;
  EXPECT_TRUE(done);
  Result<void, Err> failed = unexpected(Err{"disk full"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "disk full");
}

}  // namespace
}  // namespace orvane
