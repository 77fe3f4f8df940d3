// The root resolver table behind its reader/writer lock.
#include "database/root_resolver.h"

#include <exception>
#include <mutex>

#include "database/db.h"

namespace orvane::infra::database {

namespace {
// Looks up the current root for a uuid in an optional map guarded by a shared mutex. Writers hold
// the lock exclusively, check the poison flag, then open a WriteScope, so a change cut short by an
// exception stops later callers that take the lock. Until install runs, set_root and remove_root
// change nothing and resolve returns the stored root.
constexpr std::string_view kPoisoned = "root resolver lock poisoned";

// Marks the table poisoned when an exception leaves a writer's scope.
class WriteScope {
 public:
  explicit WriteScope(bool& poisoned) : poisoned_(poisoned), at_entry_(std::uncaught_exceptions()) {}
  ~WriteScope() {
    // Compared with the count at entry: a writer called during another unwinding enters and leaves
    // at 1, so it poisons nothing.
    if (std::uncaught_exceptions() > at_entry_) poisoned_ = true;
  }

 private:
  bool& poisoned_;
  int at_entry_;
};
}  // namespace

void RootResolverTable::check_poison() const {
  if (poisoned_) stop_on_poisoned_lock(kPoisoned);
}

void RootResolverTable::install() {
  std::unique_lock lock(mutex_);
  check_poison();
  // Declared after the lock, so the flag is written before the mutex is released.
  WriteScope scope(poisoned_);
  if (!map_) map_.emplace();
}

void RootResolverTable::set_root(std::string_view uuid, std::string_view root) {
  std::unique_lock lock(mutex_);
  check_poison();
  WriteScope scope(poisoned_);
  if (map_) (*map_)[std::string(uuid)] = std::string(root);
}

void RootResolverTable::remove_root(std::string_view uuid) {
  std::unique_lock lock(mutex_);
  check_poison();
  WriteScope scope(poisoned_);
  if (map_) map_->erase(std::string(uuid));
}

std::optional<std::string> RootResolverTable::resolve(std::string_view uuid,
                                                      std::string_view stored_root) const {
  if (stored_root.empty()) return std::string();
  std::shared_lock lock(mutex_);
  check_poison();
  if (!map_) return std::string(stored_root);
  auto it = map_->find(std::string(uuid));
  // A uuid missing from an installed map gives nullopt, not stored_root.
  if (it == map_->end()) return std::nullopt;
  return it->second;
}

bool RootResolverTable::has_map() const {
  std::shared_lock lock(mutex_);
  check_poison();
  return map_.has_value();
}

}  // namespace orvane::infra::database
