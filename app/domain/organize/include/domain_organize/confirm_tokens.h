#pragma once
// Deletion confirm tokens: the delete preview issues a token for exactly the
// nodes it showed; a change that deletes must name the same set within 600
// seconds. Checking one token leaves it stored; spending the tokens of one
// call is all-or-nothing, so a refused call keeps every token usable.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain_organize/organize_codes.h"

namespace orvane::domain::organize {

struct TokenTarget {
  std::string uuid;
  std::string kind;
  bool operator==(const TokenTarget&) const = default;
};

// One token of a call and the nodes the call's deletions need it to cover.
struct TokenConfirmation {
  std::string token;
  std::vector<TokenTarget> targets;
};

using TokenClock = std::chrono::steady_clock;

struct ConfirmTokenEntry {
  std::vector<TokenTarget> targets;  // normalised
  TokenClock::time_point issued;
  std::uint64_t seq = 0;  // issue order, for evicting the oldest
};

inline constexpr std::chrono::seconds kConfirmTokenLifetime{600};
// More tokens than this are never held: the oldest issued goes first.
inline constexpr std::size_t kMaxConfirmTokens = 64;

// A fresh token: a random version-4 UUID as its 32 lower-case hex digits, the
// one form every deleting path accepts.
std::string new_confirm_token();

// Sorted by uuid then kind (bytewise), repeats removed.
std::vector<TokenTarget> normalize_token_targets(std::vector<TokenTarget> targets);

// True when `entry` is at most 600 s old at `now` (an issue instant in the
// future counts as no time passed) and covers exactly the set `targets`.
bool confirm_token_matches(const ConfirmTokenEntry& entry, const std::vector<TokenTarget>& targets,
                           TokenClock::time_point now);

class ConfirmTokenStore {
 public:
  using Now = std::function<TokenClock::time_point()>;
  // `now` is the monotonic clock unless a test gives its own.
  explicit ConfirmTokenStore(Now now = [] { return TokenClock::now(); });

  // Stores (or replaces) `token` for `targets`, issued now; then drops
  // tokens older than 600 s and, past 64, the oldest issued.
  void issue(std::string token, std::vector<TokenTarget> targets);
  // The same with a fresh token, which it returns.
  std::string issue_new(std::vector<TokenTarget> targets);
  bool holds(std::string_view token) const;

  // Whether `token` is stored and still covers exactly `targets`; spends nothing.
  bool check(std::string_view token, const std::vector<TokenTarget>& targets) const;

  // Checks every confirmation under one hold of the lock; only when all match
  // are their tokens removed. The first failure is TokenMismatch and removes
  // nothing. Any thread.
  std::optional<OrganizeErrorCode> spend(const std::vector<TokenConfirmation>& confirmations);

  // Forgets every token: a preview shown under other switches confirms nothing.
  void clear();

 private:
  mutable std::mutex mutex_;
  Now now_;
  std::unordered_map<std::string, ConfirmTokenEntry> entries_;
  std::uint64_t next_seq_ = 0;
};

}  // namespace orvane::domain::organize
