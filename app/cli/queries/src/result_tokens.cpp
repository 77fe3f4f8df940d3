// The result-token store.
#include "cli_queries/result_tokens.h"

#include <sys/random.h>

#include <array>
#include <random>

namespace orvane::cli::queries {

ResultTokenStore::ResultTokenStore(std::uint64_t budget, TokenClock::duration life) : budget_(budget), life_(life) {}

bool ResultTokenStore::expired(const Entry& e, TokenClock::time_point now) const {
  // A token issued by a request that began later than this one has age zero.
  return now > e.issued_at && now - e.issued_at >= life_;
}

// Takes the entry's cost off total_cost_, which keeps the total equal to the sum of the entries
// held. The queue is not touched, so the caller pops the token itself and must already hold
// mutex_.
void ResultTokenStore::remove(const std::string& token) {
  auto it = entries_.find(token);
  if (it == entries_.end()) return;
  total_cost_ -= it->second.cost;
  entries_.erase(it);
}

// The queue is in issue order, so the walk stops at the first live token. This does not lock:
// issue and lookup take mutex_ before calling.
void ResultTokenStore::purge_expired(TokenClock::time_point now) {
  while (!queue_.empty()) {
    auto it = entries_.find(queue_.front());
    if (it != entries_.end() && !expired(it->second, now)) return;
    // front() is passed by reference, so the pop has to come after the removal.
    remove(queue_.front());
    queue_.pop_front();
  }
}

std::optional<std::string> ResultTokenStore::issue(std::shared_ptr<const SoundKeys> keys, std::uint64_t generation,
                                                   bool ordered, TokenRequest request, TokenClock::time_point now) {
  const std::uint64_t cost = cost_of(keys ? keys->size() : 0);
  // Refused before the lock and the eviction loop, so an oversized result never pushes smaller
  // tokens out.
  if (cost > budget_) return std::nullopt;
  std::string token = new_token_text();
  std::lock_guard lock(mutex_);
  purge_expired(now);
  // With a budget of 100, a total of 90 and a new cost of 30, the oldest tokens go until the total
  // is 70 or less.
  while (total_cost_ + cost > budget_ && !queue_.empty()) {
    remove(queue_.front());
    queue_.pop_front();
  }
  Entry entry;
  entry.cost = cost;
  // A null list is stored as an empty one, so a hit's keys can be dereferenced without a check.
  entry.hit = TokenHit{keys ? std::move(keys) : std::make_shared<const SoundKeys>(), generation, ordered};
  entry.request = std::move(request);
  entry.issued_at = now;
  entries_.emplace(token, std::move(entry));
  queue_.push_back(token);
  total_cost_ += cost;
  return token;
}

Result<TokenHit, TokenLookupError> ResultTokenStore::lookup(const std::string& token, TokenClock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return unexpected(TokenLookupError::Unknown);
  if (expired(it->second, now)) {
    purge_expired(now);
    return unexpected(TokenLookupError::Expired);
  }
  // The copy shares ownership of the key list, so the caller's keys outlive the token's eviction.
  return it->second.hit;
}

// Age is not tested here; lookup is what refuses an expired token.
std::optional<TokenRequest> ResultTokenStore::request(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  return it->second.request;
}

std::uint64_t ResultTokenStore::total_cost_for_tests() const {
  std::lock_guard lock(mutex_);
  return total_cost_;
}

ResultTokenStore& result_token_store() {
  static ResultTokenStore store;
  return store;
}

FlagMap token_request_flags(const FlagMap& flags) {
  FlagMap out = flags;
  for (const char* key : {"summary", "refresh", "cursor", "fields", "group-by"}) out.erase(key);
  return out;
}

CmdError bad_token_error(TokenLookupError error, const std::string& token) {
  const char* why = error == TokenLookupError::Expired
                        ? "has expired (tokens last 30 minutes)"
                        : "is unknown (the app may have restarted, or it was dropped to save memory)";
  return CmdError::make("badToken", "the result token " + token + " " + why)
      .with_hint("run the search sounds command again to get a new token");
}

std::string new_token_text() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n <= 0) {
      // The kernel's source is always there on the systems we run on; a
      // failure here still yields a token that is hard to guess.
      std::random_device device;
      for (auto& b : bytes) b = static_cast<unsigned char>(device());
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // Fixes the version and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF in
  // byte 8 becomes 0xBF. The text has 32 hex digits and no dot, which lets parse_cursor split a
  // cursor at its first dot.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

}  // namespace orvane::cli::queries
