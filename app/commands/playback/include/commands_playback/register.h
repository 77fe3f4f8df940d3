#pragma once
// The playback, output-device, transport-waveform, play-history and
// checked-list commands of the front-end.
#include "dispatcher/dispatcher.h"
#include "shell/app_handle.h"
#include "shell/state_registry.h"

namespace orvane::infra::audio {
class AudioEmitter;
}

namespace orvane::commands::playback {

// Starts the audio engine on this run's output (PulseAudio, or the null output)
// with its device watcher, and registers the engine handle and the playback
// activity record. Events reach every window from now on.
void start_playback(const shell::AppHandle& app);

// Lets the emitter keep the registry's playback activity in step (made and
// registered here when missing), the one record the analysis governor reads.
void connect_playback_activity(shell::StateRegistry& registry, infra::audio::AudioEmitter& emitter);

// Gives the commands their bodies.
void register_playback_commands(Dispatcher& dispatcher);

}  // namespace orvane::commands::playback
