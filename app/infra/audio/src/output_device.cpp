// Choosing the output device: by name with a fall-back to the default.
#include <string_view>

#include "base/logging.h"
#include "infra_audio/output_backend.h"

namespace orvane::infra::audio {
namespace {
constexpr std::string_view kLog = "orvane::infra::audio_backend";
}

Result<OutputConfig, std::string> open_output_device(OutputBackend& backend,
                                                     const std::optional<std::string>& device_id) {
  std::optional<DeviceDesc> chosen;
  if (device_id) {
    // A failed listing is not reported: it leaves chosen empty, as a name that matches nothing
    // does, and both go on to the default device.
    if (auto devices = backend.list_devices()) {
      for (auto& d : *devices) {
        if (d.name == *device_id) {
          chosen = std::move(d);
          break;
        }
      }
    }
    if (!chosen) chosen = backend.default_device();
    if (!chosen) return unexpected(std::string("出力デバイスが見つかりません"));
  } else {
    chosen = backend.default_device();
    if (!chosen) return unexpected(std::string("デフォルト出力デバイスが見つかりません"));
  }
  // A zero rate or channel count is refused here, before the values reach any ratio or frame-size
  // arithmetic.
  if (chosen->sample_rate == 0 || chosen->channels == 0) {
    return unexpected("出力設定の取得に失敗: the device reports " +
                      std::to_string(chosen->sample_rate) + " Hz, " +
                      std::to_string(chosen->channels) + " channels");
  }
  OutputConfig config;
  config.sample_rate = chosen->sample_rate;
  config.channels = chosen->channels;
  config.buffer_frames = chosen->buffer_frames;
  // The cap changes config.channels alone; config.device, filled below, keeps the count the device
  // reported.
  if (config.channels > kMaxOutputChannels) {
    logging::info(kLog, "デバイスチャンネル数 {}ch → {}ch に制限", config.channels,
                  kMaxOutputChannels);
    config.channels = kMaxOutputChannels;
  }
  // Moved last, since the fields above are still read from chosen.
  config.device = std::move(*chosen);
  return config;
}

std::shared_ptr<OutputBackend> make_output_backend() {
  const char* forced = std::getenv("ORVANE_AUDIO_NULL");
  // Exactly "1" forces the null output; unset, "0" or "true" go on to the sound server.
  if (forced && std::string_view(forced) == "1") {
    logging::info(kLog, "ORVANE_AUDIO_NULL=1: null output");
    return make_null_backend();
  }
  // A missing sound server is no error for the caller: it is logged and the null backend takes its
  // place.
  auto pulse = make_pulse_backend();
  if (pulse) return std::move(*pulse);
  logging::warn(kLog, "no sound server answered ({}): null output", pulse.error());
  return make_null_backend();
}

}  // namespace orvane::infra::audio
