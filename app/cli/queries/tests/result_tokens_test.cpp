// The result-token store: budget, life on the monotonic clock, eviction order.
#include "cli_queries/result_tokens.h"

#include <gtest/gtest.h>

namespace orvane::cli::queries {
namespace {

using namespace std::chrono_literals;

// Builds n distinct keys, all in library 1, with file ids 0 to n - 1.
std::shared_ptr<const SoundKeys> keys(std::size_t n) {
  auto v = std::make_shared<SoundKeys>();
  for (std::size_t i = 0; i < n; ++i) v->push_back({1, static_cast<std::int64_t>(i)});
  return v;
}

// Tests pass times counted from this point instead of sleeping, which lets them hit a limit to the
// nanosecond.
const TokenClock::time_point t0{std::chrono::hours(1000)};

TEST(ResultTokens, CostsAgainstTheBudget) {
  // The program's budget: 16,777,200 sounds fit exactly, one more does not.
  EXPECT_EQ(ResultTokenStore::cost_of(16777200), kTokenBudget);
  EXPECT_GT(ResultTokenStore::cost_of(16777201), kTokenBudget);
  // The figure works out as 16777201 * 16 + 256.
  EXPECT_EQ(ResultTokenStore::cost_of(16777201), 268435472u);
  // The same boundary on a small store.
  ResultTokenStore store(ResultTokenStore::cost_of(10));
  EXPECT_TRUE(store.issue(keys(10), 1, false, {}, t0));
  // Eleven sounds cost more than the whole store may hold, so no eviction could make room. The
  // total checked next shows that the refused call left the first entry in place.
  EXPECT_FALSE(store.issue(keys(11), 1, false, {}, t0));
  EXPECT_EQ(store.total_cost_for_tests(), ResultTokenStore::cost_of(10));
}

// A search that finds nothing is still a result: its token resolves to an empty list, with the
// generation and order flag it was issued with.
TEST(ResultTokens, EmptyResultGetsAToken) {
  ResultTokenStore store;
  auto token = store.issue(keys(0), 7, true, {}, t0);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 32u);
  EXPECT_EQ((*token)[12], '4');  // version 4
  auto hit = store.lookup(*token, t0);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->keys->empty());
  EXPECT_EQ(hit->generation, 7u);
  EXPECT_TRUE(hit->ordered);
}

TEST(ResultTokens, ExpireAfterThirtyMinutes) {
  ResultTokenStore store;
  auto token = *store.issue(keys(3), 1, false, {}, t0);
  EXPECT_TRUE(store.lookup(token, t0 + 1800s - 1ns));
  // A request that began before the token was issued sees age zero.
  EXPECT_TRUE(store.lookup(token, t0 - 5s));
  // At exactly 1800 s the token is already too old. This lookup also removes it, so the same
  // question asked again answers Unknown and the cost falls to zero.
  auto expired = store.lookup(token, t0 + 1800s);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), TokenLookupError::Expired);
  EXPECT_EQ(store.lookup(token, t0 + 1800s).error(), TokenLookupError::Unknown);
  EXPECT_EQ(store.total_cost_for_tests(), 0u);
}

TEST(ResultTokens, EvictOldestFirstWhenFull) {
  ResultTokenStore store(3 * ResultTokenStore::cost_of(2));
  auto a = *store.issue(keys(2), 1, false, {}, t0);
  auto b = *store.issue(keys(2), 1, false, {}, t0 + 1s);
  auto c = *store.issue(keys(2), 1, false, {}, t0 + 2s);
  // Looking a up does not renew it: it is still the first to go, because eviction follows the time
  // of issue.
  auto held = store.lookup(a, t0 + 3s)->keys;
  // The store is full with three lists of two. Four keys cost more than the room a leaves, so b
  // goes as well, and c stays.
  auto d = *store.issue(keys(4), 1, false, {}, t0 + 3s);  // needs two entries' room
  EXPECT_EQ(store.lookup(a, t0 + 3s).error(), TokenLookupError::Unknown);
  EXPECT_EQ(store.lookup(b, t0 + 3s).error(), TokenLookupError::Unknown);
  EXPECT_TRUE(store.lookup(c, t0 + 3s));
  EXPECT_TRUE(store.lookup(d, t0 + 3s));
  // A caller's list outlives the token.
  EXPECT_EQ(held->size(), 2u);
}

TEST(ResultTokens, KeepTheRequestWithTheToken) {
  ResultTokenStore store;
  TokenRequest request;
  request.refs = {"/a.wav"};
  request.flags = token_request_flags({{"q", {"rain"}}, {"summary", {}}, {"refresh", {}}, {"cursor", {"x.1"}},
                                       {"fields", {"id"}}, {"group-by", {"tag"}}});
  auto token = *store.issue(keys(1), 1, false, request, t0);
  auto kept = store.request(token);
  // Of the six flags passed in, q alone is kept with the token.
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->refs, request.refs);
  EXPECT_EQ(kept->flags, (FlagMap{{"q", {"rain"}}}));
  EXPECT_FALSE(store.request("0123"));
}

TEST(ResultTokens, LookupErrorsSayWhy) {
  auto unknown = bad_token_error(TokenLookupError::Unknown, "abc");
  EXPECT_EQ(unknown.code, "badToken");
  EXPECT_EQ(unknown.message, "the result token abc is unknown (the app may have restarted, or it was dropped to save memory)");
  // The 30 minutes in this text must agree with the 1800 s that the expiry test checks.
  EXPECT_EQ(bad_token_error(TokenLookupError::Expired, "abc").message,
            "the result token abc has expired (tokens last 30 minutes)");
}

}  // namespace
}  // namespace orvane::cli::queries
