#include "domain_organize/confirm_tokens.h"

#include <gtest/gtest.h>

namespace orvane::domain::organize {
namespace {

using namespace std::chrono_literals;

// A store on a clock the test moves by hand.
struct ManualClock {
  TokenClock::time_point now = TokenClock::time_point(1000s);
  ConfirmTokenStore store{[this] { return now; }};
};

const TokenTarget kA{"a", "collection"};
const TokenTarget kB{"b", "folder"};

TEST(ConfirmTokens, CoversExactlyTheSetWithinItsLifetime) {
  struct Case {
    const char* name;
    std::vector<TokenTarget> issued;
    std::vector<TokenTarget> asked;
    std::chrono::milliseconds age;
    bool matches;
  };
  const Case cases[] = {
      {"order and repeats do not matter", {kA, kB}, {kB, kA, kA}, 0ms, true},
      {"a subset does not match", {kA, kB}, {kA}, 0ms, false},
      {"a superset does not match", {kA}, {kA, kB}, 0ms, false},
      {"same uuid other kind", {kA}, {TokenTarget{"a", "smart"}}, 0ms, false},
      {"exactly 600 s is valid", {kA}, {kA}, 600s, true},
      {"600 s and a fraction expired", {kA}, {kA}, 600001ms, false},
      {"601 s expired", {kA}, {kA}, 601s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    clock.store.issue("t", c.issued);
    clock.now += c.age;
    EXPECT_EQ(clock.store.check("t", c.asked), c.matches);
    EXPECT_EQ(clock.store.spend({{"t", c.asked}}).has_value(), !c.matches);
    EXPECT_EQ(clock.store.holds("t"), !c.matches);
  }
}

TEST(ConfirmTokens, NormalisesBytewiseAndDropsRepeats) {
  auto got = normalize_token_targets({{"ab", "x"}, {"a", "y"}, {"a", "x"}, {"ab", "x"}});
  EXPECT_EQ(got, (std::vector<TokenTarget>{{"a", "x"}, {"a", "y"}, {"ab", "x"}}));
}

TEST(ConfirmTokens, IssueInTheFutureCountsAsNoTimePassed) {
  ConfirmTokenEntry entry{{kA}, TokenClock::time_point(2000s)};
  EXPECT_TRUE(confirm_token_matches(entry, {kA}, TokenClock::time_point(1000s)));
}

TEST(ConfirmTokens, SpendingIsAllOrNothing) {
  ManualClock clock;
  clock.store.issue("first", {kA});
  // The second token was never issued: neither is spent.
  EXPECT_EQ(clock.store.spend({{"first", {kA}}, {"second", {kB}}}), OrganizeErrorCode::TokenMismatch);
  EXPECT_TRUE(clock.store.holds("first"));

  clock.store.issue("second", {kB});
  EXPECT_EQ(clock.store.spend({{"first", {kA}}, {"second", {kB}}}), std::nullopt);
  EXPECT_FALSE(clock.store.holds("first"));
  EXPECT_FALSE(clock.store.holds("second"));
  // Spent: the same text no longer matches.
  EXPECT_EQ(clock.store.spend({{"first", {kA}}}), OrganizeErrorCode::TokenMismatch);
}

TEST(ConfirmTokens, ClearForgetsEveryToken) {
  ManualClock c;
  c.store.issue("t1", {kA});
  c.store.issue("t2", {kB});
  c.store.clear();
  EXPECT_FALSE(c.store.holds("t1"));
  EXPECT_FALSE(c.store.holds("t2"));
  EXPECT_EQ(c.store.spend({{"t1", {kA}}}), OrganizeErrorCode::TokenMismatch);
  c.store.issue("t1", {kA});
  EXPECT_TRUE(c.store.check("t1", {kA})) << "the store stays usable";
}

}  // namespace
}  // namespace orvane::domain::organize
