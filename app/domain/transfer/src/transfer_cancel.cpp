/*
 * Hands each job its own cancel token and cancels all listed tokens together, with one mutex
 * guarding the token list and the pressed flag.
 */
#include "domain_transfer/transfer_cancel.h"

#include <algorithm>

namespace orvane::domain::transfer {

LibraryIoJobs::Job LibraryIoJobs::begin() {
  auto token = std::make_shared<CancelToken>();
  std::lock_guard lock(mutex_);
  // A press that came before this job began still cancels it, until reset() clears the flag.
  if (cancel_pressed_) token->cancel();
  tokens_.push_back(token);
  return Job(this, std::move(token));
}

void LibraryIoJobs::cancel() {
  std::lock_guard lock(mutex_);
  cancel_pressed_ = true;
  for (auto& t : tokens_) t->cancel();
}

void LibraryIoJobs::reset() {
  std::lock_guard lock(mutex_);
  cancel_pressed_ = false;
}

std::size_t LibraryIoJobs::running() const {
  std::lock_guard lock(mutex_);
  return tokens_.size();
}

void LibraryIoJobs::finish(const std::shared_ptr<CancelToken>& token) {
  std::lock_guard lock(mutex_);
  tokens_.erase(std::remove(tokens_.begin(), tokens_.end(), token), tokens_.end());
}

}  // namespace orvane::domain::transfer
