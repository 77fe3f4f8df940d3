/*
 * Checks the Result type that carries either a value or an error. Small functions return one or
 * the other and the tests read it back, transform the error or move the value out. The
 * static_asserts fix at compile time which conversions exist, since a wrong implicit one would
 * compile silently and change meaning.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace orvane {
namespace {

struct Err {
  std::string message;
};

// Zero counts as an error too, which MapsErrors relies on.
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

TEST(Result, MapsErrors) {
  // The error type changes from Err to a size, while the failure stays a failure.
  auto mapped = parse_positive(0).transform_error([](Err e) { return e.message.size(); });
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error(), std::string("not positive").size());
}

TEST(Result, MoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>, Err> owned = std::make_unique<int>(5);
  ASSERT_TRUE(owned);
  // Calling value() on an rvalue moves the pointer out; a copy would not compile.
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);

  // A default-constructed void Result means success.
  Result<void, Err> done;
  EXPECT_TRUE(done);
  Result<void, Err> failed = unexpected(Err{"disk full"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "disk full");
}


struct OtherErr {
  int code = 0;
};

// A Result of another error type converts to bool explicitly; taking it as a
// value would turn its failure into a success.
static_assert(!std::is_constructible_v<Result<bool, Err>, Result<bool, OtherErr>>);
static_assert(!std::is_convertible_v<Result<bool, OtherErr>, Result<bool, Err>>);
static_assert(!std::is_convertible_v<Result<bool, Err>, Result<bool, Err>*>);
// Only conversions the value type allows implicitly are implicit here.
static_assert(std::is_convertible_v<const char*, Result<std::string, Err>>);
// The vector's size constructor is explicit, so returning a number by mistake must not yield a
// vector of that many elements. Asking for it directly still works.
static_assert(!std::is_convertible_v<std::size_t, Result<std::vector<int>, Err>>);
static_assert(std::is_constructible_v<Result<std::vector<int>, Err>, std::size_t>);

TEST(Result, AnotherResultsFailureStaysAFailure) {
  auto locked = []() -> Result<bool, OtherErr> { return unexpected(OtherErr{5}); };
  auto ask = [&]() -> Result<bool, Err> {
    auto r = locked();
    if (!r) return unexpected(Err{"could not read the lock"});
    // Passes on the bool inside, not the Result around it.
    return *r;
  };
  auto answer = ask();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "could not read the lock");
}

}  // namespace
}  // namespace orvane
