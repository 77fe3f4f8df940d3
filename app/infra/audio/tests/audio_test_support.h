#pragma once
// Test doubles of the audio output: a backend whose streams the test drives
// buffer by buffer, an event sink that records, and a float WAV writer whose
// sample values tell which frame they came from.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "infra_audio/audio_emitter.h"
#include "infra_audio/output_backend.h"

namespace orvane::infra::audio::testing {

inline constexpr auto kDeadline = std::chrono::seconds(5);

// Frame f of channel c holds (f + 1) / 65536 + c / 2, exact in float, never 0.
inline float frame_value(std::uint64_t frame, unsigned channel = 0) {
  return static_cast<float>(frame + 1) / 65536.0f + static_cast<float>(channel) / 2.0f;
}

// A 32-bit float WAV of `frames` frames.
inline void write_float_wav(const std::filesystem::path& path, std::uint32_t frames,
                            std::uint32_t rate = 48000, std::uint16_t channels = 2) {
  std::string bytes;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    bytes.push_back(char(v));
    bytes.push_back(char(v >> 8));
  };
  const std::uint32_t data = frames * channels * 4;
  bytes += "RIFF";
  u32(36 + data);
  bytes += "WAVEfmt ";
  u32(16), u16(3), u16(channels), u32(rate), u32(rate * channels * 4), u16(channels * 4), u16(32);
  bytes += "data";
  u32(data);
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < channels; ++c) {
      const float v = frame_value(f, c);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      u32(bits);
    }
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Recorded {
  std::string event;
  json::Json payload;
};

class RecordingSink final : public EventSink {
 public:
  Result<void, std::string> emit_all(std::string_view event, const json::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
    return {};
  }
  std::vector<Recorded> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits (with the deadline) until `pred` holds for the recorded events.
  template <typename Pred>
  bool wait_for(Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return pred(events_); });
  }
  bool wait_count(std::string_view type, std::size_t n) {
    return wait_for([&](const std::vector<Recorded>& ev) { return count(ev, type) >= n; });
  }
  // Events of one playback-event type ("Started", ...) or of another name.
  static std::size_t count(const std::vector<Recorded>& ev, std::string_view type) {
    std::size_t n = 0;
    for (const auto& e : ev) {
      if (e.event == type ||
          (e.event == kPlaybackEventName && e.payload.value("type", "") == type)) {
        ++n;
      }
    }
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Recorded> events_;
};

// Streams that the test runs by hand: render() is one device buffer.
class ManualBackend final : public OutputBackend {
 public:
  struct Stream final : OutputStream {
    Stream(ManualBackend* owner, OutputConfig c, RenderCallback r)
        : owner(owner), config(std::move(c)), render(std::move(r)) {}
    ~Stream() override {
      std::lock_guard lock(owner->mutex_);
      if (owner->current_ == this) owner->current_ = nullptr;
    }
    Result<void, std::string> start() override {
      running = true;
      return {};
    }
    Result<void, std::string> pause() override {
      running = false;
      return {};
    }
    ManualBackend* owner;
    OutputConfig config;
    RenderCallback render;
    bool running = false;
  };

  std::vector<DeviceDesc> devices{{"Speakers", "sink0", 48000, 2, 256},
                                  {"Headphones", "sink1", 44100, 2, 256}};
  std::string default_name = "Speakers";
  std::vector<std::string> stream_devices;  // device of every stream built
  DeviceEventHandler handler;

  Result<std::vector<DeviceDesc>, std::string> list_devices() override { return devices; }
  std::optional<DeviceDesc> default_device() override {
    for (const auto& d : devices)
      if (d.name == default_name) return d;
    return std::nullopt;
  }
  Result<std::unique_ptr<OutputStream>, std::string> build_stream(const OutputConfig& config,
                                                                  RenderCallback render,
                                                                  StreamErrorCallback) override {
    auto s = std::make_unique<Stream>(this, config, std::move(render));
    std::lock_guard lock(mutex_);
    current_ = s.get();
    stream_devices.push_back(config.device.name);
    return std::unique_ptr<OutputStream>(std::move(s));
  }
  Result<void, std::string> watch_devices(DeviceEventHandler h) override {
    handler = std::move(h);
    return {};
  }

  // One buffer of `frames` frames from the current stream (zeros without one);
  // the stream cannot be replaced meanwhile.
  std::vector<float> render(std::size_t frames, std::uint16_t channels = 2) {
    std::vector<float> out(frames * channels, 0.0f);
    std::lock_guard lock(mutex_);
    if (current_ && current_->running) current_->render(out.data(), out.size());
    return out;
  }
  std::size_t streams_built() {
    std::lock_guard lock(mutex_);
    return stream_devices.size();
  }

 private:
  std::mutex mutex_;
  Stream* current_ = nullptr;
};

}  // namespace orvane::infra::audio::testing
