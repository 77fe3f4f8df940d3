/*
 * Turns the transport commands into messages for the audio engine. Most bodies read their
 * arguments, update state shared with the engine under its mutex where needed, then send commands
 * in a fixed order. Starting a play takes a new generation number, and so does stopping; a play
 * still being prepared compares its own number with the current one and gives up when it has been
 * overtaken. The play end travels through shared state, not in the commands, so it has to be
 * stored before the command that applies it.
 */
#include "playback_commands.h"

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "infra_audio/audio_engine.h"
#include "infra_audio/output_backend.h"
#include "play_end.h"

namespace orvane::commands::playback {
namespace {

using infra::audio::AudioEngine;
using infra::audio::EngineCommand;
namespace command = infra::audio::command;
using Reply = Result<json::Json, std::string>;

constexpr auto kStateWait = std::chrono::milliseconds(300);

std::string channel_closed() {
  return "audio command channel closed: " + std::string(infra::audio::kChannelClosedText);
}

// Sends in list order; the first failed send ends the list.
Result<void, std::string> send_engine_commands(AudioEngine& engine,
                                               std::vector<EngineCommand> commands) {
  for (auto& c : commands) {
    if (!engine.send(std::move(c))) return unexpected(channel_closed());
  }
  return {};
}

Result<void, std::string> send_engine_command(AudioEngine& engine, EngineCommand command) {
  // push_back moves the command in; a braced initializer list would copy it.
  std::vector<EngineCommand> list;
  list.push_back(std::move(command));
  return send_engine_commands(engine, std::move(list));
}

Reply null_or(Result<void, std::string> sent) {
  ORVANE_TRY(sent);
  return json::Json(nullptr);
}

// A stale seq is dropped without telling the caller, so the commands that follow are sent either
// way and work with the end already stored.
void accept_locked(AudioEngine& engine, std::optional<std::uint64_t> seq,
                   std::optional<std::uint64_t> end) {
  auto& shared = engine.shared();
  std::lock_guard lock(shared.play_end_mutex);
  accept_play_end(shared.play_end, seq, end);
}

// Returns the permit of the preparing queue on every path.
class PreparingPermit {
 public:
  // Blocks until a permit is free. The queue is held by reference and must outlive the permit.
  explicit PreparingPermit(std::counting_semaphore<3>& queue) : queue_(queue) { queue_.acquire(); }
  ~PreparingPermit() { queue_.release(); }
  PreparingPermit(const PreparingPermit&) = delete;
  PreparingPermit& operator=(const PreparingPermit&) = delete;

 private:
  std::counting_semaphore<3>& queue_;
};

// Replies with the generation of this play, also when a newer request overtook it, so a generation
// in the reply does not prove that the sound started. confirmedGeneration in the playback state is
// there to compare with.
Reply prepare_and_play(AudioEngine& engine, const std::string& path,
                       std::optional<std::uint64_t> start_frame,
                       std::optional<std::uint64_t> play_end, std::optional<std::uint64_t> seq) {
  const auto accepted_at = std::chrono::steady_clock::now();
  accept_locked(engine, seq, play_end);
  // Taken before the wait for a permit, so a newer play or a stop makes this one stale while it is
  // still queued.
  const std::uint64_t generation = engine.next_generation();
  engine.emitter().emit_preparing(generation, path, start_frame.value_or(0));

  PreparingPermit permit(engine.shared().preparing);
  // The wait may have been long, so an overtaken play leaves here without preparing its file. The
  // cancelled event closes the preparing event sent above.
  if (!engine.is_current(generation)) {
    engine.emitter().emit_playback_cancelled(generation);
    return json::Json(generation);
  }
  auto prepared = infra::audio::prepare_audio(path);
  // Checked again because preparing takes time too. This comes before the error check, so a
  // failure to prepare an overtaken play is not reported as an error.
  if (!engine.is_current(generation)) {
    engine.emitter().emit_playback_cancelled(generation);
    return json::Json(generation);
  }
  // A play that could not sound here is refused before it starts, so the
  // window and the command line hear the reason at once.
  if (prepared && !prepared->decoder_missing.empty()) prepared = unexpected(prepared->decoder_missing);
  if (!prepared) {
    engine.emitter().emit_playback_cancelled(generation);
    return unexpected(prepared.error());
  }
  // The generation goes along with the command, and accepted_at dates from before the queue and
  // the preparation, so it covers the whole wait.
  if (!engine.send(command::LoadAndPlay{start_frame, std::move(*prepared), accepted_at,
                                        generation})) {
    return unexpected(channel_closed());
  }
  return json::Json(generation);
}

json::Json state_dto(const infra::audio::PlaybackStateSnapshot& s) {
  json::Json out = json::Json::object();
  out["fileFrame"] = s.file_frame;
  out["positionSeconds"] = s.position_seconds;
  out["playing"] = s.playing;
  out["confirmedGeneration"] = s.confirmed_generation;
  return out;
}

// Asks the engine through a reply channel and waits at most 300 ms, so a busy engine cannot hold
// the command for long. The error text tells a closed channel from a timeout.
Reply get_playback_state(AudioEngine& engine) {
  auto reply = std::make_shared<infra::audio::SnapshotChannel>(1);
  if (!engine.send(command::GetState{infra::audio::StateReply(reply)})) {
    return unexpected(channel_closed());
  }
  if (auto snapshot = reply->receive_for(kStateWait)) return state_dto(*snapshot);
  return unexpected(std::string("再生状態の取得に失敗: ") +
                    (reply->is_closed() ? "channel is empty and disconnected"
                                        : "timed out waiting on receive operation"));
}

json::Json list_audio_devices(infra::audio::OutputBackend& backend) {
  json::Json out = json::Json::array();
  const auto fallback = backend.default_device();
  auto devices = backend.list_devices();
  // A failed listing answers with an empty array, not an error.
  if (!devices) return out;
  for (const auto& d : *devices) {
    json::Json dto = json::Json::object();
    // The name doubles as the id. The default is matched by name as well, so without a default
    // device no entry is marked.
    dto["id"] = d.name;
    dto["name"] = d.name;
    dto["isDefault"] = fallback.has_value() && fallback->name == d.name;
    out.push_back(std::move(dto));
  }
  return out;
}

template <typename T>
using Arg = Result<T, std::string>;

// A body that needs the engine handle; `run` gets it and the arguments.
template <typename F>
CommandBody with_engine(F run) {
  return [run](const CommandContext& ctx) -> Reply {
    auto engine = ctx.args.state<AudioEngine>("state");
    ORVANE_TRY(engine);
    return run(**engine, ctx.args);
  };
}

}  // namespace

void register_transport_commands(Dispatcher& d) {
  // Both play commands can block on a permit and on preparing the file, so they are registered as
  // waiting bodies.
  d.set_waiting_body("play_file_from", with_engine([](AudioEngine& e, const Args& a) -> Reply {
    auto path = a.required<std::string>("path");
    ORVANE_TRY(path);
    auto frame = a.required<std::uint64_t>("fileFrame");
    ORVANE_TRY(frame);
    auto end = a.optional<std::uint64_t>("playEnd");
    ORVANE_TRY(end);
    auto seq = a.optional<std::uint64_t>("playEndSeq");
    ORVANE_TRY(seq);
    return prepare_and_play(e, *path, *frame, *end, *seq);
  }));
  d.set_waiting_body("play_file", with_engine([](AudioEngine& e, const Args& a) -> Reply {
    auto path = a.required<std::string>("path");
    ORVANE_TRY(path);
    auto seq = a.optional<std::uint64_t>("playEndSeq");
    ORVANE_TRY(seq);
    // No start frame and no play end: an accepted request clears the end left by an earlier play,
    // and the preparing event reports frame 0.
    return prepare_and_play(e, *path, std::nullopt, std::nullopt, *seq);
  }));
  d.set_body("seek_audio", with_engine([](AudioEngine& e, const Args& a) -> Reply {
    auto frame = a.required<std::uint64_t>("fileFrame");
    ORVANE_TRY(frame);
    auto end = a.optional<std::uint64_t>("playEnd");
    ORVANE_TRY(end);
    auto seq = a.optional<std::uint64_t>("playEndSeq");
    ORVANE_TRY(seq);
    std::vector<EngineCommand> list;
    // A seek without playEnd leaves the stored end alone, and its playEndSeq is then not used.
    // With one, the end is stored, then applied, and only then does the seek follow.
    if (*end) {
      accept_locked(e, *seq, *end);
      list.emplace_back(command::ApplyPlayEnd{});
    }
    list.emplace_back(command::Seek{*frame});
    return null_or(send_engine_commands(e, std::move(list)));
  }));
  d.set_body("set_audio_loop", with_engine([](AudioEngine& e, const Args& a) -> Reply {
    auto start = a.required<std::uint64_t>("start");
    ORVANE_TRY(start);
    auto end = a.required<std::uint64_t>("end");
    ORVANE_TRY(end);
    auto enabled = a.required<bool>("enabled");
    ORVANE_TRY(enabled);
    auto play_end = a.optional<std::uint64_t>("playEnd");
    ORVANE_TRY(play_end);
    auto keep = a.optional<bool>("keepLoop");
    ORVANE_TRY(keep);
    auto seq = a.optional<std::uint64_t>("playEndSeq");
    ORVANE_TRY(seq);
    // Unlike in seek_audio, this runs without playEnd too, and an accepted request then clears the
    // stored end.
    accept_locked(e, *seq, *play_end);
    std::vector<EngineCommand> list;
    // keepLoop leaves the engine's loop as it is and updates just the play end; start, end and
    // enabled are still required arguments.
    if (!keep->value_or(false)) list.emplace_back(command::SetLoop{*start, *end, *enabled});
    list.emplace_back(command::ApplyPlayEnd{});
    return null_or(send_engine_commands(e, std::move(list)));
  }));
  d.set_body("stop_audio", with_engine([](AudioEngine& e, const Args&) -> Reply {
    // The new generation makes any play still being prepared stale, so it cannot start after the
    // stop. Pausing takes no new generation, so a play in preparation goes on.
    e.emitter().emit_playback_cancelled(e.next_generation());
    return null_or(send_engine_command(e, command::Stop{}));
  }));
  d.set_body("pause_audio", with_engine([](AudioEngine& e, const Args&) -> Reply {
    return null_or(send_engine_command(e, command::Pause{}));
  }));
  d.set_body("set_audio_speed", with_engine([](AudioEngine& e, const Args& a) -> Reply {
    auto speed = a.required<double>("speed");
    ORVANE_TRY(speed);
    // Out-of-range speeds are pulled in, not refused: 12 becomes 8 and 0 becomes 0.1.
    const float clamped = std::clamp(static_cast<float>(*speed), 0.1f, 8.0f);
    return null_or(send_engine_command(e, command::SetSpeed{clamped}));
  }));
  d.set_body("set_audio_volume", with_engine([](AudioEngine& e, const Args& a) -> Reply {
    auto volume = a.required<double>("volume");
    ORVANE_TRY(volume);
    const float clamped = std::clamp(static_cast<float>(*volume), 0.0f, 1.0f);
    return null_or(send_engine_command(e, command::SetVolume{clamped}));
  }));
  d.set_body("set_audio_device", with_engine([](AudioEngine& e, const Args& a) -> Reply {
    auto id = a.optional<std::string>("deviceId");
    ORVANE_TRY(id);
    // Stored and sent under one lock, so two quick choices reach the engine
    // in the order they are stored and the watcher never sees a choice the
    // engine did not get.
    auto& shared = e.shared();
    std::lock_guard lock(shared.device_mutex);
    // A failed send returns before the choice is stored, so selected_device keeps its earlier
    // value. The callback below is optional and runs while device_mutex is held.
    if (!e.send(command::SetDevice{*id})) return unexpected(channel_closed());
    if (shared.device_choice_sent) shared.device_choice_sent();
    shared.selected_device = *id;
    return json::Json(nullptr);
  }));
  d.set_body("get_playback_state", with_engine([](AudioEngine& e, const Args&) -> Reply {
    return get_playback_state(e);
  }));
  d.set_body("begin_play_end_epoch", with_engine([](AudioEngine& e, const Args&) -> Reply {
    auto& shared = e.shared();
    // Takes the same mutex as accept_locked, so no request is judged against a half-changed
    // generation and floor.
    std::lock_guard lock(shared.play_end_mutex);
    return json::Json(begin_play_end_epoch(shared.play_end));
  }));
  d.set_body("list_audio_devices", with_engine([](AudioEngine& e, const Args&) -> Reply {
    return list_audio_devices(e.backend());
  }));
}

}  // namespace orvane::commands::playback
