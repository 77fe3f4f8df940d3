// The lists of files that still need metadata, a waveform or an embedding.
#include <fmt/format.h>

#include "base/result.h"
#include "database/full_scan.h"
#include "database/paths.h"

namespace orvane::infra::database {

namespace {

// One row of a work-list query. stale keeps its false default unless the query supplies a third
// column.
struct PathRow {
  std::int64_t id;
  std::string relative_path;
  bool stale;
};

// Runs a work-list query; `three_columns` reads a staleness flag as column 2.
Result<std::vector<PathRow>, DbError> read_rows(Connection& c, std::string_view sql,
                                                std::string_view uuid, std::int64_t gen,
                                                bool three_columns) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  // The queries used with generation 0 have no placeholders, the others take the uuid as ?1 and
  // the generation as ?2. Callers choose the SQL with the same zero test on the same value, so the
  // choice there and the binding here must change together.
  if (gen == 0) {
    ORVANE_TRY(stmt.expect_parameters(0));
  } else {
    ORVANE_TRY(stmt.bind(1, uuid));
    ORVANE_TRY(stmt.bind(2, gen));
  }
  std::vector<PathRow> rows;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    PathRow row{0, {}, false};
    ORVANE_TRY_ASSIGN(row.id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(row.relative_path, stmt.get_text(1));
    // Only the embedding query selects a third column; for the two-column queries there is no
    // column 2 to read.
    if (three_columns) {
      ORVANE_TRY_ASSIGN(row.stale, stmt.get_bool(2));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// Without full mode a file is listed only while analyzed_at is NULL. In full mode it is also
// listed when its meta_gen is below the library's full_gen: with full_gen 3, a file at 2 is listed
// and one at 3 is not. A file without a file_scan_gens row counts as 0, so it is listed too.
Result<std::vector<UnanalyzedFile>, LibraryError> list_unanalyzed_files(Db& db,
                                                                        std::string_view uuid,
                                                                        bool full_mode) {
  std::int64_t gen = 0;
  // gen stays 0 outside full mode, and a full_gen of 0 gives the same value, so both cases take
  // the plain query below.
  if (full_mode) {
    ORVANE_TRY_ASSIGN(auto state, load_full_scan_state(db, uuid));
    gen = state.full_gen;
  }
  auto rows = db::with_library(db, uuid, [&](Connection& c) {
    return read_rows(
        c,
        gen == 0 ? "SELECT id, relative_path FROM lib.files WHERE analyzed_at IS NULL ORDER BY id"
                 : "SELECT f.id, f.relative_path FROM lib.files f LEFT JOIN main.file_scan_gens g "
                   "ON g.library_uuid = ?1 AND g.file_id = f.id WHERE f.analyzed_at IS NULL OR "
                   "COALESCE(g.meta_gen, 0) < ?2 ORDER BY f.id",
        uuid, gen, false);
  });
  if (!rows) return unexpected(LibraryError(std::move(rows).error()));
  std::vector<UnanalyzedFile> out;
  out.reserve(rows->size());
  for (auto& r : *rows) out.push_back({r.id, std::move(r.relative_path)});
  return out;
}

// Builds one map keyed by file id in two passes, embeddings first and waveforms second. A file
// that needs both ends up as a single item with both flags set; a file that needs neither is left
// out.
Result<std::map<std::int64_t, AnalysisWorkItem>, DbError> collect_analysis_work(
    Db& db, std::string_view uuid, const std::string& root) {
  // Collects the files whose features come from the current extractor name and version. Rows
  // written under another version do not match, so changing the version constant puts those files
  // back on the list.
  auto done = db::with_analysis(db, [&](Connection& c) -> Result<FileIdSet, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT file_id FROM audio_features WHERE library_uuid = ?1 AND extractor_name = ?2 AND "
        "extractor_version = ?3"));
    ORVANE_TRY(stmt.bind(1, uuid));
    ORVANE_TRY(stmt.bind(2, kClapExtractorName));
    ORVANE_TRY(stmt.bind(3, kClapExtractorVersion));
    FileIdSet ids;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ids.insert(id);
    }
    return ids;
  });
  if (!done) return unexpected(std::move(done).error());

  ORVANE_TRY_ASSIGN(auto first_state, load_full_scan_state(db, uuid));
  std::int64_t g1 = first_state.full_gen;
  ORVANE_TRY_ASSIGN(auto embedding_rows, db::with_library(db, uuid, [&](Connection& c) {
    // Every file of the library is returned here, and the choice is made in the loop below against
    // the ids collected from the analysis database. With generation 0 the query selects a constant
    // 0 as third column, so the three-column read still holds and nothing is stale.
    return read_rows(
        c,
        g1 != 0 ? "SELECT f.id, f.relative_path, COALESCE(g.emb_gen, 0) < ?2 FROM lib.files f "
                  "LEFT JOIN main.file_scan_gens g ON g.library_uuid = ?1 AND g.file_id = f.id "
                  "ORDER BY f.id"
                : "SELECT id, relative_path, 0 FROM lib.files ORDER BY id",
        uuid, g1, true);
  }));

  std::map<std::int64_t, AnalysisWorkItem> work;
  for (auto& r : embedding_rows) {
    // Staleness outweighs an existing embedding: with g1 = 2, a file at emb_gen 1 is queued again
    // although its features are in done.
    if (!r.stale && done->count(r.id)) continue;
    AnalysisWorkItem item;
    item.path = locate_library_file(root, r.relative_path);
    item.id = r.id;
    item.needs_embedding = true;
    work.emplace(r.id, std::move(item));
  }

  // The waveform half: a missing library stays LibraryMissing, anything else
  // is reported by its text.
  auto as_waveform_error = [](DbError e) {
    if (e.library_missing()) return e;
    return DbError::other(e.display());
  };
  // The state is loaded again for this half, and g2 both picks the SQL and is bound to it. The
  // result is checked by hand because its error has to pass through as_waveform_error first.
  auto second_state = load_full_scan_state(db, uuid);
  if (!second_state) return unexpected(as_waveform_error(std::move(second_state).error()));
  std::int64_t g2 = second_state->full_gen;
  auto waveform_rows = db::with_library(db, uuid, [&](Connection& c) {
    return read_rows(
        c,
        g2 != 0 ? "SELECT f.id, f.relative_path FROM lib.files f LEFT JOIN wf.waveforms w ON "
                  "w.file_id = f.id LEFT JOIN main.file_scan_gens g ON g.library_uuid = ?1 AND "
                  "g.file_id = f.id WHERE w.file_id IS NULL OR COALESCE(g.wf_gen, 0) < ?2 ORDER "
                  "BY f.id"
                : "SELECT f.id, f.relative_path FROM lib.files f LEFT JOIN wf.waveforms w ON "
                  "w.file_id = f.id WHERE w.file_id IS NULL ORDER BY f.id",
        uuid, g2, false);
  });
  if (!waveform_rows) return unexpected(as_waveform_error(std::move(waveform_rows).error()));
  for (auto& r : *waveform_rows) {
    // The embedding pass may already have made an item for this file; only the flag is added then,
    // since emplace would leave the existing entry unchanged and the waveform would be lost.
    if (auto it = work.find(r.id); it != work.end()) {
      it->second.needs_waveform = true;
      continue;
    }
    AnalysisWorkItem item;
    item.path = locate_library_file(root, r.relative_path);
    item.id = r.id;
    item.needs_waveform = true;
    work.emplace(r.id, std::move(item));
  }
  return work;
}

}  // namespace orvane::infra::database
