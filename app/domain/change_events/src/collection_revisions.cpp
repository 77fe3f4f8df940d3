// The log of the collection tree's recent revisions.
#include "domain_change_events/collection_revisions.h"

namespace orvane::domain::change_events {

namespace db = infra::database;

// Keeps a numbered log of changes to the collection tree, so that a caller holding an older
// revision can learn what was touched since. record numbers an entry and drops the oldest past
// kKept; since merges the newer ones or leaves changed empty when it cannot name them. All access
// goes through the one mutex.
std::uint64_t CollectionRevisions::record(std::optional<db::CollectionTouches> named) {
  std::lock_guard lock(mutex_);
  ++revision_;
  recent_.emplace_back(revision_, std::move(named));
  if (recent_.size() > kKept) recent_.pop_front();
  return revision_;
}

CollectionRevisions::Since CollectionRevisions::since(std::uint64_t revision) const {
  std::lock_guard lock(mutex_);
  Since out{revision_, std::nullopt};
  // A revision of another run, or older than what is kept.
  if (revision > revision_ || revision_ - revision > recent_.size()) return out;
  db::CollectionTouches all;
  for (const auto& [at, named] : recent_) {
    if (at <= revision) continue;
    // One entry without names leaves the whole span unnamed, so changed stays empty while the
    // current revision is still returned.
    if (!named) return out;
    all.folders.insert(named->folders.begin(), named->folders.end());
    all.collections.insert(named->collections.begin(), named->collections.end());
    if (all.size() > db::kMaxNamedTouches) return out;
  }
  out.changed = std::move(all);
  return out;
}

std::uint64_t CollectionRevisions::revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

}  // namespace orvane::domain::change_events
