#pragma once
// Removing libraries from the program: one library, or every library at once.
// The audio files on disk are never touched. The search index and the
// libraries' folders under `libs` follow through the library mutation worker
// (one library) or a rebuild (all).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::search_index {
class SearchIndexState;
}
namespace orvane::infra::scan {
class ScanCoordinator;
class PendingDeletions;
class PendingDirRemovals;
class RootPresence;
}  // namespace orvane::infra::scan

namespace orvane::domain::library {

class ScanQueue;
class ScanIndexPort;

// What a removal works with; optional members may be null (their step is skipped).
struct RemovalContext {
  infra::database::Db* db = nullptr;
  infra::scan::ScanCoordinator* coordinator = nullptr;
  infra::scan::PendingDeletions* pending_deletions = nullptr;
  infra::scan::PendingDirRemovals* dir_removals = nullptr;
  infra::scan::RootPresence* presence = nullptr;
  ScanQueue* queue = nullptr;
  ScanIndexPort* index = nullptr;
  // Its rebuild lock keeps index rebuilds out while a clear empties the catalogue.
  search_index::SearchIndexState* index_state = nullptr;
  std::function<void()> kick_mutation_worker;
  // Starts the background shrink of analysis.db once embeddings were deleted;
  // nobody waits for it.
  std::function<void()> shrink_analysis;
  // Takes a deleted library (id, uuid) out of the similarity index and deletes
  // its segment folder.
  std::function<void(std::uint32_t, const std::string&)> forget_similarity;
  // The same for every library a clear removed.
  std::function<void(const std::vector<std::pair<std::uint32_t, std::string>>&)>
      forget_all_similarity;
  // "data-changed" with the given domains.
  std::function<void(const std::vector<std::string>&)> data_changed;
};

// The five domains a removal changes, in the order they are announced.
const std::vector<std::string>& all_data_domains();

inline constexpr const char* kLibraryBusyText =
    "このライブラリはスキャンまたはエクスポート実行中です。完了を待ってください。";
inline constexpr const char* kClearBusyText = "スキャン実行中はクリアできません。完了を待ってください。";

// Deletes one library's rows (and what cascades from them) and its
// embeddings, then leaves its index entries and folder to the mutation
// worker. The caller holds the write gate's shared side. Errors: the busy
// text, "library id {} not found", database error texts; nothing changed.
Result<void, std::string> delete_library(const RemovalContext& context, std::uint32_t library_id);

// Empties the catalogue of libraries (tags, collections without their items
// and settings stay), resets `libs`, and rebuilds the index empty. Waiting
// scans get "cancelled". The caller holds the write gate's shared side.
// Errors: the busy text, "internal lock poisoned: {}" (nothing but the waiting
// scans changed), database error texts, "mkdir libs/: {}", the
// rebuild's text (the catalogue is cleared all the same: the old libraries are
// hidden from searches until the mutation worker has rebuilt, and the windows
// are told).
Result<void, std::string> clear_database(const RemovalContext& context);

}  // namespace orvane::domain::library
