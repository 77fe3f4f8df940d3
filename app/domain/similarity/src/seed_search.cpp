/*
 * Finds the items most like a given one. The seed's embedding is taken from the in-memory index
 * first and from the database second; when neither has it, the code works out why and returns a
 * reason the user can act on. Library id 0 means the scratch area, reached through ScratchSeeds.
 * Where the analysis may still deliver the embedding, it is woken if it is waiting for a model. A
 * found embedding is then searched under the shared index lock.
 */
#include "domain_similarity/seed_search.h"

#include <cstring>
#include <limits>
#include <mutex>

#include "audio_core/decoder_library.h"
#include "base/result.h"
#include "database/full_scan.h"
#include "domain_similarity/index_loader.h"
#include "domain_similarity/lamp_counts.h"

namespace orvane::domain::similarity {
namespace dbs = infra::database;
namespace {

constexpr std::size_t kEmbeddingBytes = kEmbeddingDim * 4;

// Copies a fixed number of bytes, so the blob must hold kEmbeddingBytes; both callers check the
// size first.
Embedding floats_of(const std::vector<std::byte>& blob) {
  Embedding out{};
  std::memcpy(out.data(), blob.data(), kEmbeddingBytes);
  return out;
}

// The library's uuid; none when no library has that id.
Result<std::optional<std::string>, dbs::DbError> library_uuid_of(dbs::Db& db, std::uint32_t library_id) {
  return dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{library_id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
    return std::optional<std::string>(std::move(uuid));
  });
}

Result<std::optional<Embedding>, dbs::DbError> stored_embedding(dbs::Db& db, const std::string& uuid,
                                                                std::int64_t file_id) {
  return dbs::db::with_analysis(db, [&](dbs::Connection& c) -> Result<std::optional<Embedding>, dbs::DbError> {
    // Name and version must both match, because vectors made by another extractor cannot be
    // compared with those in the index.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT value FROM audio_features WHERE library_uuid = ?1 AND file_id = ?2 AND "
        "extractor_name = ?3 AND extractor_version = ?4"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY(stmt.bind(2, file_id));
    ORVANE_TRY(stmt.bind(3, dbs::kClapExtractorName));
    ORVANE_TRY(stmt.bind(4, dbs::kClapExtractorVersion));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<Embedding>();
    ORVANE_TRY_ASSIGN(auto blob, stmt.get_blob(0));
    // A blob of the wrong size is treated as absent, so the caller goes on to find the reason and
    // does not search with a broken vector.
    if (blob.size() != kEmbeddingBytes) return std::optional<Embedding>();
    return std::optional<Embedding>(floats_of(blob));
  });
}

// A seed without its embedding: it waits, unless its library's (0: Scratch)
// analysis is known to have been refused by the database, as its lamp says.
std::string not_ready(std::uint32_t library_id) {
  // An empty text still counts as a refusal: the ledger gives one when the store's words are
  // unknown, and nothing at all when there was no refusal.
  if (auto words = process_lamp_book().ledger().unstored_error(library_id)) return seed_unstored_failure(*words);
  return std::string(kSeedNotReady);
}

std::optional<Embedding> indexed(SimilarityState& state, std::int32_t library_id, std::int64_t file_id) {
  // The embedding is returned by value, so it stays valid after the lock is gone.
  std::shared_lock lock(state.index_lock());
  return state.index().indexed_embedding(library_id, file_id);
}

// Looks in the index, then in the store, then for the reason: item gone, analysis failed, or not
// ready yet. Without a ScratchSeeds only the index can answer, and a miss there is reported as a
// missing seed.
Result<Embedding, std::string> scratch_seed(SimilarityState& state, ScratchSeeds* scratch, std::int64_t item_id) {
  if (auto hit = indexed(state, 0, item_id)) return *hit;
  if (scratch == nullptr) return unexpected(std::string(kSeedMissing));
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // The accepted ids are 0 to 4294967295, so the cast below loses nothing.
  if (item_id >= 0 && item_id < std::int64_t{kMax} + 1) {
    auto stored = scratch->stored_embedding(static_cast<std::uint32_t>(item_id));
    if (!stored) return unexpected(std::move(stored).error());
    if (*stored && (*stored)->size() == kEmbeddingBytes) return floats_of(**stored);
  }
  const auto asked = (item_id >= 0 && item_id <= std::int64_t{kMax}) ? static_cast<std::uint32_t>(item_id) : kMax;
  auto exists = scratch->item_exists(asked);
  if (!exists) return unexpected(std::move(exists).error());
  if (!*exists) return unexpected(std::string(kSeedMissing));
  auto failure = scratch->analysis_failure(asked);
  if (!failure) return unexpected(std::move(failure).error());
  // A recorded failure is final for this call and returns before the wake, since waiting would not
  // bring the embedding.
  if (*failure) return unexpected(std::string(**failure));
  // The scratch analysis may be waiting for a model put in place since its last cycle.
  state.scratch_analysis().wake_if_waiting();
  return unexpected(not_ready(0));
}

}  // namespace

// Joins the fixed words and the store's own with a colon and a space; seed_unstored_words takes
// them apart again, so the two must change together.
std::string seed_unstored_failure(std::string_view store_error) {
  return std::string(kSeedUnstored) + ": " + std::string(store_error);
}

std::optional<std::string> seed_unstored_words(std::string_view failure) {
  const std::string prefix = std::string(kSeedUnstored) + ": ";
  // substr stops at the end of the text, so a failure shorter than the prefix just compares
  // unequal.
  if (failure.substr(0, prefix.size()) != prefix) return std::nullopt;
  return std::string(failure.substr(prefix.size()));
}

// Returns the embedding or the reason there is none. The order matters: cheap look-ups come first,
// then the causes that waiting cannot cure, and only what is left wakes the analysis and is called
// not ready.
Result<Embedding, std::string> seed_embedding(dbs::Db& db, SimilarityState& state, ScratchSeeds* scratch,
                                              std::uint32_t library_id, std::int64_t file_id) {
  if (library_id == 0) return scratch_seed(state, scratch, file_id);
  auto uuid = library_uuid_of(db, library_id);
  if (!uuid) return unexpected(uuid.error().display());
  // The index uses signed 32-bit library ids, so anything above 2147483647 is turned away before
  // the cast below.
  if (!*uuid || library_id > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return unexpected(std::string(kSeedMissing));
  }
  if (auto hit = indexed(state, static_cast<std::int32_t>(library_id), file_id)) return *hit;
  auto stored = stored_embedding(db, **uuid, file_id);
  if (!stored) return unexpected(stored.error().display());
  if (*stored) return **stored;
  // The row's format (empty when it has none), size and mtime; none when the row is gone.
  struct Row {
    std::string format;
    std::pair<std::int64_t, std::int64_t> size_mtime;
  };
  auto found = dbs::db::with_library(db, **uuid, [&](dbs::Connection& c) -> Result<std::optional<Row>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT COALESCE(format_type, ''), size_bytes, modified_at FROM lib.files WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, file_id));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<Row>();
    ORVANE_TRY_ASSIGN(auto text, stmt.get_text(0));
    ORVANE_TRY_ASSIGN(auto size, stmt.get_i64(1));
    ORVANE_TRY_ASSIGN(auto mtime, stmt.get_i64(2));
    return std::optional<Row>(Row{std::move(text), {size, mtime}});
  });
  if (!found) {
    // A missing library is told to the user as a missing seed; other database errors keep their
    // own text.
    if (found.error().library_missing()) return unexpected(std::string(kSeedMissing));
    return unexpected(found.error().display());
  }
  if (!*found) return unexpected(std::string(kSeedMissing));
  // Without the decoder library the analysis cannot decode a compressed seed:
  // waiting would never end.
  if (audio_core::needs_decoder_library((*found)->format) && audio_core::decoder_library_found_missing())
    return unexpected(std::string(kSeedDecoderMissing));
  // Nor for a file the analysis could not read, as long as it is unchanged.
  if (state.analysis_failed(**uuid, file_id, (*found)->size_mtime)) return unexpected(std::string(kSeedAnalysisFailed));
  // The analysis may be waiting for a model put in place since its last cycle.
  state.library_analysis().wake_if_waiting();
  // Reached only for a file that still exists and has no known obstacle, so the answer is to wait,
  // or the store's refusal if the ledger has one.
  return unexpected(not_ready(library_id));
}

Result<std::vector<SimilarHit>, std::string> find_similar_by_seed(dbs::Db& db, SimilarityState& state,
                                                                  ScratchSeeds* scratch, std::uint32_t library_id,
                                                                  std::int64_t file_id,
                                                                  std::optional<std::uint32_t> limit,
                                                                  const KeySet* scope) {
  // Comes first because both the seed look-up and the search read the index.
  if (auto loaded = load_similarity_index(db, state); !loaded) return unexpected(loaded.error().display());
  auto seed = seed_embedding(db, state, scratch, library_id, file_id);
  if (!seed) return unexpected(std::move(seed).error());
  // A given limit is capped at kMaxSimilarLimit; a limit of 0 stays 0 and does not turn into the
  // default.
  const std::size_t effective =
      limit ? std::min<std::size_t>(*limit, kMaxSimilarLimit) : kDefaultSimilarLimit;
  // A seed id beyond the index's range matches no row; nothing to exclude.
  const IndexKey seed_key =
      library_id <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
          ? IndexKey{static_cast<std::int32_t>(library_id), file_id}
          : kNoSeed;
  // Taken only now, since seed_embedding locks the same mutex itself and a thread must not lock it
  // twice. It is held for the whole search, so the index cannot change under it.
  std::shared_lock lock(state.index_lock());
  return similarity_search(state.index(), *seed, effective, kSimilarThreshold, seed_key, scope);
}

}  // namespace orvane::domain::similarity
