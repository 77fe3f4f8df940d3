#pragma once
// Filling the similarity index from the libraries' segment.bin files and
// rewriting a library's file from the embeddings stored in the analysis
// database when it is missing, refused (damaged, other format) or out of date.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_similarity/segment_file.h"
#include "domain_similarity/similarity_state.h"

namespace orvane::domain::similarity {

// Loads every library's segment once per run (building the ones that cannot
// be opened) and swaps the new index in. Idempotent once it succeeded;
// concurrent callers wait for the one loading. A failed library list leaves
// the state "not loaded" for the next caller. Blocks on disk and database.
Result<void, infra::database::DbError> load_similarity_index(infra::database::Db& db,
                                                             SimilarityState& state);

// The library's stored embeddings of files its catalogue still holds,
// quantised, in ascending file id; stored values of the wrong size are skipped
// with a warning.
Result<std::vector<SegmentEntry>, infra::database::DbError> load_library_embeddings(
    infra::database::Db& db, const std::string& library_uuid);

// Hooks for tests: the rename used by a rebuild and the pause between attempts.
struct RebuildHooks {
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<void(int ms)> pause;
};

// Rewrites the library's segment from its stored embeddings and swaps it in;
// with no embeddings left the library leaves the index and its folder goes.
// On failure the index keeps (or gets back) the previous segment.
Result<void, infra::database::DbError> rebuild_library_segment(infra::database::Db& db,
                                                               SimilarityState& state,
                                                               std::int32_t library_id,
                                                               const std::string& library_uuid,
                                                               const RebuildHooks& hooks = {});

// Puts the file at `path` back into the index after a failed swap, or drops
// the library when it cannot be opened. The caller holds the write lock.
void recover_segment_swap(SimilarityIndex& index, std::int32_t library_id,
                          const std::filesystem::path& path, const std::string& context);

// Deletes <root>/<uuid> with everything in it; failures are logged. Refuses
// (logged) a uuid that is not a library uuid, so nothing else is deleted.
void remove_segment_dir(const std::filesystem::path& similarity_root, const std::string& library_uuid);

// Deletes the similarity folder of every library (one attempt; a failure is
// logged and the folder stays). It is made again when a segment is written.
void remove_similarity_root(const std::filesystem::path& similarity_root);

}  // namespace orvane::domain::similarity
