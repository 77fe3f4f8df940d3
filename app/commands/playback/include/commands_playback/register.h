#pragma once
// The playback, output-device, transport-waveform, play-history and
// checked-list commands of the front-end.
#include "dispatcher/dispatcher.h"
#include "shell/app_handle.h"

namespace orvane::commands::playback {

// Starts the audio engine on this run's output (PulseAudio, or the null output)
// with its device watcher, and registers the engine handle and the playback
// activity record. Events reach every window from now on.
void start_playback(const shell::AppHandle& app);

// Gives the commands their bodies.
void register_playback_commands(Dispatcher& dispatcher);

}  // namespace orvane::commands::playback
