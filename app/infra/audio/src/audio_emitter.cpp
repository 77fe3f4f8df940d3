/*
 * Turns playback events into JSON and hands them to the current sink, keeping a shared activity
 * record in step with starts and stops. One mutex covers the sink, the activity pointer and the
 * send itself, so events go out one at a time and a sink swap waits for a send in progress.
 * Without a sink the emit functions return at once. A failed send is logged and dropped, not
 * retried.
 */
#include "infra_audio/audio_emitter.h"

#include "base/logging.h"

namespace orvane::infra::audio {
namespace {

constexpr std::string_view kEmitterLog = "orvane::infra::audio_emitter";
constexpr std::string_view kPlaybackLog = "orvane::domain::playback";

const char* stop_reason_name(StopReason r) {
  switch (r) {
    case StopReason::EndOfFile: return "EndOfFile";
    case StopReason::PlayEndReached: return "PlayEndReached";
    case StopReason::EndedEarly: return "EndedEarly";
  }
  // Any value the cases do not name is reported as EndOfFile.
  return "EndOfFile";
}

}  // namespace

json::Json playback_event_json(const PlaybackEvent& e) {
  json::Json payload = json::Json::object();
  const char* type = "";
  switch (e.kind) {
    case PlaybackEvent::Kind::Started:
      type = "Started";
      payload["file_path"] = e.file_path;
      payload["file_sample_rate"] = e.file_sample_rate;
      payload["total_file_frames"] = e.total_file_frames;
      break;
    case PlaybackEvent::Kind::Stopped:
      type = "Stopped";
      // The reason is an object of its own, so an early end gives
      // {"type":"Stopped","payload":{"reason":{"type":"EndedEarly"}}}.
      payload["reason"] = json::Json{{"type", stop_reason_name(e.reason)}};
      break;
    case PlaybackEvent::Kind::LoopReached:
      type = "LoopReached";
      payload["loop_count"] = e.loop_count;
      payload["loop_start_file_frame"] = e.loop_start_file_frame;
      break;
    case PlaybackEvent::Kind::Error:
      type = "Error";
      payload["message"] = e.message;
      break;
  }
  json::Json out = json::Json::object();
  out["type"] = type;
  out["payload"] = std::move(payload);
  return out;
}

void AudioEmitter::set_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void AudioEmitter::set_activity(std::shared_ptr<PlaybackActivity> activity) {
  std::lock_guard lock(mutex_);
  activity_ = std::move(activity);
}

void AudioEmitter::emit(const PlaybackEvent& event) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  // The activity is updated before the send, so a listener that looks at it on receiving the event
  // finds the new state. Other kinds of event leave it alone.
  if (activity_ && (event.kind == PlaybackEvent::Kind::Started ||
                    event.kind == PlaybackEvent::Kind::Stopped)) {
    activity_->playing.store(event.kind == PlaybackEvent::Kind::Started);
    activity_->changes.fetch_add(1);
  }
  if (auto sent = sink_->emit_all(kPlaybackEventName, playback_event_json(event)); !sent) {
    logging::warn(kEmitterLog, "playback イベント送信エラー: {}", sent.error());
  }
}

void AudioEmitter::mark_silent() {
  std::lock_guard lock(mutex_);
  // The exchange counts a change only when the flag was set, so repeated calls add nothing. No
  // event is sent and no sink is needed.
  if (activity_ && activity_->playing.exchange(false)) activity_->changes.fetch_add(1);
}

// Sends the Error event directly, without touching the activity.
void AudioEmitter::emit_playback_error(const std::string& message) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  PlaybackEvent event{};
  event.kind = PlaybackEvent::Kind::Error;
  event.message = message;
  if (auto sent = sink_->emit_all(kPlaybackEventName, playback_event_json(event)); !sent) {
    logging::warn(kPlaybackLog, "playback Error イベント送信エラー: {}", sent.error());
  }
}

void AudioEmitter::emit_playback_cancelled(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  json::Json payload = json::Json::object();
  payload["generation"] = generation;
  if (auto sent = sink_->emit_all(kPlaybackCancelledName, payload); !sent) {
    logging::warn(kPlaybackLog, "cancelled イベント送信エラー: {}", sent.error());
  }
}

void AudioEmitter::emit_preparing(std::uint64_t generation, const std::string& path,
                                  std::uint64_t start_frame) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  json::Json payload = json::Json::object();
  payload["generation"] = generation;
  payload["path"] = path;
  payload["startFrame"] = start_frame;
  if (auto sent = sink_->emit_all(kPlaybackPreparingName, payload); !sent) {
    logging::warn(kPlaybackLog, "preparing イベント送信エラー: {}", sent.error());
  }
}

}  // namespace orvane::infra::audio
