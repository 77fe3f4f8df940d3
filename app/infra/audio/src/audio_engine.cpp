// The engine thread: takes every EngineCommand in arrival order, drops play
// requests that a newer one superseded, and reports through events.
#include "infra_audio/audio_engine.h"

#include <cstdlib>

#include "base/logging.h"
#include "frame_math.h"
#include "playback_engine.h"

namespace orvane::infra::audio {
namespace {

constexpr std::string_view kLog = "orvane::infra::audio_backend";
constexpr std::string_view kPlaybackLog = "orvane::playback";

// End-to-end tests make a load fail for paths holding a chosen text.
std::optional<std::string> injected_load_failure(const std::string& path) {
  // Both variables must be set for a load to fail here. The empty text is ruled out below because
  // find would match it in every path.
  if (std::getenv("ORVANE_E2E_DATA_DIR") == nullptr) return std::nullopt;
  const char* needle = std::getenv("ORVANE_E2E_PLAYBACK_FAIL_SUBSTR");
  if (needle == nullptr || *needle == '\0' || path.find(needle) == std::string::npos) {
    return std::nullopt;
  }
  return std::string("E2E 注入: load 失敗 (path に \"") + needle + "\" を含む)";
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  const auto d = std::chrono::steady_clock::now() - since;
  // A negative duration is raised to 0 before the cast, which would otherwise wrap it to a huge
  // unsigned number.
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

// Handles one command to its end before taking the next, all on one thread, so a handler can
// replace engine_ without a lock.
class EngineLoop {
 public:
  EngineLoop(std::shared_ptr<EngineShared> shared, std::shared_ptr<OutputBackend> backend,
             OutputConfig config)
      : shared_(std::move(shared)),
        backend_(std::move(backend)),
        engine_(std::make_unique<PlaybackEngine>(backend_, std::move(config), shared_->emitter)) {}

  void run() {
    // An empty result from receive ends the loop and with it the thread.
    while (auto command = shared_->commands.receive()) {
      std::visit([this](auto& c) { handle(c); }, *command);
    }
    logging::info(kLog, "audio engine thread exit");
  }

 private:
  AudioEmitter& emitter() { return *shared_->emitter; }
  // Other threads can raise the requested generation at any moment, so the answer holds only for
  // the instant of the call.
  bool current(std::uint64_t generation) const {
    return shared_->requested_generation.load() == generation;
  }
  // Copies the value out under the lock, so the engine is never called with play_end_mutex held.
  std::optional<std::uint64_t> read_play_end() {
    std::lock_guard lock(shared_->play_end_mutex);
    return shared_->play_end.play_end;
  }
  // The error text goes out only while the request is still the newest, but the cancellation goes
  // out in either case, so the front-end learns that this generation will not play.
  void fail_play(const char* what, std::uint64_t generation, const std::string& error) {
    logging::warn(kLog, "{} 失敗 (gen={}): {}", what, generation, error);
    if (current(generation)) emitter().emit_playback_error(error);
    emitter().emit_playback_cancelled(generation);
  }

  // The generation is checked before the load, to skip useless work, and again after it, because a
  // newer request may arrive meanwhile. If generation 6 is requested while 5 loads, 5 is stopped
  // and cancelled without being played, and 6 follows when its own command is taken.
  void handle(command::LoadAndPlay& c) {
    if (!current(c.generation)) {
      logging::debug(kLog, "stale LoadAndPlay を破棄 (gen={})", c.generation);
      emitter().emit_playback_cancelled(c.generation);
      return;
    }
    Result<void, std::string> loaded{};
    if (auto injected = injected_load_failure(c.prepared.path)) {
      loaded = unexpected(std::move(*injected));
    } else {
      loaded = engine_->load(std::move(c.prepared));
    }
    if (!loaded) return fail_play("load", c.generation, loaded.error());
    if (!current(c.generation)) {
      engine_->stop();
      emitter().emit_playback_cancelled(c.generation);
      return;
    }
    // The play end is set after the load and before play, so playback starts with it in place. It
    // is read from the shared cell at this point and so includes changes made since the request
    // was sent.
    engine_->set_play_end(read_play_end());
    if (auto played = engine_->play(c.start_frame); !played) {
      return fail_play("play", c.generation, played.error());
    }
    logging::record(logging::Level::Info, kPlaybackLog, "再生開始 (invoke 受理 → engine.play 完了)",
                    {{"generation", std::to_string(c.generation)},
                     {"elapsed_ms", std::to_string(elapsed_ms(c.accepted_at))}});
    // Stored last: a failed or superseded request leaves the earlier confirmed generation
    // standing.
    shared_->confirmed_generation.store(c.generation);
  }
  void handle(command::Pause&) { engine_->pause(); }
  void handle(command::Stop&) { engine_->stop(); }
  void handle(command::Seek& c) { engine_->seek(c.file_frame); }
  void handle(command::SetLoop& c) { engine_->set_loop(c.start, c.end, c.enabled); }
  // The command carries no value. Several queued ones each apply whatever the shared cell holds
  // when they are handled.
  void handle(command::ApplyPlayEnd&) { engine_->set_play_end(read_play_end()); }
  void handle(command::SetVolume& c) {
    engine_->state().volume.store(std::clamp(c.volume, 0.0f, 1.0f));
  }
  void handle(command::SetSpeed& c) { engine_->set_speed(c.speed); }
  void handle(command::GetState& c) {
    SharedPlaybackState& s = engine_->state();
    PlaybackStateSnapshot snap;
    // The position counts output frames. With a factor of 2 and a 48000 Hz file, position 96000
    // becomes file frame 48000, reported as 1.0 second.
    const std::uint64_t position = s.position.load();
    if (const auto& file = engine_->loaded()) {
      snap.file_frame = file_frame_of(position, engine_->factor());
      snap.position_seconds =
          file->sample_rate == 0 ? 0.0 : double(snap.file_frame) / file->sample_rate;
    } else {
      // With no file there is no factor, so the output position is reported as it is and timed by
      // the output rate.
      snap.file_frame = position;
      const std::uint32_t rate = engine_->config().sample_rate;
      snap.position_seconds = rate == 0 ? 0.0 : double(position) / rate;
    }
    snap.playing = s.active.load() && !s.paused.load();
    snap.confirmed_generation = shared_->confirmed_generation.load();
    c.reply.send(snap);
  }

  // Opens the new device before touching the current engine, so a failure leaves playback as it
  // was. After that the state is copied out, the old engine is stopped and unloaded, and a new one
  // is built and given the same state.
  void handle(command::SetDevice& c) {
    auto config = open_output_device(*backend_, c.device_id);
    if (!config) {
      logging::warn(kLog, "デバイス切替失敗 (現デバイス維持): {}", config.error());
      return;
    }
    SharedPlaybackState& old = engine_->state();
    const bool active = old.active.load();
    const bool playing = active && !old.paused.load();
    const bool paused = active && old.paused.load();
    // Loop bounds, play end and position are carried over in file frames, since output frames
    // change with the device rate. At normal speed, frame 44100 of a 44100 Hz file is output frame
    // 44100 on a 44100 Hz device but 48000 on a 48000 Hz one.
    const LoopSlot loop = old.loop.load();
    const PlayEndSlot end = old.play_end.load();
    std::optional<PreparedAudio> file = engine_->loaded();
    const std::uint64_t position = engine_->file_position();
    const float volume = std::clamp(old.volume.load(), 0.0f, 1.0f);
    const float speed = old.speed.load();
    // The old engine is silenced before the next one can play, so the two do not sound together.
    engine_->stop();
    engine_->unload();

    auto next = std::make_unique<PlaybackEngine>(backend_, *config, shared_->emitter);
    next->state().volume.store(volume);
    // The speed is set before the loop bounds and the position, because their output frames depend
    // on it.
    next->set_speed(speed);
    if (file) {
      // A failed reload is only logged; the new engine still takes over below, and the loop, play
      // end and position are not restored.
      if (auto reloaded = next->load(std::move(*file)); !reloaded) {
        logging::warn(kLog, "デバイス切替後の再ロード失敗: {}", reloaded.error());
      } else {
        next->set_loop(loop.file_start, loop.file_end, loop.enabled);
        next->set_play_end(end.present ? std::optional(end.file_frame) : std::nullopt);
        if (playing) {
          if (auto resumed = next->play(position); !resumed) {
            logging::warn(kLog, "デバイス切替後の再生再開失敗: {}", resumed.error());
          }
        } else if (paused) {
          // A paused sound keeps its place, so resuming continues there.
          next->state().position.store(output_frame_truncated(position, next->factor()));
        }
      }
    }
    // The old engine is kept until the new one is set up, and is destroyed by this assignment on
    // the engine thread.
    engine_ = std::move(next);
    logging::info(kLog, "出力デバイス切替 (再生継続): {}Hz / {}ch", config->sample_rate,
                  config->channels);
  }

  std::shared_ptr<EngineShared> shared_;
  std::shared_ptr<OutputBackend> backend_;
  std::unique_ptr<PlaybackEngine> engine_;
};

// Body of the engine thread, so the device is opened here and not in the caller of start. If that
// fails, the command queue is closed before the thread ends, as nothing would take commands from
// it.
void run_audio_engine(std::shared_ptr<EngineShared> shared, std::shared_ptr<OutputBackend> backend) {
  auto config = open_output_device(*backend, std::nullopt);
  if (!config) {
    logging::error(kLog, "オーディオ出力バックエンドの初期化に失敗: {}", config.error());
    shared->commands.close();
    return;
  }
  logging::info(kLog, "audio backend ready: {}Hz / {}ch", config->sample_rate, config->channels);
  EngineLoop loop(shared, std::move(backend), std::move(*config));
  loop.run();
}

}  // namespace

std::shared_ptr<AudioEngine> AudioEngine::start(std::shared_ptr<OutputBackend> backend,
                                                std::shared_ptr<AudioEmitter> emitter) {
  std::shared_ptr<AudioEngine> engine(new AudioEngine());
  engine->shared_ = std::make_shared<EngineShared>();
  // A null emitter keeps whatever EngineShared was created with.
  if (emitter) engine->shared_->emitter = std::move(emitter);
  engine->backend_ = backend;
  // The thread starts last, once the shared state is complete, and holds its own references to
  // that state and the backend.
  engine->thread_ = std::thread(run_audio_engine, engine->shared_, std::move(backend));
  return engine;
}

// Starts no thread, so sent commands stay in the queue until some other code receives them.
std::shared_ptr<AudioEngine> AudioEngine::detached(std::shared_ptr<OutputBackend> backend) {
  std::shared_ptr<AudioEngine> engine(new AudioEngine());
  engine->shared_ = std::make_shared<EngineShared>();
  engine->backend_ = std::move(backend);
  return engine;
}

AudioEngine::~AudioEngine() {
  // Closing the queue lets the loop finish; joining first would wait forever. A detached engine
  // has no thread to join.
  shared_->commands.close();
  if (thread_.joinable()) thread_.join();
}

bool AudioEngine::send(EngineCommand command) { return shared_->commands.send(std::move(command)); }

}  // namespace orvane::infra::audio
