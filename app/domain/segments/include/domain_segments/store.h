#pragma once
// segments.db: the cache of computed segments, one row per sound, each row
// carrying the validity fields it was computed under. Everything in it can be
// recomputed: a damaged file is recreated, another schema version emptied,
// and when the file cannot be used the cache lives in memory for the run.
// The connection is used only under the store lock; the byte total has a
// lock of its own, always taken inside the store lock.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "domain_segments/types.h"

namespace orvane::domain::segments {

inline constexpr const char* kSegmentsExtractor = "clap-htsat-unfused-int8-segments";
inline constexpr std::int64_t kSegmentsExtractorVersion = 5;
inline constexpr std::int64_t kSegmentsSchemaVersion = 2;
inline constexpr std::uint64_t kSegmentsMaxBytes = 1073741824;  // 1 GiB

struct SegmentStore {
  std::mutex mutex;  // the connection
  infra::database::Connection conn;
  bool in_memory = false;
  std::mutex total_mutex;                    // inside `mutex`
  std::optional<std::uint64_t> total_bytes;  // sum of value lengths; absent: recount
  std::uint64_t max_bytes = kSegmentsMaxBytes;
};

// Why a check failed; `in_use` when another connection holds the file locked
// (SQLITE_BUSY, SQLITE_LOCKED), the one case that leaves the file alone.
struct SegmentsDbError {
  std::string text;
  bool in_use = false;
};

// Never fails: the checked file, the file recreated after any failure but a
// lock another connection holds, or memory.
// No path: memory from the start. Blocks on file I/O (busy timeout 5 s).
std::unique_ptr<SegmentStore> open_segments_db(const std::optional<std::filesystem::path>& path);
Result<infra::database::Connection, SegmentsDbError> check_segments_db(
    const std::filesystem::path& path);
infra::database::Connection open_memory_segments_db();
Result<void, infra::database::SqliteError> reset_segments_schema(infra::database::Connection& conn);
Result<std::int64_t, infra::database::SqliteError> read_segments_user_version(
    infra::database::Connection& conn);

// The stored value while it is still valid for `info`, bumped to most
// recently used; nothing whenever the caller must compute. Takes the store lock.
std::optional<SegmentEmbeddings> segments_store_get(SegmentStore& store,
                                                    const SegmentFileInfo& info);

// Writes the value as the most recently used row and evicts the least
// recently used others while the total is above max_bytes. Must be called
// with the store lock held. Errors: the database error's text.
Result<void, std::string> segments_store_put_locked(SegmentStore& store,
                                                    const SegmentFileInfo& info,
                                                    const SegmentEmbeddings& value,
                                                    std::int64_t now_secs);

// What a purge deletes.
struct SegmentPurgeTarget {
  enum class Kind { Library, AllLibraries, ScratchItems, ScratchAll } kind = Kind::AllLibraries;
  std::string library_uuid;                // Library
  std::vector<std::uint32_t> scratch_ids;  // ScratchItems
};
// "Library(\"…\")", "AllLibraries", "ScratchItems([1, 2])", "ScratchAll".
std::string debug_text(const SegmentPurgeTarget& target);

// The rows of the target, each statement on its own; the rows deleted.
Result<std::int64_t, infra::database::SqliteError> delete_segment_rows(
    infra::database::Connection& conn, const SegmentPurgeTarget& target);

}  // namespace orvane::domain::segments
