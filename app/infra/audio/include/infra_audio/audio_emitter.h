#pragma once
// Playback events to the front-end: "audio:playback-event" (start, loop, stop,
// error), "audio:playback-cancelled" and "audio:playback-preparing", sent
// through one shared emitter that start-up connects to the window shell.
// Events raised before that are dropped.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::infra::audio {

inline constexpr std::string_view kPlaybackEventName = "audio:playback-event";
inline constexpr std::string_view kPlaybackCancelledName = "audio:playback-cancelled";
inline constexpr std::string_view kPlaybackPreparingName = "audio:playback-preparing";

// Where events go: every window of the program.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Result<void, std::string> emit_all(std::string_view event,
                                             const json::Json& payload) = 0;
};

// EndedEarly: the data ran out because the file was cut short while it
// played, not because the sound was over.
enum class StopReason { EndOfFile, PlayEndReached, EndedEarly };

struct PlaybackEvent {
  enum class Kind { Started, Stopped, LoopReached, Error } kind;
  std::string file_path;                 // Started
  std::uint32_t file_sample_rate = 0;    // Started
  std::uint64_t total_file_frames = 0;   // Started
  StopReason reason = StopReason::EndOfFile;  // Stopped
  std::uint32_t loop_count = 0;          // LoopReached
  std::uint64_t loop_start_file_frame = 0;  // LoopReached
  std::string message;                   // Error
};

// {"type": ..., "payload": {...}} with the keys in wire order.
json::Json playback_event_json(const PlaybackEvent& event);

// Whether a sound is playing, for workers that hold back meanwhile.
struct PlaybackActivity {
  std::atomic<bool> playing{false};
  std::atomic<std::uint64_t> changes{0};
};

class AudioEmitter {
 public:
  // Connects the emitter; events from now on are sent.
  void set_sink(std::shared_ptr<EventSink> sink);
  void set_activity(std::shared_ptr<PlaybackActivity> activity);

  // Started, Stopped, LoopReached; keeps PlaybackActivity in step.
  void emit(const PlaybackEvent& event);
  // A play that ends without a Stopped event (stop, pause, a failed or
  // replaced play) clears `playing` too, so workers held back by it resume.
  void mark_silent();
  void emit_playback_error(const std::string& message);
  void emit_playback_cancelled(std::uint64_t generation);
  // "audio:playback-preparing"; a send failure is logged.
  void emit_preparing(std::uint64_t generation, const std::string& path,
                      std::uint64_t start_frame);

 private:
  std::mutex mutex_;  // held for a whole send, so events never interleave
  std::shared_ptr<EventSink> sink_;
  std::shared_ptr<PlaybackActivity> activity_;
};

}  // namespace orvane::infra::audio
