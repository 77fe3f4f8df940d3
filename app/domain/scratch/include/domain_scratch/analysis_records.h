#pragma once
// What the analysis of scratch items writes and reads through (waveforms,
// format columns, embeddings, the next job), and the loop-point backfill run
// once per start for copies whose header was never read for loop points.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::domain::scratch {

inline constexpr std::string_view kEmbeddingExtractor = "clap-htsat-unfused-int8";
inline constexpr std::int64_t kEmbeddingVersion = 2;

[[nodiscard]] Result<void, DbError> store_scratch_waveform(ScratchStore& store, std::uint32_t id,
                                                           std::span<const std::byte> peaks,
                                                           std::optional<std::span<const std::byte>> spectrum);
[[nodiscard]] Result<void, DbError> store_scratch_embedding(ScratchStore& store, std::uint32_t id,
                                                            std::span<const std::byte> value);
[[nodiscard]] Result<std::optional<std::vector<std::byte>>, DbError> load_scratch_embedding(ScratchStore& store,
                                                                                          std::uint32_t id);
// Every stored embedding of the current extractor, in item id order.
struct StoredEmbedding {
  std::uint32_t id = 0;
  std::vector<std::byte> value;
};
[[nodiscard]] Result<std::vector<StoredEmbedding>, DbError> stored_scratch_embeddings(ScratchStore& store);
// Marks an item whose analysis failed; it is not tried again until the next start.
[[nodiscard]] Result<void, DbError> mark_scratch_analysis_failed(ScratchStore& store, std::uint32_t id,
                                                                 std::int64_t now_secs);
// Re-reads the copy's format and loop columns; `mark_analysed` sets analyzed_at.
// `decoded_seconds`, when given, is the length stored: what the full decode
// found, past a header that counted less.
[[nodiscard]] Result<void, DbError> update_scratch_format(ScratchStore& store, std::uint32_t id, bool mark_analysed,
                                                          std::optional<double> decoded_seconds = std::nullopt);

struct ScratchAnalysisJob {
  fs::path path;
  std::uint64_t size_bytes = 0;
  std::uint32_t id = 0;
  bool needs_waveform = false;
  bool needs_embedding = false;
};
// Items not marked failed, in id order, with what each still lacks; rows whose
// copy path is invalid are left out (and logged).
[[nodiscard]] Result<std::vector<ScratchAnalysisJob>, DbError> scratch_analysis_jobs(ScratchStore& store);

struct BackfillSummary {
  std::uint32_t filled = 0;
  std::uint32_t with_loop = 0;
  std::uint32_t unreadable = 0;
};
// Reads the loop points of every item whose header was never read. A row
// changed meanwhile is left alone. Logs its summary. Blocks.
[[nodiscard]] Result<BackfillSummary, DbError> backfill_scratch_loop_points(ScratchStore& store);

}  // namespace orvane::domain::scratch
