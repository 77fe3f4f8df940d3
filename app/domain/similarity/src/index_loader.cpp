/*
 * Keeps the in-memory similarity index and the per-library segment files in step with the
 * embeddings in the analysis database. load_similarity_index fills a fresh index, opening each
 * segment file or building it, and swaps it in under the index lock. rebuild_library_segment
 * writes one library's file beside the old one, then replaces file and index rows in one locked
 * step; recover_segment_swap mends the index if that fails. Both paths take their entries from
 * load_library_embeddings, and embeddings are read and segments written before the index lock is
 * taken.
 */
#include "domain_similarity/index_loader.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "base/logging.h"
#include "base/result.h"
#include "database/full_scan.h"

namespace orvane::domain::similarity {
namespace dbs = infra::database;
namespace {

using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

struct LibraryRow {
  std::int32_t id = 0;
  std::string uuid;
};

Result<std::vector<LibraryRow>, dbs::DbError> list_libraries(dbs::Db& db) {
  return dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::vector<LibraryRow>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, uuid FROM libraries ORDER BY id"));
    std::vector<LibraryRow> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(1));
      out.push_back({static_cast<std::int32_t>(id), std::move(uuid)});
    }
    return out;
  });
}

// The ids come through the library's own connection and are matched in memory, since the
// embeddings are read through with_analysis in a separate call.
Result<std::unordered_set<std::int64_t>, dbs::DbError> library_file_ids(dbs::Db& db, const std::string& uuid) {
  return dbs::db::with_library(db, uuid, [&](dbs::Connection& c) -> Result<std::unordered_set<std::int64_t>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM lib.files"));
    std::unordered_set<std::int64_t> ids;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ids.insert(id);
    }
    return ids;
  });
}

dbs::DbError io_error(const SegmentIoError& e) { return dbs::DbError::io(e.message); }

void warn_build_failed(std::int32_t library_id, const std::string& error) {
  logging::record(Level::Warn, kLog, "セグメント構築に失敗 (skip、次サイクルで再試行)",
                  {{"library_id", std::to_string(library_id)}, {"error", error}});
}

// Opens the library's segment, or builds it from the stored embeddings when
// it cannot be opened. Null when there is nothing to install.
std::unique_ptr<MappedSegment> open_or_build(dbs::Db& db, const std::filesystem::path& root,
                                             const LibraryRow& lib, bool& built) {
  const auto path = segment_path(root, lib.uuid);
  // Every open failure leads on to a build, a missing file as well as an unreadable one; the error
  // itself is not logged.
  if (auto opened = open_segment_file(path)) return std::move(*opened);
  auto entries = load_library_embeddings(db, lib.uuid);
  if (!entries) {
    warn_build_failed(lib.id, entries.error().display());
    return nullptr;
  }
  if (entries->empty()) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    warn_build_failed(lib.id, fmt::format("io error: {}", ec.message()));
    return nullptr;
  }
  if (auto written = write_segment_file(path, *entries); !written) {
    warn_build_failed(lib.id, fmt::format("io error: {}", written.error().message));
    return nullptr;
  }
  // The mapping is taken from the file just written, so the index is backed the same way whether
  // the segment was opened or built.
  auto reopened = open_segment_file(path);
  if (!reopened) {
    warn_build_failed(lib.id, fmt::format("io error: {}", reopened.error().message));
    return nullptr;
  }
  built = true;
  return std::move(*reopened);
}

}  // namespace

// A library that can be neither opened nor built is skipped, while a failure to list the libraries
// fails the whole load. Success is also returned when begin_load refuses the claim, so it does not
// prove that the index is loaded.
Result<void, dbs::DbError> load_similarity_index(dbs::Db& db, SimilarityState& state) {
  if (state.load_state() == LoadState::Loaded) return {};
  if (!state.begin_load()) return {};
  LoadClaim claim(state);

  auto libraries = list_libraries(db);
  if (!libraries) return unexpected(std::move(libraries).error());

  SimilarityIndex fresh;
  std::uint32_t loaded = 0, built = 0;
  for (const auto& lib : *libraries) {
    if (!dbs::is_valid_library_uuid(lib.uuid)) continue;  // never joined into a path
    bool was_built = false;
    auto segment = open_or_build(db, state.root(), lib, was_built);
    if (!segment) continue;
    (was_built ? built : loaded) += 1;
    fresh.install_library_segment(lib.id, std::move(segment));
  }
  // The sign codes are copied; the values are read again only for re-ranked
  // candidates, so the mapped pages may leave the resident set.
  logging::record(Level::Info, kLog, "per-library セグメントから粗い層を構築",
                  {{"libraries_loaded", std::to_string(loaded)}, {"libraries_built", std::to_string(built)}});
  // The sizes are read before the move below, which hands the contents of fresh over to the state.
  const std::size_t embeddings = fresh.rows();
  const std::size_t coarse_kib = (fresh.reserved_bytes() + embeddings * 48) / 1024;
  const std::size_t precise_kib = fresh.mapped_bytes() / 1024;
  {
    // The index was filled without this lock, so other holders wait only for the move.
    std::unique_lock lock(state.index_lock());
    state.index() = std::move(fresh);
  }
  claim.succeeded();
  logging::record(Level::Info, kLog, "埋め込みインデックスをロード (粗い層 符号 常駐 + 精密層 int8 mmap)",
                  {{"embeddings", std::to_string(embeddings)},
                   {"coarse_kib", std::to_string(coarse_kib)},
                   {"precise_kib", std::to_string(precise_kib)}});
  return {};
}

// Entries come out in ascending file_id order. Rows of files that left the library and blobs of
// the wrong size are left out, so the result may be shorter than the table; a database error fails
// the call.
Result<std::vector<SegmentEntry>, dbs::DbError> load_library_embeddings(dbs::Db& db,
                                                                        const std::string& uuid) {
  ORVANE_TRY_ASSIGN(auto file_ids, library_file_ids(db, uuid));
  return dbs::db::with_analysis(db, [&](dbs::Connection& c) -> Result<std::vector<SegmentEntry>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT file_id, value FROM audio_features WHERE library_uuid = ?1 AND extractor_name = ?2 "
        "AND extractor_version = ?3 ORDER BY file_id"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY(stmt.bind(2, dbs::kClapExtractorName));
    ORVANE_TRY(stmt.bind(3, dbs::kClapExtractorVersion));
    std::vector<SegmentEntry> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto file_id, stmt.get_i64(0));
      if (!file_ids.contains(file_id)) continue;  // the file has left the library
      ORVANE_TRY_ASSIGN(auto blob, stmt.get_blob(1));
      // The copy below puts blob.size() bytes into an array of kEmbeddingDim floats: a longer blob
      // would overrun it, a shorter one would leave a tail of zeros.
      if (blob.size() != kEmbeddingDim * 4) {
        logging::record(Level::Warn, kLog, "埋め込み BLOB が壊れています (skip)",
                        {{"uuid", uuid}, {"file_id", std::to_string(file_id)}});
        continue;
      }
      std::array<float, kEmbeddingDim> values{};
      std::memcpy(values.data(), blob.data(), blob.size());
      out.push_back({file_id, quantize_vector(values)});
    }
    return out;
  });
}

// Expects the index lock to be held exclusively and the library's segment to be taken out already.
// Puts back whatever file is at path, dropping the library's old rows first so that the install
// starts without them. If the file does not open, the library leaves the index, since its rows
// would have no segment behind them.
void recover_segment_swap(SimilarityIndex& index, std::int32_t library_id, const std::filesystem::path& path,
                          const std::string& context) {
  auto opened = open_segment_file(path);
  if (opened) {
    index.drop_library_rows(library_id);
    index.install_library_segment(library_id, std::move(*opened));
    logging::record(Level::Warn, kLog, "セグメント差し替え失敗を復旧 (既存セグメントを再 install)",
                    {{"library_id", std::to_string(library_id)}, {"ctx", context}});
    return;
  }
  index.remove_library_from_index(library_id);
  logging::record(Level::Warn, kLog,
                  "セグメント差し替え失敗を復旧できず、当該 library を index から除外 (次回起動で再構築)",
                  {{"library_id", std::to_string(library_id)}, {"ctx", context}, {"error", opened.error().message}});
}

Result<void, dbs::DbError> rebuild_library_segment(dbs::Db& db, SimilarityState& state, std::int32_t library_id,
                                                   const std::string& uuid, const RebuildHooks& hooks) {
  if (!dbs::is_valid_library_uuid(uuid)) return unexpected(dbs::DbError::other("invalid library uuid: " + uuid));
  auto library_mutex = state.rebuild_lock(uuid);
  // The lock is asked for by uuid: rebuilds of one library share a building path and must not
  // write it together.
  std::lock_guard rebuild(*library_mutex);

  ORVANE_TRY_ASSIGN(auto entries, load_library_embeddings(db, uuid));
  // With no embeddings left, the library leaves the index first and its directory is deleted after
  // that.
  if (entries.empty()) {
    {
      std::unique_lock lock(state.index_lock());
      state.index().remove_library_from_index(library_id);
    }
    remove_segment_dir(state.root(), uuid);
    return {};
  }
  const auto path = segment_path(state.root(), uuid);
  auto building = path;
  // Turns a name ending in .bin into one ending in .bin.building in the same directory, so path
  // does not show a half-written file and the rename stays within one directory.
  building.replace_extension("bin.building");
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return unexpected(dbs::DbError::io(ec.message()));
  if (auto written = write_segment_file(building, entries); !written) return unexpected(io_error(written.error()));

  // Gives 0 or an error number. A hook stands in for this rename only; the digest rename below
  // does not pass through it.
  auto do_rename = [&]() -> int {
    if (hooks.rename) return hooks.rename(building, path);
    return std::rename(building.c_str(), path.c_str()) == 0 ? 0 : errno;
  };
  auto pause = [&](int ms) {
    if (hooks.pause) hooks.pause(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };

  Result<void, dbs::DbError> result;
  {
    // Held through the whole swap: between taking the old segment and installing the new one, the
    // library's rows have no segment behind them, and no reader may see that.
    std::unique_lock lock(state.index_lock());
    auto old = state.index().take_library_segment(library_id);
    old.reset();  // unmapped before the file is replaced
    int err = do_rename();
    for (int attempt = 1; err != 0 && attempt <= 3; ++attempt) {
      pause(attempt * 50);
      if (attempt < 3) err = do_rename();
    }
    // The digest follows its file; the old file keeps its own when the file
    // could not be moved in.
    if (err == 0 && std::rename(segment_digest_path(building).c_str(), segment_digest_path(path).c_str()) != 0) {
      err = errno;
    }
    if (err != 0) {
      recover_segment_swap(state.index(), library_id, path, "rename 失敗");
      result = unexpected(dbs::DbError::io(std::strerror(err)));
    } else if (auto opened = open_segment_file(path); !opened) {
      recover_segment_swap(state.index(), library_id, path, "新セグメント open 失敗");
      result = unexpected(io_error(opened.error()));
    } else {
      state.index().drop_library_rows(library_id);
      state.index().install_library_segment(library_id, std::move(*opened));
    }
  }
  // After a failed rename the building file is still there; after a successful one there is
  // nothing to remove, and ec is ignored.
  if (!result) std::filesystem::remove(building, ec);
  return result;
}

void remove_segment_dir(const std::filesystem::path& root, const std::string& uuid) {
  // The uuid becomes part of a path that is deleted with all its contents, so it is checked before
  // it is joined to root.
  if (!dbs::is_valid_library_uuid(uuid)) {
    logging::record(Level::Warn, kLog, "似た音セグメント dir の削除に失敗 (孤児として残存)",
                    {{"uuid", uuid}, {"error", "invalid library uuid"}});
    return;
  }
  const auto dir = root / uuid;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return;
  std::filesystem::remove_all(dir, ec);
  if (ec) {
    logging::record(Level::Warn, kLog, "似た音セグメント dir の削除に失敗 (孤児として残存)",
                    {{"uuid", uuid}, {"error", ec.message()}});
  }
}

void remove_similarity_root(const std::filesystem::path& similarity_root) {
  std::error_code ec;
  if (!std::filesystem::exists(similarity_root, ec)) return;
  std::filesystem::remove_all(similarity_root, ec);
  if (ec) {
    logging::record(Level::Warn, kLog, "似た音セグメント root の削除に失敗 (孤児として残存)", {{"error", ec.message()}});
  }
}

}  // namespace orvane::domain::similarity
