#pragma once
// Telling every window that catalogue data changed: the data epoch that cached
// collection contents are checked against, "data-changed" with the changed
// domains, and "rating-changed" in bounded chunks. None of these fails its
// caller: the change is already stored, so a failed send is only logged.
// Any thread; the caller must hold no database connection lock, because the
// operation-index patch behind "data-changed" takes connection locks.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_handle.h"

namespace orvane::domain::change_events {

enum class DataDomain : std::uint8_t { Libraries = 0, Tags = 1, Collections = 2, Check = 3, History = 4 };

// "libraries", "tags", "collections", "check", "history".
std::string_view data_domain_name(DataDomain domain);

// All five domains, in code order: what deleting a library or clearing the
// catalogue announces.
std::vector<DataDomain> all_data_domains();

// The domains of these names, in their order; a name of none is left out.
// For the subsystems below the domain layer, which name what they changed.
std::vector<DataDomain> data_domains_named(const std::vector<std::string>& names);

// A counter that only ever grows by one per change; the version of the
// catalogue data as cached collection unions see it. Managed from set-up.
class DataEpoch {
 public:
  std::uint64_t value() const { return value_.load(); }
  void bump() { value_.fetch_add(1); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// (library id, file id).
using SoundKey = std::pair<std::uint32_t, std::int64_t>;

// Keys per "rating-changed" event, so no payload grows without bound.
inline constexpr std::size_t kRatingEventChunk = 20000;

// Advances the epoch by one (a warning when no epoch is managed).
void bump_data_epoch(const shell::AppHandle& app);

// Epoch, then "data-changed" {"domains": [...]} with the names in the caller's
// order and repetitions (and, with collections, "collectionRevision": the
// revision this change gives the tree, recorded with the nodes this thread's
// touch scope saw written), then the operation-index patch. `domains` not empty.
void broadcast_data_changed(const shell::AppHandle& app, const std::vector<DataDomain>& domains);

// Epoch (also for no keys), then one "rating-changed" per chunk of at most
// 20000 keys, in order: {"keys": [{"libraryId","fileId"}...], "rating", "indexGeneration"}.
void broadcast_rating_changed(const shell::AppHandle& app, const std::vector<SoundKey>& keys,
                              std::uint8_t rating, std::uint64_t index_generation);

// What a journalled command-line or assistant change touched.
struct MutationEffects {
  std::map<std::uint8_t, std::vector<SoundKey>> ratings;  // ascending rating
  std::uint64_t index_generation = 0;
  bool tags_changed = false;
  bool collections_changed = false;
  bool libraries_changed = false;
};

// One "data-changed" for the flags set (tags, collections, libraries), then
// the rating events lowest rating first.
void broadcast_mutation_effects(const shell::AppHandle& app, const MutationEffects& effects);

}  // namespace orvane::domain::change_events
