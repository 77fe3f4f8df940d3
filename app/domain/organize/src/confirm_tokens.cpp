#include "domain_organize/confirm_tokens.h"

#include <algorithm>
#include <tuple>

namespace orvane::domain::organize {

std::vector<TokenTarget> normalize_token_targets(std::vector<TokenTarget> targets) {
  std::stable_sort(targets.begin(), targets.end(), [](const TokenTarget& a, const TokenTarget& b) {
    return std::tie(a.uuid, a.kind) < std::tie(b.uuid, b.kind);
  });
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

bool confirm_token_matches(const ConfirmTokenEntry& entry, const std::vector<TokenTarget>& targets,
                           TokenClock::time_point now) {
  // A clock that went backwards reads as no time passed.
  auto age = now > entry.issued ? now - entry.issued : TokenClock::duration::zero();
  if (age > kConfirmTokenLifetime) return false;
  return normalize_token_targets(targets) == entry.targets;
}

ConfirmTokenStore::ConfirmTokenStore(Now now) : now_(std::move(now)) {}

void ConfirmTokenStore::issue(std::string token, std::vector<TokenTarget> targets) {
  ConfirmTokenEntry entry{normalize_token_targets(std::move(targets)), now_()};
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::move(token), std::move(entry));
}

bool ConfirmTokenStore::holds(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return entries_.find(std::string(token)) != entries_.end();
}

bool ConfirmTokenStore::check(std::string_view token, const std::vector<TokenTarget>& targets) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(token));
  return found != entries_.end() && confirm_token_matches(found->second, targets, now_());
}

std::optional<OrganizeErrorCode> ConfirmTokenStore::spend(const std::vector<TokenConfirmation>& confirmations) {
  std::lock_guard lock(mutex_);
  auto now = now_();
  for (const auto& confirmation : confirmations) {
    auto found = entries_.find(confirmation.token);
    if (found == entries_.end() || !confirm_token_matches(found->second, confirmation.targets, now)) {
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
