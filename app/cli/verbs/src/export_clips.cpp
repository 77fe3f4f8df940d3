// export files in clip mode: spans of the selected files written through the
// clip writer, one item per sound, stoppable by the reader.
#include "cli_verbs/export_clips.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio_core/cut_off.h"
#include "audio_core/decoder_library.h"
#include "audio_core/probe.h"
#include "audio_core/sound_length.h"
#include "base/logging.h"
#include "cli_verbs/reader_words.h"
#include "cli/verb_errors.h"
#include "cli_queries/export_dest.h"
#include "export_common.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
namespace ex = domain::export_files;
namespace q = cli::queries;
using cli::CmdError;
using cli::SortedJson;

// Cuts one span out of each selected sound and writes it to the destination folder, or only plans
// it in a dry run, sending one item per sound and an end record with totals and warnings.
// export_clips loads the rows in batches and calls clip_item, which checks the source, gets the
// span from clip_span and leaves the naming and writing to write_one. A sound that fails becomes
// an item with an error and the run goes on. One `cancelled` flag is shared by the loop and the
// writer, so a reader that goes away stops both.
constexpr std::size_t kBatch = 1000;
// Attempts per sound when the generated name turns out to be taken.
constexpr int kNameAttempts = 8;
constexpr const char* kLog = "orvane::cli";
constexpr const char* kAudioOnly =
    "partial export writes the audio only, as the app does: metadata (BWF, iXML, loop points, tags in the file) is not carried over";

// Seconds at `rate` to the nearest frame, halves away from zero, held in 64 bits.
std::uint64_t frame_at(double seconds, std::uint32_t rate) {
  // For example 1.5 s at 44100 Hz gives 66150 frames.
  const double frames = std::round(seconds * static_cast<double>(rate));
  // Written as a negation so that NaN gives 0 too, along with zero and negative values.
  if (!(frames > 0)) return 0;
  // The literal rounds to 2^64 as a double, one more than the type can hold. Converting such a
  // value would be undefined behaviour, so it is held at the maximum first.
  if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

// Frames the file holds: the sound's length (a file that cannot be decoded
// here keeps its header's count, and its clip says why), else the
// catalogue's length; 0 when neither knows.
std::uint64_t known_length(const std::filesystem::path& source, const audio_core::AudioFileInfo& info,
                           std::optional<double> catalogue_length_s) {
  auto sound = audio_core::sound_frames(source, info);
  std::uint64_t frames = sound ? *sound : info.total_samples;
  // The catalogue's length is the last resort and must be finite and positive; 2.5 s at 48000 Hz
  // then stands for 120000 frames.
  if (frames == 0 && catalogue_length_s && std::isfinite(*catalogue_length_s) && *catalogue_length_s > 0)
    frames = frame_at(*catalogue_length_s, info.sample_rate);
  return frames;
}

// Result of one clip, filled from the estimate in a dry run and from the writer's report
// otherwise. The frames are counted at the plan's output rate, not at the source's rate.
struct Attempt {
  ex::ClipPlan plan;
  std::uint64_t frames = 0;
  std::uint16_t bit_depth = 0;
  std::uint64_t bytes = 0;
  fs::path dest;
};

// One clip: a fresh name per attempt until one is free, planned (dry run) or
// written. The run's `cancelled` stops the writer; the reader going away
// raises it from the writer's progress calls.
Result<Attempt, CmdError> write_one(const ClipRun& run, const std::string& source, const audio_core::AudioFileInfo& info,
                                    const ClipSpan& span, q::QueryReply& reply, std::atomic<bool>& cancelled) {
  const ex::ClipRequest request{source, span.start, span.end, run.spec.speed};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto plan = ex::plan_clip_from_info(request, info, run.folder, ex::temp_clip_name());
    if (!plan) {
      // A taken name costs one attempt and a new temp_clip_name() is tried; any other error ends
      // this sound.
      if (plan.error().already_exists()) continue;
      logging::warn(kLog, "CLI: export files の切り出しを準備できません: {} source={}", plan.error().display(), source);
      return unexpected(clip_item_error(plan.error()));
    }
    Attempt out;
    // Returns before the writer is called, so a dry run reports the planned name and estimated
    // sizes without writing the clip.
    if (run.dry_run) {
      const auto estimate = estimate_clip_output(*plan);
      out.frames = estimate.frames;
      out.bit_depth = estimate.bit_depth;
      out.bytes = estimate.bytes;
      // The destination has to be copied before the plan is moved away in the next step.
      out.dest = plan->destination;
      out.plan = std::move(*plan);
      return out;
    }
    // The flag captured here is the one handed to write_clip, so raising it in a progress call
    // makes the running write stop.
    const ex::ClipProgress progress = [&reply, &cancelled](double) {
      reply.mark_activity();
      if (reply.reader_gone()) cancelled.store(true);
    };
    auto written = ex::write_clip(*plan, run.guard, cancelled, progress);
    if (!written) {
      const auto& e = written.error();
      // The name can also be taken between planning and writing; that too leads to a new plan with
      // a new name.
      if (e.already_exists()) continue;
      // Returned without a log line, because stopping is not a failure of this sound.
      if (e.kind == ex::ClipExportError::Kind::Cancelled) return unexpected(clip_item_error(e));
      logging::warn(kLog, "CLI: export files で切り出しを書けません: {} source={}", e.display(), source);
      // The writer refuses a folder that changed under it with a text of its own.
      if (e.kind == ex::ClipExportError::Kind::Request)
        if (auto checked = q::check_dest_folder(run.guard, run.folder); !checked) return unexpected(q::item_dest_error(checked.error()));
      return unexpected(clip_item_error(e));
    }
    out.frames = written->output_frames;
    out.bit_depth = written_clip_bit_depth(*plan, written->strategy);
    out.bytes = written->file_size;
    out.dest = plan->destination;
    out.plan = std::move(*plan);
    return out;
  }
  return unexpected(CmdError::make("writeFailed", fmt::format("could not find a free name after {} tries", kNameAttempts)));
}

// Starts out as the notFound error, which is what a sound without a path returns unchanged. `cut`
// says that the range's end was pulled back to the end of the file.
struct ItemOutcome {
  Result<Attempt, CmdError> done = unexpected(CmdError::make("notFound", "the sound has no file path"));
  bool cut = false;
};

ItemOutcome clip_item(const ClipRun& run, const std::string& source, std::optional<double> length_s, q::QueryReply& reply,
                      std::atomic<bool>& cancelled) {
  ItemOutcome out;
  if (source.empty()) return out;
  // Held in a local until the function returns, so it covers the probing as well as the writing.
  const auto keep_alive = reply.keep_alive();
  if (auto opened = detail::open_export_source(source); !opened) {
    out.done = unexpected(opened.error());
    return out;
  }
  auto info = audio_core::parse_audio_file(source);
  if (!info) {
    out.done = unexpected(CmdError::make(
        "unreadable", audio_core::is_empty_file(source) ? cli::kCutOffReason : cli::unreadable_audio_reason(info.error())));
    return out;
  }
  if (audio_core::too_little_audio(*info)) {
    out.done = unexpected(CmdError::make("unreadable", cli::kCutOffReason));
    return out;
  }
  // Must come before clip_span, where seconds become frames by multiplying with the rate; a rate
  // of 0 would turn every position into frame 0.
  if (info->sample_rate == 0) {
    out.done = unexpected(CmdError::make("unreadable", "the sample rate is unknown"));
    return out;
  }
  auto span = clip_span(source, *info, length_s, run.spec);
  if (!span) {
    out.done = unexpected(span.error());
    return out;
  }
  out.cut = span->cut;
  // Checked for each sound right before writing, since the folder can change during a long run.
  if (auto checked = q::check_dest_folder(run.guard, run.folder); !checked) {
    out.done = unexpected(q::item_dest_error(checked.error()));
    return out;
  }
  out.done = write_one(run, source, *info, *span, reply, cancelled);
  return out;
}

}  // namespace

// Works in frames at the source's rate, with the end exclusive. For a range of 0-10 on an 8 s file
// at 48000 Hz, the end of 480000 becomes 384000 and `cut` is set.
Result<ClipSpan, CmdError> clip_span(const std::filesystem::path& source, const audio_core::AudioFileInfo& info,
                                     std::optional<double> catalogue_length_s, const RangeSpec& spec) {
  const std::uint64_t length = known_length(source, info, catalogue_length_s);
  ClipSpan span;
  span.start = frame_at(spec.start_s, info.sample_rate);
  // Without a length an open range has no end. With an explicit end the span is accepted as given,
  // because the checks against the length are skipped when it is 0.
  if (!spec.end_s && length == 0)
    return unexpected(CmdError::make("lengthUnknown", "the length of this file is not known (neither its header nor the library has it)")
                          .with_hint("pass the end of the range, e.g. --range 0-5"));
  span.end = spec.end_s ? frame_at(*spec.end_s, info.sample_rate) : length;
  // A start exactly at the length is refused too, since no frame is left to write.
  if (length > 0 && span.start >= length)
  {
    // In whole milliseconds, as the list and the clip's name give the length.
    const std::uint64_t ms = audio_core::whole_ms(length, info.sample_rate);
    return unexpected(CmdError::make("rangeOutOfBounds", fmt::format("the range starts at {}s but the file is {}.{:03}s long",
                                                                     spec.start_s, ms / 1000, ms % 1000)));
  }
  if (length > 0 && span.end > length) {
    span.end = length;
    span.cut = true;
  }
  // Compared after rounding: 1.00000 to 1.00001 s at 48000 Hz both land on frame 48000, leaving
  // nothing. A range whose end lies before its start is refused here as well.
  if (span.end <= span.start)
    return unexpected(CmdError::make("rangeTooShort", fmt::format("the range is shorter than one sample of this file ({} Hz)", info.sample_rate)));
  return span;
}

// Predicts what the writer will report, so the depth rules here have to stay in step with
// written_clip_bit_depth.
ClipEstimate estimate_clip_output(const ex::ClipPlan& plan) {
  ClipEstimate out;
  out.frames = ex::output_frames_at_speed(plan.end - plan.start, plan.info.sample_rate, plan.speed, plan.output_rate);
  const std::uint16_t bits = plan.info.bit_depth;
  // Compared with a small tolerance because the speed is a floating-point number.
  const bool same_speed = std::abs(plan.speed - 1.0) < 1e-9;
  // The order matters: compressed sources come first, then unchanged speed, which keeps the
  // source's depth, then the depths used for re-encoded audio. A 64-bit float stays at 64 and
  // other floats become 32; an integer depth outside 8, 16, 24 and 32 becomes 24.
  if (plan.compressed) out.bit_depth = 24;
  else if (same_speed && (plan.info.encoding == "float" || plan.info.encoding == "pcm")) out.bit_depth = bits;
  else if (plan.info.encoding == "float") out.bit_depth = bits == 64 ? 64 : 32;
  else out.bit_depth = bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 24;
  const std::uint64_t frame_bytes = std::uint64_t{out.bit_depth} / 8 * plan.info.channels;
  const std::uint64_t header = plan.aiff ? 54 : 44;
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // 48000 frames of 24-bit stereo take 6 bytes each, so 288000 plus 44 gives 288044. The division
  // tests for overflow before multiplying and the result is held at the maximum; the zero test
  // keeps that division valid.
  out.bytes = frame_bytes != 0 && out.frames > (max - header) / frame_bytes ? max : out.frames * frame_bytes + header;
  return out;
}

std::uint16_t written_clip_bit_depth(const ex::ClipPlan& plan, ex::ClipStrategy strategy) {
  const std::uint16_t bits = plan.info.bit_depth;
  switch (strategy) {
    case ex::ClipStrategy::ByteCopy: return bits;
    case ex::ClipStrategy::CompressedDecode: return 24;
    // Leaves the switch for the rules below, which depend on the encoding.
    case ex::ClipStrategy::UncompressedDecode: break;
  }
  if (plan.info.encoding == "float") return bits == 64 ? 64 : 32;
  return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 24;
}

// Maps each kind of error to a code and a text for the reader. export_clips compares the code
// "cancelled" to end the run, so that string must stay the same in both places.
CmdError clip_item_error(const ex::ClipExportError& e) {
  using K = ex::ClipExportError::Kind;
  switch (e.kind) {
    case K::Request: return CmdError::make("writeFailed", "the clip was not written: the range may be past the decoded audio");
    case K::Format: return CmdError::make("unreadable", "this file cannot be clipped (the format or its header is not supported)");
    case K::TooLarge:
      return CmdError::make("fileTooLarge", "the clip would be larger than 4 GB, which the app does not write (no RF64)")
          .with_hint("use a shorter --range");
    case K::Io:
      // write_one retries a taken name itself, so its own calls do not get this text.
      if (e.already_exists()) return CmdError::make("writeFailed", "a file with the same name already exists");
      return CmdError::make("writeFailed", "could not write the file (" + e.io.message() + ")")
          .with_hint("the drive may be full or disconnected; check the folder, then retry");
    case K::Read:
      // Told apart from a damaged file because installing the libraries can cure it.
      if (e.decoder_missing) {
        return CmdError::make("unreadable", "could not decode the audio")
            .with_hint(
                "the decoder libraries (FFmpeg: " + std::string(audio_core::kDecoderLibraryNames) +
                ") cannot be loaded here, so compressed files cannot be decoded; install them and "
                "restart Orvane");
      }
      return CmdError::make("unreadable", "could not decode the audio");
    case K::Write: return CmdError::make("writeFailed", "could not write the clip");
    case K::Cancelled: return CmdError::make("cancelled", "cancelled");
  }
  // Reached only if the kind holds a value outside the cases above.
  return CmdError::make("writeFailed", "could not write the clip");
}

// Failed sounds and a cancelled run are reported in the end record, and the function still returns
// success. It returns an error only when rows cannot be loaded or an item cannot be sent.
Result<void, CmdError> export_clips(const ClipRun& run, const q::Evaluation& evaluation, q::SoundRowLoader& loader,
                                    q::QueryReply& reply) {
  reply.start_list();
  detail::ExportTotals totals;
  std::uint64_t cut = 0;
  std::atomic<bool> cancelled{false};
  const auto& keys = evaluation.keys;
  // The flag is tested here as well, so that no further batch is loaded once the inner loop has
  // stopped.
  for (std::size_t first = 0; first < keys.size() && !cancelled.load(); first += kBatch) {
    q::SoundKeys batch(keys.begin() + static_cast<std::ptrdiff_t>(first),
                       keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), first + kBatch)));
    auto rows = loader.rows(batch);
    ORVANE_TRY(rows);
    for (auto& row : *rows) {
      if (reply.reader_gone()) cancelled.store(true);
      if (cancelled.load()) break;
      // The conditional yields a temporary copy in both cases, and binding it to a const reference
      // keeps it alive for the rest of the iteration.
      const SortedJson& path_value = row.fields.contains("path") ? row.fields["path"] : SortedJson(nullptr);
      const std::string source = path_value.is_string() ? path_value.get<std::string>() : std::string();
      std::optional<double> length_s;
      if (row.fields.contains("length_s") && row.fields["length_s"].is_number()) length_s = row.fields["length_s"].get<double>();

      auto outcome = clip_item(run, source, length_s, reply, cancelled);
      reply.mark_activity();
      // A sound interrupted midway gets no item and is not counted as failed; the end record
      // speaks for it.
      if (!outcome.done && outcome.done.error().code == "cancelled") {
        cancelled.store(true);
        break;
      }
      // Begins with a null dest, which stays in place when the sound failed.
      SortedJson item{{"id", row.fields.contains("id") ? row.fields["id"] : SortedJson(nullptr)}, {"dest", nullptr}, {"source", path_value}};
      if (outcome.done) {
        const Attempt& a = *outcome.done;
        // In whole milliseconds, as every length is given.
        const double length = static_cast<double>(audio_core::whole_ms(a.frames, a.plan.output_rate)) / 1000.0;
        item["dest"] = a.dest.string();
        item["format"] = a.plan.aiff ? "aiff" : "wav";
        item["sample_rate"] = a.plan.output_rate;
        item["channels"] = a.plan.info.channels;
        item["bit_depth"] = a.bit_depth;
        item["length_s"] = std::isfinite(length) ? SortedJson(length) : SortedJson(nullptr);
        item["bytes"] = a.bytes;
        ++totals.written;
        totals.bytes += a.bytes;
        // Counted only for clips that succeeded, so the warning about shortened clips does not
        // include failures.
        if (outcome.cut) ++cut;
      } else {
        const CmdError& e = outcome.done.error();
        item["error"] = detail::item_error_json(e);
        ++totals.failed;
        logging::warn(kLog, "CLI: export files で書き出せませんでした: {} source={} code={}", e.message, source, e.code);
      }
      if (auto sent = reply.item(item); !sent) return sent;
      // Sent right away, because one clip can take long and the reader should see each result as
      // it is finished.
      if (auto sent = reply.flush_items(); !sent) return sent;
    }
  }
  // Covers both ways of stopping: the reader going away between sounds and the writer being
  // interrupted.
  const bool was_cancelled = cancelled.load();
  if (was_cancelled)
    logging::warn(kLog, "CLI: export files (部分書き出し) を取り消しました。書き終えた分は残します written={} failed={}", totals.written,
                  totals.failed);

  // The audio-only notice leads the list; the later ones are added through push_unique_text, so a
  // repeated text appears once.
  std::vector<std::string> warnings{kAudioOnly};
  for (const auto& w : q::warnings_with_unmatched(evaluation)) q::push_unique_text(warnings, w);
  if (cut > 0)
    q::push_unique_text(warnings, fmt::format("the end of --range was past the end of {} file(s); those clips end at the end of the file", cut));
  for (auto& w : loader.take_warnings()) q::push_unique_text(warnings, std::move(w));
  for (const auto& w : run.guard.notes) q::push_unique_text(warnings, w);
  SortedJson end{{"dry_run", run.dry_run}, {"totals", totals.json()}, {"warnings", warnings}};
  if (was_cancelled) end["cancelled"] = true;
  // Present after a cancelled run even when no sound failed, and after a complete run with at
  // least one failure.
  if (was_cancelled || totals.failed > 0) end["error"] = detail::item_error_json(detail::partial_export_error(totals, was_cancelled));
  reply.end_meta(end);
  return {};
}

}  // namespace orvane::cli_verbs
