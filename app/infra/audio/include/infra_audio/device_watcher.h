#pragma once
// Following the system's default output device: while the user has picked no
// device, a change of the default makes the engine reopen the default.
#include "base/result.h"
#include "infra_audio/audio_engine.h"

namespace orvane::infra::audio {

// Any thread; never blocks. DefaultChanged sends SetDevice with no device when
// no device is selected (a failed send is ignored); the rest is only logged.
void on_device_event(EngineShared& engine, const DeviceEvent& event);

// Registers on_device_event with the engine's output for the rest of the run.
// A failure is logged ("デバイス監視エラー: {}"); playback works as before.
void start_device_watcher(AudioEngine& engine);

}  // namespace orvane::infra::audio
