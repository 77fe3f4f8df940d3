/*
 * Turns a whole file into the transport's overview peaks and a zoom mipmap in a single decode. A
 * request first takes a numbered turn from the one queue, then checks whether a later request has
 * arrived, and only then decodes. Each decoded block feeds both builders; the overview goes back
 * in the reply while the mipmap goes to the transport cache under the file's key. Paths that yield
 * no waveform drop the cached entry, except for an overtaken request, which leaves the cache
 * alone.
 */
#include "transport_waveform.h"

#include <condition_variable>
#include <mutex>

#include "audio_core/peaks.h"
#include "base/logging.h"
#include "infra_audio/peak_mipmap.h"
#include "infra_audio/prepared_audio.h"
#include "infra_audio/waveform_records.h"
#include "scan/block_decode.h"

namespace orvane::commands::playback {
namespace {

using namespace infra::audio;

constexpr std::string_view kLog = "orvane::infra::peak_mipmap";

json::Json result(json::Json waveform, json::Json spectrum, json::Json zoom) {
  json::Json out = json::Json::object();
  out["waveform"] = std::move(waveform);
  out["spectrum"] = std::move(spectrum);
  out["zoomBaseBucket"] = std::move(zoom);
  return out;
}

// The cached mipmap goes too, so that zoom requests cannot be answered from an earlier decode of a
// file that now gives no waveform.
json::Json nothing(const std::string& path) {
  transport_cache().forget(path);
  return result(nullptr, nullptr, nullptr);
}

Result<json::Json, std::string> extract(const std::string& path, std::uint16_t target_width) {
  // Taken before the decode: if the file is rewritten meanwhile, the mipmap is filed under the old
  // metadata and not under the new.
  auto key = transport_cache_key(path);
  auto prepared = prepare_audio(path);
  if (!prepared) {
    transport_cache().forget(path);
    return unexpected(prepared.error());
  }
  const audio_core::AudioFileInfo& info = prepared->info;
  // A requested width of 0 becomes 1, so the overview has at least one bucket.
  const std::uint64_t width = std::max<std::uint16_t>(target_width, 1);
  auto reader = infra::scan::open_sample_reader(path, info);
  if (!reader) {
    // The loader's or the decoder's words: a missing decoder library is no
    // fault of the file, and the log must say which it was.
    logging::record(logging::Level::Warn, kLog, "トランスポート波形: デコーダを開けない",
                    {{"path", path}, {"error", reader.error().detail}});
    json::Json none = nothing(path);
    // The window says why compressed sounds have no waveform here.
    if (reader.error().kind == infra::scan::SampleOpenError::Kind::DecoderMissing) {
      none["decoderMissing"] = reader.error().detail;
    }
    return none;
  }
  // The sound's length, as the play goes by it.
  const std::uint64_t total = prepared->total_frames;
  const std::size_t channels = info.channels;
  if (channels == 0) return nothing(path);

  auto overview = audio_core::new_peaks_builder(channels, total, width);
  PeakMipmapBuilder mipmap(channels, total);
  auto decoded = infra::scan::decode_file_blocks(
      std::move(*reader),
      [&](std::span<const float> block) {
        overview.push_peaks(block.data(), block.size());
        mipmap.push(block.data(), block.size());
      },
      std::nullopt);
  if (!decoded) {
    logging::record(logging::Level::Warn, kLog, "トランスポート波形のデコードに失敗",
                    {{"path", path}, {"error", decoded.error()}});
    return nothing(path);
  }
  if (*decoded == 0) {
    logging::record(logging::Level::Warn, kLog, "トランスポート波形: デコードできたフレームが 0",
                    {{"path", path}});
    return nothing(path);
  }
  overview.finish();
  WaveformPeaks peaks;
  // What decoded: the reader reads on past a header that counts less.
  peaks.total_samples = *decoded;
  peaks.samples_per_peak = overview.frames_per_bucket();
  for (std::size_t c = 0; c < channels; ++c) {
    peaks.channels.push_back({overview.mins()[c], overview.maxs()[c]});
  }
  // The transport draws no spectrum: an empty one says so.
  json::Json spectrum = spectrum_json(WaveformSpectrum{});
  auto built = std::make_shared<const TransportMipmap>(std::move(mipmap).finish());
  if (!key) {
    // Unreadable metadata could never be matched again: nothing is cached.
    transport_cache().forget(path);
    return result(peaks_json(peaks), std::move(spectrum), nullptr);
  }
  // Read before the insert below moves the pointer away.
  const std::uint64_t base = built->base_bucket;
  transport_cache().insert(std::move(*key), std::move(built));
  return result(peaks_json(peaks), std::move(spectrum), base);
}

}  // namespace

// Draws the next number and waits for it under one lock. With next_ 3 and serving_ 1, a new turn
// gets 3 and waits until turns 1 and 2 have ended.
ExtractionQueue::Turn::Turn(ExtractionQueue& q) : q_(q) {
  std::unique_lock lock(q_.mutex_);
  mine_ = q_.next_++;
  q_.changed_.wait(lock, [&] { return q_.serving_ == mine_; });
}

ExtractionQueue::Turn::~Turn() {
  {
    std::lock_guard lock(q_.mutex_);
    ++q_.serving_;
  }
  // Wakes everyone, since each waiter looks for its own number and a single wake could reach the
  // wrong one.
  q_.changed_.notify_all();
}

bool ExtractionQueue::Turn::superseded() const {
  std::lock_guard lock(q_.mutex_);
  // Turn 4 leaves next_ at 5; a value of 6 or more means somebody drew a number after it.
  return q_.next_ > mine_ + 1;
}

std::uint64_t ExtractionQueue::waiting() const {
  std::lock_guard lock(mutex_);
  // The turn being served is not waiting: next_ 5 and serving_ 2 mean turn 2 runs and turns 3 and
  // 4 wait, so 2.
  return next_ - serving_ - (next_ > serving_ ? 1 : 0);
}

ExtractionQueue& extraction_queue() {
  static ExtractionQueue queue;
  return queue;
}

Result<json::Json, std::string> extract_transport_waveform(const std::string& path,
                                                           std::uint16_t target_width) {
  // Held to the end of the function, so the next request starts only after this decode and its
  // cache update.
  ExtractionQueue::Turn turn(extraction_queue());
  if (turn.superseded()) {
    logging::debug(kLog, "superseded transport waveform request dropped: {}", path);
    return result(nullptr, nullptr, nullptr);
  }
  return extract(path, target_width);
}

}  // namespace orvane::commands::playback
