#pragma once
// Writes one file's analysis (its embedding into the analysis database and the
// similarity index, its waveform overview into the library's waveform table,
// its content hash into the catalogue row) only while the file on disk and its
// row are still what was analysed. The embedding is committed first; when the
// catalogue row turns out to have changed it is taken back (the previous value
// restored, or removed), in the database and in the index. The row's length
// becomes what the decode found, in the same transaction as the hash.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/db.h"
#include "domain_similarity/analysis_run.h"
#include "domain_similarity/similarity_state.h"
#include "infra_audio/waveform_records.h"

namespace orvane::domain::similarity {

// The catalogue row as read before the file was decoded.
struct RowBeforeAnalysis {
  std::int64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::int64_t full_gen = 0;
};

// Stopped: the run's stop check answered before anything was written.
enum class StoreOutcome { Stored, Discarded, NothingStored, Stopped };

// Never fails: every database failure is logged and reported as Discarded (the
// file is analysed again in a later cycle). Blocks; analysis threads.
// The length the full decode found, which the catalogue row takes when the
// probe's differs (a header that under-counts, parts joined after it).
struct DecodedLength {
  std::uint64_t frames = 0;
  std::uint32_t sample_rate = 0;
};

struct AnalysisResults {
  std::optional<std::vector<float>> embedding;  // 512 values of unit length
  std::optional<infra::audio::WaveformBlobs> waveform;
  std::optional<DecodedLength> length;
  bool embedding_committed = false;  // set by the store
  bool waveform_stored = false;      // set by the store
  bool length_corrected = false;     // set by the store: the row took `length`
  // Set by the store when the database refused a result (a full disk): the
  // database's words. The file is analysed again once the store takes it.
  std::optional<std::string> store_error;
};
StoreOutcome store_analysis_results(infra::database::Db& db, SimilarityState* similarity,
                                    std::uint32_t library_id, const std::string& library_uuid,
                                    const WorkItem& item, const RowBeforeAnalysis& row,
                                    AnalysisResults& results, std::int64_t now_secs,
                                    const std::function<bool()>& stop_requested = {});

}  // namespace orvane::domain::similarity
