#pragma once
// Writes one file's waveform overview into the library's waveform table, with
// its content hash into the catalogue row, only while the file on disk and its
// row are still what was analysed.
#include <cstdint>
#include <functional>
#include <string>

#include "database/db.h"
#include "domain_similarity/analysis_run.h"
#include "infra_audio/waveform_records.h"

namespace orvane::domain::similarity {

// The catalogue row as read before the file was decoded.
struct RowBeforeAnalysis {
  std::int64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::int64_t full_gen = 0;
};

enum class StoreOutcome { Stored, Discarded, NothingStored };

// Never fails: every database failure is logged and reported as Discarded (the
// file is analysed again in a later cycle). Blocks; analysis threads.
StoreOutcome store_waveform(infra::database::Db& db, std::uint32_t library_id,
                            const std::string& library_uuid, const WorkItem& item,
                            const RowBeforeAnalysis& row, const infra::audio::WaveformBlobs& blobs,
                            std::int64_t now_secs);

}  // namespace orvane::domain::similarity
