/*
 * Finds the ranges in a target file that resemble a seed file, and returns either those ranges or
 * one failure. It starts the worker if needed, resolves both files, then fetches the seed's and
 * the target's embeddings in turn, blocking on each. Ranking then gives either a fallback range,
 * returned as it is, or an order of regions that is trimmed into ranges. The first step that fails
 * is logged and ends the selection.
 */
#include "domain_segments/select.h"

#include "audio_core/probe.h"
#include "audio_core/sound_length.h"
#include "base/logging.h"
#include "domain_segments/rank.h"
#include "domain_segments/trim.h"

namespace orvane::domain::segments {

SegmentSelectResult select_similar_segments(SegmentService& service, FileKey seed, FileKey target) {
  // Opens the gate that prefetch_similar_segments checks.
  service.feature_used() = true;
  // Not fatal: embeddings already in the store can still be served, and a miss ends as an
  // inference failure.
  if (auto started = service.ensure_worker(); !started) {
    logging::record(logging::Level::Warn, kLog, "類似区間の計算スレッドを起動できません",
                    {{"error", started.error()}});
  }
  // fetch_add returns the old value, so 1 is added to get this selection's own number: a counter
  // at 6 becomes 7 and the selection is 7.
  const std::uint64_t generation = service.generation_counter().fetch_add(1) + 1;
  const SegmentServiceConfig config = service.config();

  auto failed = [&](SegmentFailure f) {
    logging::record(logging::Level::Warn, kLog, "類似区間を選べませんでした",
                    {{"seed", debug_text(seed)},
                     {"target", debug_text(target)},
                     {"code", failure_code_text(f.code)},
                     {"subject", side_text(f.side)}});
    return SegmentSelectResult{{}, f};
  };
  auto seed_info = resolve_segment_key(service, seed, Side::Seed);
  if (!seed_info) return failed(seed_info.error());
  // Both files are resolved before anything is computed, so an unusable target costs no work on
  // the seed.
  auto target_info = resolve_segment_key(service, target, Side::Target);
  if (!target_info) return failed(target_info.error());
  auto seed_value = request_segment_embeddings(service, seed, *seed_info, Side::Seed, generation);
  if (!seed_value) return failed(seed_value.error());
  auto target_value =
      request_segment_embeddings(service, target, *target_info, Side::Target, generation);
  if (!target_value) return failed(target_value.error());

  SegmentHost& host = service.host();
  const std::string& path = target_info->path;
  // Called only when ranking needs a fallback range.
  const CachedTotal cached_total = [&]() -> std::optional<std::uint64_t> {
    if (auto w = host.find_cached_waveform(path)) return w->total_frames;
    return std::nullopt;
  };
  // The sound's length caps a fallback range: the envelope's last block is
  // usually shorter than the others.
  std::optional<std::uint64_t> file_frames;
  if (auto info = audio_core::parse_audio_file(path))
    if (auto frames = audio_core::sound_frames(path, *info)) file_frames = *frames;
  auto ranked = rank_segments(**seed_value, **target_value, config.similarity_threshold,
                              config.quiet_gate_db, cached_total, file_frames);
  if (auto* range = std::get_if<FrameRange>(&ranked)) return {{*range}, std::nullopt};
  const auto& order = std::get<RankedRegions>(ranked).order;
  // The entries of order are indices into the target's regions, so they must go together with the
  // same target_value.
  return {trim_ranked_segments(host, **target_value, order, path, config.trim_level_offset_db,
                               config.trim_search_ms),
          std::nullopt};
}

}  // namespace orvane::domain::segments
