/*
 * Runs playback across four threads: the engine's caller, a decoder thread per play, the output
 * callback and a relay thread that lives as long as the engine. play() starts a decoder that fills
 * a new ring, then a stream whose callback drains it; the callback leaves notices and refill
 * wishes with the relay, which passes them on to the emitter and the decoder. The play serial,
 * changed under relay_mutex_ at each start and stop, lets the relay drop notices of an earlier
 * play. Positions are kept in output frames, so a change of file or speed means converting loop,
 * play end and position again.
 */
#include "playback_engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "audio_core/pcm_decoder.h"
#include "base/logging.h"
#include "frame_math.h"
#include "output_renderer.h"

namespace orvane::infra::audio {
namespace {

constexpr std::string_view kLog = "orvane::infra::audio_backend";
constexpr std::size_t kDecoderQueue = 16;
constexpr float kMinSpeed = 0.01f, kMaxSpeed = 100.0f;

// The match is exact and lower-case; any other format name goes to the PCM decoder.
bool is_compressed(std::string_view format) {
  constexpr std::array<std::string_view, 5> kNames = {"mp3", "aac", "m4a", "ogg", "flac"};
  return std::find(kNames.begin(), kNames.end(), format) != kNames.end();
}

// Half a second of output, and never less than two device buffers.
std::size_t ring_capacity(const OutputConfig& c) {
  // Zero fields fall back to 48000 Hz and 2 channels so the ring never has zero capacity. At 48000
  // Hz, 2 channels and 1024-frame buffers it holds max(24000, 2048) * 2 = 48000 floats.
  const std::size_t rate = c.sample_rate == 0 ? 48000 : c.sample_rate;
  const std::size_t channels = c.channels == 0 ? 2 : c.channels;
  return std::max<std::size_t>(rate / 2, 2 * std::size_t{c.buffer_frames}) * channels;
}

}  // namespace

PlaybackEngine::PlaybackEngine(std::shared_ptr<OutputBackend> backend, OutputConfig config,
                               std::shared_ptr<AudioEmitter> emitter)
    : backend_(std::move(backend)), config_(std::move(config)), emitter_(std::move(emitter)) {
  // Started in the body, once the members relay_loop() uses have been constructed.
  relay_thread_ = std::thread([this] { relay_loop(); });
}

PlaybackEngine::~PlaybackEngine() {
  // The decoder is joined here first, while the mutex and state it uses still exist. The relay is
  // joined without relay_mutex_ held, as its loop needs that lock to see relay_stop_.
  stop();
  {
    std::lock_guard lock(relay_mutex_);
    relay_stop_ = true;
  }
  relay_->wake();
  relay_thread_.join();
}

void PlaybackEngine::relay_loop() {
  // Read before the round's work, so that wait() compares against the signal as it stood before
  // the round and not after it.
  std::uint32_t seen = relay_->signal();
  for (;;) {
    std::shared_ptr<audio_core::DecodeRequestChannel> requests;
    std::uint64_t serial = 0;
    {
      // One consistent view per round: the channel and the serial belong to the same play.
      std::lock_guard lock(relay_mutex_);
      if (relay_stop_) return;
      requests = requests_;
      serial = play_serial_;
    }
    if (relay_->take_refill() && requests) {
      // Asks for half a second of frames, 24000 at 48000 Hz.
      requests->try_send({audio_core::DecodeRequest::Kind::Fill,
                          state_->output_rate.load() / 2, 0});
    }
    while (auto notice = relay_->take_notice()) {
      // stop() moves the serial on, so what a finished play left behind is discarded here.
      if (notice->play_serial != serial) continue;
      PlaybackEvent event{};
      if (notice->kind == CallbackNotice::Kind::Failed) {
        std::string why;
        {
          std::lock_guard lock(relay_mutex_);
          // Copied under the lock because the decoder thread writes it under the same one.
          why = decoder_failure_;
          held_start_.reset();  // it never sounded
        }
        // Silent before the window hears of it, as a stop is.
        emitter_->mark_silent();
        emitter_->emit_playback_error(why);
        continue;
      }
      // A play that loops or ends was heard, or had nothing to hear: its
      // start is told before that.
      announce_start(serial, true);
      if (notice->kind == CallbackNotice::Kind::Loop) {
        event.kind = PlaybackEvent::Kind::LoopReached;
        event.loop_count = notice->loop_count;
        event.loop_start_file_frame = notice->loop_start_file_frame;
      } else {
        event.kind = PlaybackEvent::Kind::Stopped;
        event.reason = end_reason(notice->reason);
      }
      emitter_->emit(event);
    }
    if (announce_start(serial, false)) {
      // The decoder's first block sends no wake: the ring is looked at again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Refreshed before the next round reads any state, for the same reason as at the top of the
      // loop.
      seen = relay_->signal();
      continue;
    }
    seen = relay_->wait(seen);
  }
}

// False means nothing is left to wait for: the event was sent, was dropped as stale, or belongs to
// a failed play whose notice will clear it. True makes the relay poll every millisecond.
bool PlaybackEngine::announce_start(std::uint64_t serial, bool ended) {
  std::lock_guard lock(relay_mutex_);
  if (!held_start_) return false;
  if (held_start_->serial != play_serial_) {
    held_start_.reset();
    return false;
  }
  if (held_start_->serial != serial) return true;  // a play newer than the relay's round
  // The decoder says it failed before it says it finished, so a finish read
  // first is never taken for a clean end of a failed play.
  const bool finished = state_->decoder->finished.load();
  if (state_->decoder_failed.load()) return false;  // its Failed notice follows
  // A loop or stop notice, or a finished decoder, settles the matter even with an empty ring: a
  // very short play may already have been drained.
  if (!ended && !finished && held_start_->ring->available() == 0) return true;
  // Emitted with relay_mutex_ held. stop() needs that lock to retire the play, so a Started cannot
  // slip out after it.
  emitter_->emit(held_start_->event);
  held_start_.reset();
  return false;
}

StopReason PlaybackEngine::end_reason(StopReason reason) {
  // Only a natural end is questioned; a stop at the play end keeps its reason.
  if (reason != StopReason::EndOfFile) return reason;
  std::string path;
  std::optional<std::uintmax_t> size_at_start;
  {
    std::lock_guard lock(relay_mutex_);
    path = playing_path_;
    size_at_start = playing_size_;
  }
  if (!size_at_start) return reason;
  std::error_code error;
  // Asked for outside the lock, so slow storage does not hold up the engine or the decoder. A file
  // of 1000 bytes at the start and 600 now gives EndedEarly; a failed query or a grown file keeps
  // EndOfFile.
  const std::uintmax_t now = std::filesystem::file_size(path, error);
  return !error && now < *size_at_start ? StopReason::EndedEarly : reason;
}

double PlaybackEngine::factor() const {
  return output_per_file(loaded_ ? loaded_->ratio : 1.0, state_->speed.load());
}

std::uint64_t PlaybackEngine::file_position() const {
  return file_frame_of(state_->position.load(), factor());
}

// The loop is held twice, once for the output callback and once for the decoder. Both copies have
// to change together, since the callback checks its own loop end against the wraps the decoder
// reports.
void PlaybackEngine::publish_loop(const LoopSlot& loop) {
  state_->loop.store(loop);
  state_->decoder->set_loop({loop.file_start, loop.file_end, loop.out_start, loop.out_end,
                             loop.enabled});
}

// Takes the lock because the relay thread reads requests_ too. Without a running play it does
// nothing.
void PlaybackEngine::send_refill() {
  std::lock_guard lock(relay_mutex_);
  if (requests_) {
    requests_->try_send({audio_core::DecodeRequest::Kind::Fill, state_->output_rate.load() / 2, 0});
  }
}

Result<void, std::string> PlaybackEngine::load(PreparedAudio prepared) {
  stop();
  if (prepared.sample_rate == 0) return unexpected(std::string("ファイルのサンプルレートが0です"));
  if (prepared.channels == 0) return unexpected(std::string("ファイルのチャンネル数が0です"));
  prepared.output_sample_rate = config_.sample_rate;
  prepared.output_channels = config_.channels;
  // A 44100 Hz file on a 48000 Hz device gives about 1.088 output frames per file frame.
  prepared.ratio = static_cast<double>(config_.sample_rate) / prepared.sample_rate;
  prepared.output_frames = output_frame_truncated(prepared.total_frames, prepared.ratio);
  loaded_ = std::move(prepared);
  state_->output_rate.store(config_.sample_rate);
  state_->output_channels.store(config_.channels);

  // An enabled loop survives a load: its file frames stay and its output frames are worked out
  // again. This must follow the assignment of loaded_, which factor() reads. The play end, in
  // contrast, is cleared.
  LoopSlot loop = state_->loop.load();
  if (loop.enabled) {
    loop.out_start = output_frame_nearest(loop.file_start, factor());
    loop.out_end = output_frame_nearest(loop.file_end, factor());
    publish_loop(loop);
  }
  state_->play_end.store({});
  return {};
}

Result<void, std::string> PlaybackEngine::play(std::optional<std::uint64_t> start_frame) {
  if (!loaded_) return unexpected(std::string("ファイルがロードされていません"));
  if (stream_) stop();
  const PreparedAudio& file = *loaded_;
  if (!is_regular_file(file.path)) return unexpected("ファイルが見つかりません: " + file.path);

  SharedPlaybackState& s = *state_;
  s.stop_reported.store(false);
  // Cleared before the new decoder thread exists; a finish left over from the last play would end
  // this one at once.
  s.clear_decoder_reports();
  s.loop_count.store(0);
  s.starting.store(true);
  const std::uint64_t start = start_frame ? output_frame_truncated(*start_frame, factor()) : 0;
  s.position.store(start);
  s.request_restart(start);
  s.restart_requested.store(false);  // a start is marked by `starting`
  // While flush is set the renderer throws away the ring and plays silence, which a start with a
  // fresh ring does not need.
  s.decoder->flush.store(false);     // nothing buffered yet
  s.decoder->speed.store(s.speed.load());

  // A new ring for each play, shared by the decoder, the renderer and the held start, so none of
  // them sees samples of another play.
  ring_ = std::make_shared<audio_core::FloatRing>(ring_capacity(config_));
  auto requests = std::make_shared<audio_core::DecodeRequestChannel>(kDecoderQueue);
  audio_core::DecodeThreadParams params;
  params.requests = requests;
  params.path = file.path;
  params.format_type = file.format_name;
  params.source_channels = file.channels;
  params.total_frames = file.total_frames;
  params.rate_ratio = file.ratio;
  params.output_channels = config_.channels;
  params.ring = ring_;
  params.shared = s.decoder;
  const bool compressed = is_compressed(file.format_name);
  if (!compressed) {
    params.pcm_reader = audio_core::file_range_reader(
        audio_core::pcm_source_from_info(file.path, file.info));
  }
  // A decoder that ends by itself reports the end of its data, so the play
  // stops instead of running silent for ever; one that gave up on the file
  // says why first, and the play ends as a failure.
  s.decoder_failed.store(false);
  // The thread also uses the engine's mutex and failure text through this, so it has to be joined
  // before the engine goes away; stop() does that.
  decoder_ = std::thread([this, params = std::move(params), compressed, state = state_]() mutable {
    auto why = compressed ? audio_core::decode_thread_compressed(std::move(params))
                          : audio_core::decode_thread_pcm(std::move(params));
    // The order matters: text, then decoder_failed, then finished. Whoever sees finished can
    // already see the failure, and whoever sees the failure finds its text in place.
    if (why) {
      {
        std::lock_guard lock(relay_mutex_);
        decoder_failure_ = std::move(*why);
      }
      state->decoder_failed.store(true);
    }
    state->decoder->finished.store(true);
  });
  std::error_code size_error;
  // The size is the reference end_reason() compares against; if it cannot be read, that check is
  // skipped for this play.
  const std::uintmax_t size = std::filesystem::file_size(file.path, size_error);
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(relay_mutex_);
    requests_ = requests;
    serial = ++play_serial_;
    playing_path_ = file.path;
    playing_size_ = size_error ? std::nullopt : std::optional<std::uintmax_t>(size);
  }
  // Has to follow the assignment of requests_, which it sends through. The decoder can thus begin
  // filling the ring while the stream is still being built.
  send_refill();

  auto renderer = std::make_shared<OutputRenderer>(state_, ring_, config_.channels, relay_, serial);
  // The callback owns the renderer through its shared_ptr, so the renderer lives as long as the
  // stream keeps the callback.
  auto stream = backend_->build_stream(
      config_, [renderer](float* out, std::size_t n) { renderer->render(out, n); },
      [](const std::string& error) { logging::error(kLog, "オーディオストリームエラー: {}", error); });
  if (!stream) {
    // The decoder is already running at this point, so a failed stream needs the full stop() to
    // end and join it.
    stop();
    return unexpected("ストリーム作成に失敗: " + stream.error());
  }
  stream_ = std::move(*stream);
  if (auto started = stream_->start(); !started) {
    stop();
    return unexpected("再生開始に失敗: " + started.error());
  }
  // Held until audio has come: the relay sends it before anything else of
  // this play (the output does nothing before `active`), so the end of a
  // play that ends at once always follows it, and a decoder that gives up
  // on the file first leaves it unsent.
  PlaybackEvent event{};
  event.kind = PlaybackEvent::Kind::Started;
  event.file_path = file.path;
  event.file_sample_rate = file.sample_rate;
  event.total_file_frames = file.total_frames;
  {
    std::lock_guard lock(relay_mutex_);
    held_start_ = HeldStart{serial, std::move(event), ring_};
  }
  s.active.store(true);
  s.paused.store(false);
  // Wakes the relay so that it finds the held start and begins to watch the ring.
  relay_->wake();
  return {};
}

// Also works with nothing playing. The play is retired first, then the stream, then the decoder,
// and the shared flags are reset last.
void PlaybackEngine::stop() {
  std::shared_ptr<audio_core::DecodeRequestChannel> requests;
  {
    std::lock_guard lock(relay_mutex_);
    requests = std::move(requests_);
    ++play_serial_;  // notices of the ending play are not sent any more
    held_start_.reset();
  }
  stream_.reset();
  if (requests) {
    requests->try_send({audio_core::DecodeRequest::Kind::Stop, 0, 0});
    requests->close();
  }
  // Joined without relay_mutex_ held: a failing decoder takes that lock to store its reason, and
  // the two would wait for each other for ever.
  if (decoder_.joinable()) decoder_.join();
  SharedPlaybackState& s = *state_;
  s.active.store(false);
  s.paused.store(false);
  s.restart_requested.store(false);
  s.flush_requested.store(false);
  s.starting.store(false);
  // Reset only after the join, because the decoder thread sets finished, and perhaps
  // decoder_failed, as its last act.
  s.clear_decoder_reports();
  s.decoder_failed.store(false);
  s.position.store(0);
  ring_.reset();
  emitter_->mark_silent();
}

void PlaybackEngine::pause() {
  if (!stream_) return;
  if (auto paused = stream_->pause(); !paused) {
    logging::warn(kLog, "ストリーム一時停止に失敗: 一時停止に失敗: {}", paused.error());
  }
  // Set even when the stream refused to pause: the renderer then puts out silence and the position
  // stands still.
  state_->paused.store(true);
  emitter_->mark_silent();
}

void PlaybackEngine::seek(std::uint64_t file_frame) {
  if (!loaded_) {
    logging::warn(kLog, "seek 失敗: {}", "ファイルがロードされていません");
    return;
  }
  // Avoids wrapping below zero for an empty file. In a file of 1000 frames a seek to 5000 goes to
  // frame 999.
  const std::uint64_t last = loaded_->total_frames == 0 ? 0 : loaded_->total_frames - 1;
  const std::uint64_t target = output_frame_truncated(std::min(file_frame, last), factor());
  SharedPlaybackState& s = *state_;
  // Lets the end of the data be reported again after a seek back from it.
  s.stop_reported.store(false);
  s.clear_decoder_reports();
  if (stream_) {
    // The stream is paused while position and restart change; a failure is logged and the seek
    // goes on.
    if (auto paused = stream_->pause(); !paused) {
      logging::warn(kLog, "シーク時のストリーム一時停止に失敗: {}", paused.error());
    }
  }
  // Makes the callback drop what was buffered for the old position.
  s.flush_requested.store(true);
  s.request_restart(target);
  s.position.store(target);
  send_refill();
  if (stream_) {
    if (auto started = stream_->start(); !started) {
      logging::warn(kLog, "シーク後のストリーム再開に失敗: {}", started.error());
    }
  }
}

void PlaybackEngine::set_loop(std::uint64_t start, std::uint64_t end, bool enabled) {
  LoopSlot loop;
  if (enabled) {
    loop = {start, end, output_frame_nearest(start, factor()), output_frame_nearest(end, factor()),
            true};
  }
  publish_loop(loop);
  // A wrap the decoder has already reported would otherwise be taken for one of a later loop.
  if (!enabled) state_->decoder->loop_wrapped.store(false);
}

void PlaybackEngine::set_play_end(std::optional<std::uint64_t> file_frame) {
  if (!file_frame) {
    state_->play_end.store({});
    return;
  }
  // The file frame is stored beside the output frame so that set_speed() can convert it again.
  state_->play_end.store({*file_frame, output_frame_play_end(*file_frame, factor()), true});
}

void PlaybackEngine::set_speed(float speed) {
  SharedPlaybackState& s = *state_;
  const float old_speed = s.speed.load();
  // Changes under 0.0001 are ignored, which spares the flush and decoder restart below.
  if (std::abs(old_speed - speed) < 1e-4f) return;
  speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
  const double ratio = loaded_ ? loaded_->ratio : 1.0;
  // Goes through file frames to stay at the same place in the file: with ratio 1, output frame
  // 48000 at speed 1 becomes 24000 at speed 2.
  const std::uint64_t file_pos = file_frame_of(s.position.load(), output_per_file(ratio, old_speed));
  const std::uint64_t position = output_frame_truncated(file_pos, output_per_file(ratio, speed));
  // Stored before the loop and play end are set again, since both calls convert with factor(),
  // which reads this speed.
  s.speed.store(speed);
  s.decoder->speed.store(speed);
  LoopSlot loop = s.loop.load();
  if (loop.enabled) set_loop(loop.file_start, loop.file_end, true);
  const PlayEndSlot end = s.play_end.load();
  if (end.present) set_play_end(end.file_frame);
  s.position.store(position);
  // The ring still holds audio made at the old speed, so it is dropped and the decoder restarts at
  // the converted position.
  s.flush_requested.store(true);
  s.request_restart(position);
  send_refill();
}

}  // namespace orvane::infra::audio
