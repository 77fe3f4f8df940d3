#pragma once
// export files with --range or a --speed other than 1: each selected file
// written as a clip of the span (the whole file without --range) at that
// speed, the way the app writes a span dragged out of its waveform. WAV and
// AIFF keep their format, compressed sources become 24-bit WAV at 48 kHz;
// metadata in the file is not carried over. Names are new on every attempt
// ("{name} [{start}-{end}] {id}.{ext}"), so nothing is ever replaced. The one
// mode of export files that the reader can stop: the clips already written
// stay and the one being written leaves nothing behind.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "audio_core/audio_file_info.h"
#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/evaluation.h"
#include "cli_queries/search_sounds.h"
#include "cli_queries/sound_rows.h"
#include "cli_verbs/export_files.h"
#include "domain_export/clip_plan.h"
#include "domain_export/clip_write.h"
#include "domain_export/export_guard.h"

namespace orvane::cli_verbs {

// What the front of export files has settled before clips are written.
struct ClipRun {
  const domain::export_files::ExportGuard& guard;
  std::filesystem::path folder;
  bool dry_run = false;
  RangeSpec spec;
};

// Writes one item per evaluated sound, then the end frame. Errors: loading
// the rows, or an item that the reply cannot take.
Result<void, cli::CmdError> export_clips(const ClipRun& run, const cli::queries::Evaluation& evaluation,
                                         cli::queries::SoundRowLoader& loader, cli::queries::QueryReply& reply);

// The span of one file in its own frames; `cut` when the end lay past the
// file and was moved to it. Errors: lengthUnknown, rangeOutOfBounds,
// rangeTooShort. The file's length is the sound's (audio_core/sound_length.h);
// `catalogue_length_s` stands in when neither it nor the header has one.
struct ClipSpan {
  std::uint64_t start = 0, end = 0;
  bool cut = false;
};
Result<ClipSpan, cli::CmdError> clip_span(const std::filesystem::path& source, const audio_core::AudioFileInfo& info,
                                          std::optional<double> catalogue_length_s, const RangeSpec& spec);

// A dry run's forecast of a planned clip.
struct ClipEstimate {
  std::uint64_t frames = 0;
  std::uint16_t bit_depth = 0;
  std::uint64_t bytes = 0;  // samples and header
};
ClipEstimate estimate_clip_output(const domain::export_files::ClipPlan& plan);
// The bit depth the writer produced along `strategy`.
std::uint16_t written_clip_bit_depth(const domain::export_files::ClipPlan& plan, domain::export_files::ClipStrategy strategy);
// The item error of a failed clip (code, message, hint).
cli::CmdError clip_item_error(const domain::export_files::ClipExportError& error);

}  // namespace orvane::cli_verbs
