/*
 * Issues short-lived confirm tokens, each bound to a set of targets, and spends them later.
 * Targets are normalized both when a token is issued and when it is presented, so the two lists
 * compare by content, not order. The store's methods share one entry map behind a mutex; check
 * leaves an entry in place, while spend removes it.
 */
#include "domain_organize/confirm_tokens.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace orvane::domain::organize {

// Sorting by uuid, then kind, puts equal targets side by side, which std::unique needs: b, a, a
// becomes a, b.
std::vector<TokenTarget> normalize_token_targets(std::vector<TokenTarget> targets) {
  std::stable_sort(targets.begin(), targets.end(), [](const TokenTarget& a, const TokenTarget& b) {
    return std::tie(a.uuid, a.kind) < std::tie(b.uuid, b.kind);
  });
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

// Expects entry.targets to be normalized already, as issue does. The sets must be equal: a token
// for a and b does not confirm a alone.
bool confirm_token_matches(const ConfirmTokenEntry& entry, const std::vector<TokenTarget>& targets,
                           TokenClock::time_point now) {
  // A clock that went backwards reads as no time passed.
  auto age = now > entry.issued ? now - entry.issued : TokenClock::duration::zero();
  if (age > kConfirmTokenLifetime) return false;
  return normalize_token_targets(targets) == entry.targets;
}

ConfirmTokenStore::ConfirmTokenStore(Now now) : now_(std::move(now)) {}

std::string new_confirm_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what it has.
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::runtime_error(std::string("could not retrieve random bytes for uuid: ") +
                               std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  // Only the top bits are forced: 0xB7 becomes 0x47, so the 13th hex digit is 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return text;
}

void ConfirmTokenStore::issue(std::string token, std::vector<TokenTarget> targets) {
  ConfirmTokenEntry entry{normalize_token_targets(std::move(targets)), now_(), 0};
  std::lock_guard lock(mutex_);
  entry.seq = next_seq_++;
  const auto now = entry.issued;
  entries_.insert_or_assign(std::move(token), std::move(entry));
  // Expired entries go first, so they do not count towards the cap below.
  std::erase_if(entries_, [&](const auto& item) {
    return now > item.second.issued && now - item.second.issued > kConfirmTokenLifetime;
  });
  while (entries_.size() > kMaxConfirmTokens) {
    // The lowest seq is the earliest issue; unlike the timestamp it cannot tie.
    auto oldest =
        std::min_element(entries_.begin(), entries_.end(),
                         [](const auto& a, const auto& b) { return a.second.seq < b.second.seq; });
    entries_.erase(oldest);
  }
}

std::string ConfirmTokenStore::issue_new(std::vector<TokenTarget> targets) {
  std::string token = new_confirm_token();
  issue(token, std::move(targets));
  return token;
}

// Looks at presence only: an expired token still counts until something removes it.
bool ConfirmTokenStore::holds(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return entries_.find(std::string(token)) != entries_.end();
}

bool ConfirmTokenStore::check(std::string_view token,
                              const std::vector<TokenTarget>& targets) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(token));
  return found != entries_.end() && confirm_token_matches(found->second, targets, now_());
}

std::optional<OrganizeErrorCode> ConfirmTokenStore::spend(
    const std::vector<TokenConfirmation>& confirmations) {
  std::lock_guard lock(mutex_);
  auto now = now_();
  // Every confirmation is checked before the first erase, so one mismatch leaves all tokens
  // unspent.
  for (const auto& confirmation : confirmations) {
    auto found = entries_.find(confirmation.token);
    if (found == entries_.end() ||
        !confirm_token_matches(found->second, confirmation.targets, now)) {
      return OrganizeErrorCode::TokenMismatch;
    }
  }
  for (const auto& confirmation : confirmations) entries_.erase(confirmation.token);
  return std::nullopt;
}

void ConfirmTokenStore::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace orvane::domain::organize
