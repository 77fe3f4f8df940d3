/*
 * Starts the audio engine and adds the playback commands to a dispatcher. The engine is started
 * first; the device watcher, the shared activity and the event sink are then attached to it, and
 * it is put in the app's state, where commands look it up. The sink goes in last and carries
 * engine events to the windows.
 */
#include "commands_playback/register.h"

#include "infra_audio/audio_engine.h"
#include "infra_audio/device_watcher.h"
#include "playback_commands.h"

namespace orvane::commands::playback {
namespace {

// Playback events go to every window of the program.
class WindowEvents final : public infra::audio::EventSink {
 public:
  explicit WindowEvents(shell::AppHandle app) : app_(std::move(app)) {}
  Result<void, std::string> emit_all(std::string_view event, const json::Json& payload) override {
    return app_.emit_all(event, payload);
  }

 private:
  shell::AppHandle app_;
};

}  // namespace

void start_playback(const shell::AppHandle& app) {
  auto engine = infra::audio::AudioEngine::start(infra::audio::make_output_backend(), nullptr);
  infra::audio::start_device_watcher(*engine);
  connect_playback_activity(app.state(), engine->emitter());
  app.state().manage(engine);
  engine->emitter().set_sink(std::make_shared<WindowEvents>(app));
}

// An activity already in the registry is reused, so the emitter and whoever else asks the registry
// share one object.
void connect_playback_activity(shell::StateRegistry& registry,
                               infra::audio::AudioEmitter& emitter) {
  auto activity = registry.try_get<infra::audio::PlaybackActivity>();
  if (!activity) {
    registry.manage(std::make_shared<infra::audio::PlaybackActivity>());
    // Read back rather than kept from the line above: if another caller registered in between,
    // both end with the same activity.
    activity = registry.try_get<infra::audio::PlaybackActivity>();  // the first one registered wins
  }
  emitter.set_activity(activity);
}

void register_playback_commands(Dispatcher& dispatcher) {
  register_transport_commands(dispatcher);
  register_waveform_commands(dispatcher);
  register_history_commands(dispatcher);
}

}  // namespace orvane::commands::playback
