// Batches made ahead on another thread come out in order, end at the first
// failed one, bring a maker's exception to the taker, and let the taker stop
// early without waiting for the rest.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace orvane::cli::queries {
namespace {

struct Case {
  const char* name;
  std::size_t count, depth;
  std::optional<std::size_t> fails_at, throws_at;  // the batch that fails or throws
};

TEST(ReadAhead, BatchesInOrderUpToTheFirstFailure) {
  const Case cases[] = {
      {"none", 0, 4, {}, {}},
      {"one", 1, 4, {}, {}},
      {"depth one", 50, 1, {}, {}},
      {"more than the depth", 200, 4, {}, {}},
      {"depth zero is one", 10, 0, {}, {}},
      {"failure ends the batches", 20, 4, 7, {}},
      {"failure of the first", 20, 4, 0, {}},
      {"exception after the batches before it", 20, 2, {}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::size_t> made{0};
    ReadAhead<std::size_t> ahead(c.count, c.depth, [&](std::size_t i) -> Result<std::size_t, CmdError> {
      ++made;
      if (c.throws_at && i == *c.throws_at) throw std::runtime_error("maker threw");
      if (c.fails_at && i == *c.fails_at) return unexpected(CmdError::make("internal", "batch " + std::to_string(i)));
      return i * 10;
    });
    std::vector<std::size_t> got;
    std::optional<CmdError> failure;
    bool threw = false;
    try {
      while (auto batch = ahead.next()) {
        if (!*batch) {
          failure = batch->error();
          continue;  // asked again: nothing follows a failure
        }
        got.push_back(**batch);
      }
    } catch (const std::runtime_error& e) {
      threw = true;
      EXPECT_STREQ(e.what(), "maker threw");
    }
    const std::size_t last = c.fails_at ? *c.fails_at : c.throws_at ? *c.throws_at : c.count;
    std::vector<std::size_t> want;
    for (std::size_t i = 0; i < last; ++i) want.push_back(i * 10);
    EXPECT_EQ(got, want);
    EXPECT_EQ(failure.has_value(), c.fails_at.has_value());
    if (failure) {
      EXPECT_EQ(failure->message, "batch " + std::to_string(*c.fails_at));
    }
    EXPECT_EQ(threw, c.throws_at.has_value());
    EXPECT_EQ(made.load(), std::min(c.count, last + (c.fails_at || c.throws_at ? 1 : 0)));
  }
}

// A taker that stops (its reader went away) ends the maker at the batch it is
// on: the rest are never made, and the end does not wait for them.
TEST(ReadAhead, StoppingEarlyMakesNoMore) {
  std::atomic<std::size_t> made{0};
  {
    ReadAhead<int> ahead(1000000, 3, [&](std::size_t) -> Result<int, CmdError> {
      ++made;
      return 1;
    });
    ASSERT_TRUE(ahead.next());
  }
  EXPECT_LE(made.load(), 5u);
}

}  // namespace
}  // namespace orvane::cli::queries
