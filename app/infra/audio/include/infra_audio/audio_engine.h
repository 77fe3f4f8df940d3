#pragma once
// The audio engine: one thread that owns the output device and the playback
// engine, and obeys EngineCommand values sent over one channel strictly in
// arrival order. Only GetState answers; everything else reaches the front-end
// as playback events and through the two play generations.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <variant>

#include "base/channel.h"
#include "infra_audio/audio_emitter.h"
#include "infra_audio/output_backend.h"
#include "infra_audio/prepared_audio.h"

namespace orvane::infra::audio {

struct PlaybackStateSnapshot {
  std::uint64_t file_frame = 0;
  double position_seconds = 0.0;
  bool playing = false;
  std::uint64_t confirmed_generation = 0;
};
using SnapshotChannel = BoundedChannel<PlaybackStateSnapshot>;

// The reply slot of GetState: closed when the command is dropped unanswered,
// so the asker learns at once that no answer will come.
class StateReply {
 public:
  explicit StateReply(std::shared_ptr<SnapshotChannel> channel) : channel_(std::move(channel)) {}
  StateReply(StateReply&&) noexcept = default;
  StateReply& operator=(StateReply&&) noexcept = default;
  ~StateReply() {
    if (channel_) channel_->close();
  }
  void send(const PlaybackStateSnapshot& snapshot) {
    if (channel_) channel_->try_send(snapshot);
  }

 private:
  std::shared_ptr<SnapshotChannel> channel_;
};

namespace command {
struct LoadAndPlay {
  std::optional<std::uint64_t> start_frame;
  PreparedAudio prepared;
  std::chrono::steady_clock::time_point accepted_at;
  std::uint64_t generation = 0;
};
struct Pause {};
struct Stop {};
struct Seek {
  std::uint64_t file_frame = 0;
};
struct SetLoop {
  std::uint64_t start = 0, end = 0;
  bool enabled = false;
};
struct ApplyPlayEnd {};
struct SetVolume {
  float volume = 1.0f;
};
struct SetSpeed {
  float speed = 1.0f;
};
struct SetDevice {
  std::optional<std::string> device_id;
};
struct GetState {
  StateReply reply;
};
}  // namespace command

using EngineCommand =
    std::variant<command::LoadAndPlay, command::Pause, command::Stop, command::Seek,
                 command::SetLoop, command::ApplyPlayEnd, command::SetVolume, command::SetSpeed,
                 command::SetDevice, command::GetState>;

// Which of the front-end's play-end requests still count.
struct PlayEndState {
  std::optional<std::uint64_t> play_end;  // file frame
  std::uint64_t page_generation = 0;
  std::uint64_t latest_seq = 0;
};

// The state every holder of the engine shares.
struct EngineShared {
  BoundedChannel<EngineCommand> commands{static_cast<std::size_t>(-1) / 2};  // unbounded
  std::shared_ptr<AudioEmitter> emitter = std::make_shared<AudioEmitter>();
  std::atomic<std::uint64_t> requested_generation{0};
  std::atomic<std::uint64_t> confirmed_generation{0};  // written by the engine thread only
  std::mutex play_end_mutex;
  PlayEndState play_end;
  std::mutex device_mutex;
  std::optional<std::string> selected_device;
  // Test hook: runs on the choosing thread between a device choice's send and
  // its store, so a test can make another choice or the watcher step in there.
  std::function<void()> device_choice_sent;
  std::counting_semaphore<3> preparing{3};
};

inline constexpr std::string_view kChannelClosedText = "sending on a disconnected channel";

// The handle kept in the program's state; every copy shares the same cells.
// Destroying the last AudioEngine closes the channel and waits for the thread.
class AudioEngine {
 public:
  // Starts the engine thread on `backend`. The thread opens the default device
  // first; when that fails it logs, ends, and every later send fails.
  static std::shared_ptr<AudioEngine> start(std::shared_ptr<OutputBackend> backend,
                                            std::shared_ptr<AudioEmitter> emitter);
  // A handle without an engine thread on `backend`: commands stay in the
  // channel for the caller to take (tests of the command side).
  static std::shared_ptr<AudioEngine> detached(std::shared_ptr<OutputBackend> backend);
  ~AudioEngine();

  // False when the engine thread has ended. Any thread; never blocks.
  bool send(EngineCommand command);
  EngineShared& shared() { return *shared_; }
  AudioEmitter& emitter() { return *shared_->emitter; }
  // Adds one to the requested generation and returns the new value.
  std::uint64_t next_generation() { return shared_->requested_generation.fetch_add(1) + 1; }
  bool is_current(std::uint64_t generation) const {
    return shared_->requested_generation.load() == generation;
  }
  OutputBackend& backend() { return *backend_; }

 private:
  AudioEngine() = default;
  std::shared_ptr<EngineShared> shared_;
  std::shared_ptr<OutputBackend> backend_;
  std::thread thread_;
};

}  // namespace orvane::infra::audio
