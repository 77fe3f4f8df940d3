/*
 * Logs output device events and, when the system default changes while no particular device is
 * selected, queues a SetDevice command so that the engine thread does the switch.
 */
#include "infra_audio/device_watcher.h"

#include "base/logging.h"

namespace orvane::infra::audio {
namespace {
constexpr std::string_view kLog = "orvane::infra::device_watcher";
}

void on_device_event(EngineShared& engine, const DeviceEvent& event) {
  switch (event.kind) {
    case DeviceEvent::Kind::Added:
      logging::record(logging::Level::Info, kLog, "デバイス追加",
                      {{"device_id", event.device_id.value_or("")}});
      return;
    // A removal is only logged; the switch is driven by DefaultChanged alone.
    case DeviceEvent::Kind::Removed:
      logging::record(logging::Level::Info, kLog, "デバイス削除",
                      {{"device_id", event.device_id.value_or("")}});
      return;
    case DeviceEvent::Kind::DefaultChanged:
      break;
  }
  logging::record(logging::Level::Info, kLog, "デフォルトデバイス変更",
                  {{"device_id", event.device_id.value_or("None")}});
  bool follows_default = false;
  {
    // The lock covers just this read, so the command is sent without holding device_mutex.
    std::lock_guard lock(engine.device_mutex);
    follows_default = !engine.selected_device.has_value();
  }
  // No device id means the default one, looked up when the engine thread handles the command.
  if (follows_default) engine.commands.send(command::SetDevice{std::nullopt});
}

void start_device_watcher(AudioEngine& engine) {
  // The handler holds the shared cells, not the handle: the output may call
  // it on its own thread until the end of the run.
  EngineShared* shared = &engine.shared();
  auto watching = engine.backend().watch_devices(
      [shared](const DeviceEvent& event) { on_device_event(*shared, event); });
  // A failure is not fatal: playback works on, without following device changes.
  if (!watching) {
    logging::error(kLog, "デバイス監視エラー: {}", watching.error());
    return;
  }
  logging::info(kLog, "デバイス変更監視を開始");
}

}  // namespace orvane::infra::audio
