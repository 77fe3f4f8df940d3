// Resolving a sound for the segment service: its file, its catalogue identity
// and the hash of its stored whole-file analysis, so a stored segment result
// stops matching once any of them changes.
#include "commands_segments/program_host.h"

#include <algorithm>
#include <limits>

#include "base/result.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "domain_scratch/scratch_store.h"
#include "domain_similarity/governor.h"
#include "infra_models/audio_embedder.h"
#include "platform/process.h"
#include "scan/library_mutation.h"

namespace orvane::commands::segments {
namespace {

namespace dbs = infra::database;
using domain::segments::SegmentFileInfo;
using domain::segments::SegmentResolveError;
using Kind = SegmentResolveError::Kind;

// For every reason a sound can't be resolved except a missing analysis, which the resolvers report
// as NotAnalyzed with no text.
Unexpected<SegmentResolveError> unavailable(std::string reason) {
  return unexpected(SegmentResolveError{Kind::Unavailable, std::move(reason)});
}

// The cast keeps all 64 bits, so different hashes stay different; a hash with its top bit set just
// becomes negative, as 0xFFFFFFFFFFFFFFFF becomes -1.
std::int64_t text_hash(std::string_view text) {
  return static_cast<std::int64_t>(domain::segments::fnv1a64(text.data(), text.size()));
}

// Lets the segment service use the audio embedder through its own model interface. It owns the
// embedder, which lives as long as the session.
class ClapSegmentModel final : public domain::segments::SegmentModel {
 public:
  explicit ClapSegmentModel(std::unique_ptr<infra::models::AudioEmbedder> e)
      : embedder_(std::move(e)) {}
  // The front end that prepares the window comes from the same embedder that runs the model, so
  // the input has the form this model expects.
  Result<std::vector<float>, std::string> embed(std::span<const float> window) override {
    return embedder_->run_model(embedder_->front_end().compute(window));
  }

 private:
  std::unique_ptr<infra::models::AudioEmbedder> embedder_;
};

// Every dependency except the two PendingDeletions and Db style handles is optional in the same
// way: an unset pointer or function is tested before use and has a fallback or a refusal.
class ProgramSegmentHost final : public domain::segments::SegmentHost {
 public:
  explicit ProgramSegmentHost(ProgramHostDeps deps) : d_(std::move(deps)) {}

  // Library id 0 is kept for the scratch area, where file_id is an item id: (7, 0) is scratch item
  // 7, while (7, 3) is file 7 of library 3.
  Result<SegmentFileInfo, SegmentResolveError> resolve_key(std::int64_t file_id,
                                                           std::uint32_t library_id) override {
    if (library_id == 0) return resolve_scratch(file_id);
    return resolve_library_file(file_id, library_id);
  }

  // Opens a new embedder on each call and gives the caller sole ownership. An unset model_path
  // function is treated like a model that was not found.
  Result<std::unique_ptr<domain::segments::SegmentModel>, std::string> create_segment_session()
      override {
    auto path = d_.model_path ? d_.model_path() : std::nullopt;
    if (!path) return unexpected(std::string("CLAP 音声モデルが見つからない"));
    auto embedder = infra::models::open_audio_embedder(*path, 2);
    if (!embedder) return unexpected(std::move(embedder).error());
    return std::unique_ptr<domain::segments::SegmentModel>(
        std::make_unique<ClapSegmentModel>(std::move(*embedder)));
  }

  // Runs the work on the calling thread and returns when it is done. Without a governor it runs
  // uncounted.
  void run_governed(const std::function<void()>& work) override {
    if (!d_.governor) return work();
    auto& counter = d_.governor->segment_work();
    counter.fetch_add(1);
    // Lowers the counter when the scope is left, also when work throws; otherwise the governor
    // would count this job for ever. Two jobs at once take the counter from 0 to 2, and each takes
    // back its own 1.
    struct Lower {
      std::atomic<std::uint64_t>& c;
      ~Lower() { c.fetch_sub(1); }
    } lower{counter};
    work();
  }

  // The result is dropped on purpose: if the priority can't be lowered, the work still goes on.
  void lower_thread_priority() override { (void)platform::lower_thread_priority(); }
  bool is_exiting() const override { return d_.is_exiting && d_.is_exiting(); }
  std::shared_ptr<const domain::segments::CachedWaveform> find_cached_waveform(
      const std::string& path) override {
    return d_.find_waveform ? d_.find_waveform(path) : nullptr;
  }

 private:
  // The refusals that need no database query come first, then the library, the file row, the
  // analysis and the scan state. The first one that fails decides the answer.
  Result<SegmentFileInfo, SegmentResolveError> resolve_library_file(std::int64_t file_id,
                                                                    std::uint32_t library_id) {
    if (!d_.db) return unavailable("アプリの終了処理中");
    if (d_.pending_deletions) {
      auto deleting = d_.pending_deletions->snapshot();
      if (std::find(deleting.begin(), deleting.end(), library_id) != deleting.end())
        return unavailable("library is being deleted");
    }
    if (d_.location_unconfirmed && d_.location_unconfirmed(library_id)) {
      return unavailable("ライブラリの場所の確認が必要");
    }
    // An unknown id is not an error here; it is just absent from the map, so the lookup below has
    // to tell the two apart.
    auto libraries = dbs::load_libraries_by_ids(*d_.db, {library_id});
    if (!libraries) return unavailable(libraries.error().display());
    auto lib = libraries->find(library_id);
    if (lib == libraries->end()) return unavailable("ライブラリが無い (削除済み)");
    if (lib->second.root_path.empty()) return unavailable("ライブラリのフォルダが未解決");
    const std::string uuid = lib->second.uuid;
    const std::string root = lib->second.root_path;

    struct Row {
      std::string relative_path;
      std::int64_t size = 0, modified = 0;
      std::optional<std::int64_t> chunk_hash;
    };
    // Three outcomes: a database error, an empty optional when there is no such row, or the row.
    // The ORVANE_TRY macros leave only this lambda, and the two checks after it turn the first two
    // outcomes into refusals.
    auto row = dbs::db::with_library(
        *d_.db, uuid, [&](dbs::Connection& c) -> Result<std::optional<Row>, dbs::DbError> {
          ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT relative_path, size_bytes, modified_at, "
                                           "chunk_hash FROM lib.files WHERE id = ?1"));
          ORVANE_TRY(st.bind(1, file_id));
          ORVANE_TRY_ASSIGN(bool found, st.step());
          if (!found) return std::optional<Row>();
          Row r;
          ORVANE_TRY_ASSIGN(r.relative_path, st.get_text(0));
          ORVANE_TRY_ASSIGN(r.size, st.get_i64(1));
          ORVANE_TRY_ASSIGN(r.modified, st.get_i64(2));
          // The one column here that may be null; an empty value is passed on as it is and does
          // not stop the file from being resolved.
          ORVANE_TRY_ASSIGN(r.chunk_hash, st.get_opt_i64(3));
          return std::optional<Row>(std::move(r));
        });
    if (!row) return unavailable(row.error().display());
    if (!*row) return unavailable("ファイルの行が無い");

    // The row must match the extractor's name and version too, so an analysis made by another
    // version counts as none.
    auto analysis = dbs::db::with_analysis(
        *d_.db, [&](dbs::Connection& c) -> Result<std::optional<std::uint64_t>, dbs::DbError> {
          ORVANE_TRY_ASSIGN(
              auto st,
              c.prepare(
                  "SELECT value FROM audio_features WHERE library_uuid = ?1 AND file_id = ?2 AND "
                  "extractor_name = ?3 AND extractor_version = ?4"));
          ORVANE_TRY(st.bind(1, std::string_view(uuid)));
          ORVANE_TRY(st.bind(2, file_id));
          ORVANE_TRY(st.bind(3, dbs::kClapExtractorName));
          ORVANE_TRY(st.bind(4, dbs::kClapExtractorVersion));
          ORVANE_TRY_ASSIGN(bool found, st.step());
          if (!found) return std::optional<std::uint64_t>();
          ORVANE_TRY_ASSIGN(auto value, st.get_blob(0));
          // Only a hash of the stored bytes is kept. A new analysis with other bytes gives another
          // hash, and results stored under the old one no longer match.
          return std::optional<std::uint64_t>(
              domain::segments::fnv1a64(value.data(), value.size()));
        });
    if (!analysis) return unavailable(analysis.error().display());
    if (!*analysis) return unexpected(SegmentResolveError{Kind::NotAnalyzed, {}});

    auto generation = dbs::load_full_scan_state(*d_.db, uuid);
    if (!generation) return unavailable(generation.error().display());

    SegmentFileInfo info;
    info.path = dbs::locate_library_file(root, (*row)->relative_path).string();
    info.library_uuid = uuid;
    info.file_id = file_id;
    info.base_extractor = kBaseExtractor;
    info.pooled_hash = **analysis;
    // Size and time are those in the catalogue row, not read from the disk here, so a changed file
    // shows only once its row has been updated.
    info.size_bytes = (*row)->size;
    info.modified_at = (*row)->modified;
    info.chunk_hash = (*row)->chunk_hash;
    info.full_gen_hwm = generation->full_gen_hwm;
    // Ties the result to the library's folder: the same rows under another root give another hash.
    info.root_hash = text_hash(root);
    return info;
  }

  Result<SegmentFileInfo, SegmentResolveError> resolve_scratch(std::int64_t file_id) {
    auto scratch = d_.scratch ? d_.scratch() : nullptr;
    if (!scratch) return unavailable("スクラッチ領域が使えない起動");
    // Must come before the cast below: 4294967297 would be cut to 1 and resolve to a different
    // item.
    if (file_id < 0 || file_id > std::numeric_limits<std::uint32_t>::max()) {
      return unavailable("スクラッチ項目の id が範囲外");
    }
    const auto id = static_cast<std::uint32_t>(file_id);
    struct Row {
      std::string name;
      std::int64_t size = 0, modified = 0;
      std::optional<std::uint64_t> analysis;
    };
    // The item and its analysis are read in one with_conn call. An item without an analysis is
    // still returned, with that field empty, so the caller can tell it from an item that does not
    // exist.
    auto row =
        scratch->with_conn([&](dbs::Connection& c) -> Result<std::optional<Row>, dbs::DbError> {
          ORVANE_TRY_ASSIGN(
              auto st,
              c.prepare("SELECT file_name, size_bytes, modified_at FROM items WHERE id = ?1"));
          ORVANE_TRY(st.bind(1, std::int64_t{id}));
          ORVANE_TRY_ASSIGN(bool found, st.step());
          if (!found) return std::optional<Row>();
          Row r;
          ORVANE_TRY_ASSIGN(r.name, st.get_text(0));
          ORVANE_TRY_ASSIGN(r.size, st.get_i64(1));
          ORVANE_TRY_ASSIGN(r.modified, st.get_i64(2));
          ORVANE_TRY_ASSIGN(
              auto a,
              c.prepare(
                  "SELECT value FROM audio_features WHERE item_id = ?1 AND extractor_name = ?2 AND "
                  "extractor_version = ?3"));
          ORVANE_TRY(a.bind(1, std::int64_t{id}));
          ORVANE_TRY(a.bind(2, dbs::kClapExtractorName));
          ORVANE_TRY(a.bind(3, dbs::kClapExtractorVersion));
          ORVANE_TRY_ASSIGN(bool analysed, a.step());
          if (analysed) {
            ORVANE_TRY_ASSIGN(auto value, a.get_blob(0));
            r.analysis = domain::segments::fnv1a64(value.data(), value.size());
          }
          return std::optional<Row>(std::move(r));
        });
    if (!row) return unavailable(row.error().display());
    if (!*row) return unavailable("スクラッチ項目が無い");
    // Checked before the analysis, so an item with an unusable name is reported as unavailable
    // even when it has not been analysed either.
    auto path = domain::scratch::scratch_copy_path(scratch->root(), id, (*row)->name);
    if (!path) return unavailable("スクラッチ項目のファイル名が不正");
    if (!(*row)->analysis) return unexpected(SegmentResolveError{Kind::NotAnalyzed, {}});

    SegmentFileInfo info;
    info.path = path->string();
    // Takes the place of a library uuid. chunk_hash and full_gen_hwm are not set for scratch items
    // and keep their defaults.
    info.library_uuid = "scratch";
    info.file_id = id;
    info.base_extractor = kBaseExtractor;
    info.pooled_hash = *(*row)->analysis;
    info.size_bytes = (*row)->size;
    info.modified_at = (*row)->modified;
    info.root_hash = text_hash(scratch->root().string());
    return info;
  }

  ProgramHostDeps d_;
};

}  // namespace

std::shared_ptr<domain::segments::SegmentHost> make_program_segment_host(ProgramHostDeps deps) {
  return std::make_shared<ProgramSegmentHost>(std::move(deps));
}

}  // namespace orvane::commands::segments
