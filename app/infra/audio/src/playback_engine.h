#pragma once
// One output device's playback: the loaded file, the output stream, the
// decoder thread and the state they share. Owned and driven by the engine
// thread alone; the decoder and the output callback meet it only through
// SharedPlaybackState and the ring.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio_core/playback_decoder.h"
#include "callback_relay.h"
#include "infra_audio/audio_emitter.h"
#include "infra_audio/output_backend.h"
#include "infra_audio/prepared_audio.h"
#include "shared_state.h"

namespace orvane::infra::audio {

class PlaybackEngine {
 public:
  PlaybackEngine(std::shared_ptr<OutputBackend> backend, OutputConfig config,
                 std::shared_ptr<AudioEmitter> emitter);
  ~PlaybackEngine();  // stops playback and the relay thread
  PlaybackEngine(const PlaybackEngine&) = delete;
  PlaybackEngine& operator=(const PlaybackEngine&) = delete;

  // Stops, then loads. Errors: "ファイルのサンプルレートが0です",
  // "ファイルのチャンネル数が0です" (the previous file stays loaded).
  Result<void, std::string> load(PreparedAudio prepared);
  void unload() { loaded_.reset(); }
  // Plays the loaded file from a file frame (the start when none). Errors:
  // "ファイルがロードされていません", "ファイルが見つかりません: {}",
  // "ストリーム作成に失敗: {}", "再生開始に失敗: {}".
  Result<void, std::string> play(std::optional<std::uint64_t> start_frame);
  void stop();
  void pause();
  // Moves the play position (file frame, clamped to the file).
  void seek(std::uint64_t file_frame);
  void set_speed(float speed);
  void set_loop(std::uint64_t start, std::uint64_t end, bool enabled);
  void set_play_end(std::optional<std::uint64_t> file_frame);

  const std::optional<PreparedAudio>& loaded() const { return loaded_; }
  const OutputConfig& config() const { return config_; }
  SharedPlaybackState& state() { return *state_; }
  // Output frames per file frame at the current speed (ratio 1 with no file).
  double factor() const;
  // The current position in file frames.
  std::uint64_t file_position() const;

 private:
  void publish_loop(const LoopSlot& loop);
  void send_refill();
  void relay_loop();
  // Sends the held Started of play `serial` once its first audio is in the
  // output ring or it ended without failing; true while it is still held
  // and nothing but a look at the ring will tell when to send it.
  bool announce_start(std::uint64_t serial, bool ended);
  // The reason a stop at the end of the data is told with: a file that is
  // shorter now than at its start was cut while it played.
  StopReason end_reason(StopReason reason);

  std::shared_ptr<OutputBackend> backend_;
  OutputConfig config_;
  std::shared_ptr<AudioEmitter> emitter_;
  std::shared_ptr<SharedPlaybackState> state_ = std::make_shared<SharedPlaybackState>();
  std::optional<PreparedAudio> loaded_;
  std::unique_ptr<OutputStream> stream_;
  std::shared_ptr<audio_core::FloatRing> ring_;
  std::thread decoder_;

  // The relay thread forwards the callback's notices; the decoder channel and
  // the play serial it checks notices against change with every play.
  std::shared_ptr<CallbackRelay> relay_ = std::make_shared<CallbackRelay>();
  std::mutex relay_mutex_;
  std::shared_ptr<audio_core::DecodeRequestChannel> requests_;
  std::uint64_t play_serial_ = 0;
  // Why the last decoder that could not open its file failed, for the relay.
  std::string decoder_failure_;
  // A play counts as started only once audio has come: its Started waits
  // here until the decoder has put its first block in the ring, and a
  // decoder that gives up first leaves it unsent.
  struct HeldStart {
    std::uint64_t serial = 0;
    PlaybackEvent event;
    std::shared_ptr<audio_core::FloatRing> ring;
  };
  std::optional<HeldStart> held_start_;
  // The playing file and its size when the play started.
  std::string playing_path_;
  std::optional<std::uintmax_t> playing_size_;
  bool relay_stop_ = false;
  std::thread relay_thread_;
};

}  // namespace orvane::infra::audio
