#pragma once
// Output devices and streams, whatever serves them: the PulseAudio layer, the
// timer-clocked null output, or a test's hand-driven output. Device ids are the
// devices' display names, compared byte for byte.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::infra::audio {

inline constexpr std::uint16_t kMaxOutputChannels = 8;

// One output device as the server reports it.
struct DeviceDesc {
  std::string name;     // display name: the id the front-end stores
  std::string backend;  // the server's own handle of the device
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint32_t buffer_frames = 0;  // largest buffer its streams ask for
};

// The device chosen for output and how its stream runs.
struct OutputConfig {
  DeviceDesc device;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;      // at most kMaxOutputChannels
  std::uint32_t buffer_frames = 0;  // largest buffer the stream asks the callback for
};

// Fills `samples` interleaved floats. Runs on the stream's own thread; must not
// block, lock or allocate.
using RenderCallback = std::function<void(float* out, std::size_t samples)>;
// Told about a failure of the running stream (server gone, device lost).
using StreamErrorCallback = std::function<void(const std::string& error)>;

class OutputStream {
 public:
  virtual ~OutputStream() = default;  // stops the stream; no callback runs after it
  virtual Result<void, std::string> start() = 0;
  virtual Result<void, std::string> pause() = 0;
};

struct DeviceEvent {
  enum class Kind { DefaultChanged, Added, Removed } kind;
  std::optional<std::string> device_id;
};
using DeviceEventHandler = std::function<void(const DeviceEvent&)>;

class OutputBackend {
 public:
  virtual ~OutputBackend() = default;
  // Every output device in the server's order, or the server's error.
  virtual Result<std::vector<DeviceDesc>, std::string> list_devices() = 0;
  // The default output device; none when the server has none.
  virtual std::optional<DeviceDesc> default_device() = 0;
  // A stream on `config`'s device, created paused. Error: the server's text.
  virtual Result<std::unique_ptr<OutputStream>, std::string> build_stream(
      const OutputConfig& config, RenderCallback render, StreamErrorCallback on_error) = 0;
  // Calls `handler` on default-device changes and device arrivals and
  // removals until the backend is destroyed. Error: why watching cannot start.
  virtual Result<void, std::string> watch_devices(DeviceEventHandler handler) = 0;
};

// Chooses the device: the named one, else (or without a name) the default.
// Errors: "デフォルト出力デバイスが見つかりません", "出力デバイスが見つかりません",
// "出力設定の取得に失敗: {}". More than 8 channels are limited to 8 (logged).
Result<OutputConfig, std::string> open_output_device(OutputBackend& backend,
                                                     const std::optional<std::string>& device_id);

// The output of this run: the null output when ORVANE_AUDIO_NULL=1 or when no
// sound server answers, else the PulseAudio layer. Blocks up to a few seconds
// while it looks for the server.
std::shared_ptr<OutputBackend> make_output_backend();

// An output with one device ("Null Output", 48000 Hz, stereo) whose stream
// thread calls the callback every 10 ms and throws the samples away.
std::shared_ptr<OutputBackend> make_null_backend();

// The PulseAudio layer, or the reason it cannot reach a server.
Result<std::shared_ptr<OutputBackend>, std::string> make_pulse_backend();

}  // namespace orvane::infra::audio
