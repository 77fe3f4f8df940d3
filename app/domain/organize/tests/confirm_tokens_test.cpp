/*
 * Checks that a confirmation token matches just the set of targets it was issued for, up to 600 s
 * after issue, and can be spent once. ManualClock feeds the store its time, so a test ages tokens
 * by adding to a field instead of waiting. The remaining cases cover how target lists are
 * normalised, the form of fresh tokens, and how the store drops old entries.
 */
#include "domain_organize/confirm_tokens.h"

#include <gtest/gtest.h>

namespace orvane::domain::organize {
namespace {

using namespace std::chrono_literals;

// A store on a clock the test moves by hand.
struct ManualClock {
  TokenClock::time_point now = TokenClock::time_point(1000s);
  // The lambda captures this, so a ManualClock must stay where it was built: the store in a copy
  // would go on reading the first object's time.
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
    // check must leave the token in place, because spend asks for it again right after.
    EXPECT_EQ(clock.store.check("t", c.asked), c.matches);
    // spend returns an error or nothing, so having a value means refusal. A refused token stays in
    // the store, even an expired one.
    EXPECT_EQ(clock.store.spend({{"t", c.asked}}).has_value(), !c.matches);
    EXPECT_EQ(clock.store.holds("t"), !c.matches);
  }
}

TEST(ConfirmTokens, NormalisesBytewiseAndDropsRepeats) {
  // The uuid decides first and the kind second, so "a" with "y" comes before "ab" with "x".
  auto got = normalize_token_targets({{"ab", "x"}, {"a", "y"}, {"a", "x"}, {"ab", "x"}});
  EXPECT_EQ(got, (std::vector<TokenTarget>{{"a", "x"}, {"a", "y"}, {"ab", "x"}}));
}

TEST(ConfirmTokens, IssueInTheFutureCountsAsNoTimePassed) {
  ConfirmTokenEntry entry{{kA}, TokenClock::time_point(2000s)};
  // The entry is dated 1000 s after the moment of the check; that negative age is taken as zero,
  // not as expired.
  EXPECT_TRUE(confirm_token_matches(entry, {kA}, TokenClock::time_point(1000s)));
}

TEST(ConfirmTokens, SpendingIsAllOrNothing) {
  ManualClock clock;
  clock.store.issue("first", {kA});
  // The second token was never issued: neither is spent.
  EXPECT_EQ(clock.store.spend({{"first", {kA}}, {"second", {kB}}}),
            OrganizeErrorCode::TokenMismatch);
  EXPECT_TRUE(clock.store.holds("first"));

  clock.store.issue("second", {kB});
  // The same request now succeeds, which shows that the refused attempt did not use up "first".
  EXPECT_EQ(clock.store.spend({{"first", {kA}}, {"second", {kB}}}), std::nullopt);
  EXPECT_FALSE(clock.store.holds("first"));
  EXPECT_FALSE(clock.store.holds("second"));
  // Spent: the same text no longer matches.
  EXPECT_EQ(clock.store.spend({{"first", {kA}}}), OrganizeErrorCode::TokenMismatch);
}

TEST(ConfirmTokens, FreshTokensAreVersionFourUuidsInLowerCaseHex) {
  const std::string a = new_confirm_token();
  const std::string b = new_confirm_token();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  // Without hyphens the version digit of a UUID is at position 12 and the variant digit at 16,
  // where only 8, 9, a or b may stand.
  EXPECT_EQ(a[12], '4');
  EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos) << a;
}

// Issuing drops what expired (exactly 600 s stays) and keeps at most 64,
// evicting in issue order even when a token was issued again.
TEST(ConfirmTokens, IssuingPurgesExpiredAndEvictsTheOldestPastSixtyFour) {
  ManualClock clock;
  clock.store.issue("old", {kA});
  clock.store.issue("edge", {kA});
  clock.now += 1s;
  clock.store.issue("fresh", {kA});
  clock.now += 600s;  // "old" and "edge" are 601 s old, "fresh" 600 s
  // Time alone removes nothing; this issue triggers the purge.
  clock.store.issue("now", {kB});
  EXPECT_FALSE(clock.store.holds("old"));
  EXPECT_FALSE(clock.store.holds("edge"));
  EXPECT_TRUE(clock.store.holds("fresh"));

  ManualClock full;
  for (int i = 0; i < 64; ++i) full.store.issue("t" + std::to_string(i), {kA});
  EXPECT_TRUE(full.store.holds("t0"));
  // The 65th token pushes out t0, and issue_new below adds one more and pushes out t1.
  full.store.issue("t64", {kA});
  EXPECT_FALSE(full.store.holds("t0"));
  EXPECT_TRUE(full.store.holds("t1"));
  EXPECT_TRUE(full.store.holds("t64"));
  const std::string issued = full.store.issue_new({kB});
  EXPECT_FALSE(full.store.holds("t1"));
  EXPECT_TRUE(full.store.check(issued, {kB}));
}

TEST(ConfirmTokens, ClearForgetsEveryToken) {
  ManualClock c;
  c.store.issue("t1", {kA});
  c.store.issue("t2", {kB});
  c.store.clear();
  EXPECT_FALSE(c.store.holds("t1"));
  EXPECT_FALSE(c.store.holds("t2"));
  EXPECT_EQ(c.store.spend({{"t1", {kA}}}), OrganizeErrorCode::TokenMismatch);
  // Clearing leaves no memory of used texts, so the same token text can be issued again.
  c.store.issue("t1", {kA});
  EXPECT_TRUE(c.store.check("t1", {kA})) << "the store stays usable";
}

}  // namespace
}  // namespace orvane::domain::organize
