#pragma once
// The one store of result tokens of the running program: each token stands
// for the matched sounds of one search, with the request that made it, for 30
// minutes, within a memory budget. Ages are measured on the monotonic clock,
// so a change of the system time neither expires nor revives a token.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"

namespace orvane::cli::queries {

// One sound: a library's numeric id and the file id, or library 0 and a scratch item's id.
struct SoundKey {
  std::int32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const SoundKey&) const = default;
  auto operator<=>(const SoundKey&) const = default;
};
using SoundKeys = std::vector<SoundKey>;
struct SoundKeyHash {
  std::size_t operator()(const SoundKey& k) const {
    return std::hash<std::int64_t>()(k.file_id) * 1000003u ^ std::hash<std::int32_t>()(k.library_id);
  }
};

struct PathMatch {
  std::string input;   // the path text given
  bool exact = true;   // false: found by name, size and modified time
};

// What a token keeps of the request that made it.
struct TokenRequest {
  std::vector<std::string> refs;
  std::vector<std::string> unmatched;
  std::map<SoundKey, PathMatch> path_matches;
  FlagMap flags;
};

struct TokenHit {
  std::shared_ptr<const SoundKeys> keys;  // shared, never copied
  std::uint64_t generation = 0;
  bool ordered = false;
};

enum class TokenLookupError { Unknown, Expired };

using TokenClock = std::chrono::steady_clock;

inline constexpr std::uint64_t kTokenBudget = 268435456;  // bytes
inline constexpr std::chrono::seconds kTokenLife{1800};

class ResultTokenStore {
 public:
  explicit ResultTokenStore(std::uint64_t budget = kTokenBudget, TokenClock::duration life = kTokenLife);

  // 16 bytes a sound plus 256 an entry.
  static std::uint64_t cost_of(std::size_t keys) { return 16 * static_cast<std::uint64_t>(keys) + 256; }
  std::uint64_t budget() const { return budget_; }

  // Keeps the keys and the request; evicts expired tokens, then the oldest
  // ones while the new entry does not fit. None when the keys alone cost more
  // than the budget. `now` is when the issuing request began. Any thread.
  std::optional<std::string> issue(std::shared_ptr<const SoundKeys> keys, std::uint64_t generation, bool ordered,
                                   TokenRequest request, TokenClock::time_point now);
  Result<TokenHit, TokenLookupError> lookup(const std::string& token, TokenClock::time_point now);
  // The request kept with a live token (a copy).
  std::optional<TokenRequest> request(const std::string& token) const;
  // Tests watch the budget charged and given back with it.
  std::uint64_t total_cost_for_tests() const;

 private:
  struct Entry {
    std::uint64_t cost = 0;
    TokenHit hit;
    TokenRequest request;
    TokenClock::time_point issued_at;
  };
  bool expired(const Entry& e, TokenClock::time_point now) const;
  void purge_expired(TokenClock::time_point now);  // mutex held
  void remove(const std::string& token);            // mutex held

  const std::uint64_t budget_;
  const TokenClock::duration life_;
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t total_cost_ = 0;
};

// The program's store, made on first use.
ResultTokenStore& result_token_store();

// A copy of the flags without summary, refresh, cursor, fields and group-by.
FlagMap token_request_flags(const FlagMap& flags);
// badToken: "the result token {} has expired ..." or "... is unknown ...".
CmdError bad_token_error(TokenLookupError error, const std::string& token);
// 32 lower-case hexadecimal digits of a random version-4 UUID.
std::string new_token_text();

}  // namespace orvane::cli::queries
