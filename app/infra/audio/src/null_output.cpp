// The null output: one device that consumes samples in real time and plays
// nothing, for machines without a sound server and for tests.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "infra_audio/output_backend.h"

namespace orvane::infra::audio {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kBufferFrames = 480;  // 10 ms

// A worker thread stands in for the sound card: it calls the render callback once per buffer
// period and discards the samples. The mutex guards running_ and ended_.
class NullStream final : public OutputStream {
 public:
  NullStream(const OutputConfig& config, RenderCallback render)
      : render_(std::move(render)),
        buffer_(std::size_t{config.buffer_frames} * config.channels),
        period_(std::chrono::microseconds(std::uint64_t{config.buffer_frames} * 1000000 /
                                          config.sample_rate)) {
    // Started in the constructor body, after the members it uses are ready. It sleeps until
    // start() is called. The period for 480 frames at 48000 Hz is 10000 microseconds.
    thread_ = std::thread([this] { run(); });
  }
  ~NullStream() override {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so the worker cannot miss it between its check and its wait. The join
      // then keeps the members alive until the worker is done.
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Result<void, std::string> start() override {
    {
      std::lock_guard lock(mutex_);
      running_ = true;
    }
    changed_.notify_all();
    return {};
  }
  // No wake-up is needed, as the worker sees the flag on its next pass. A render already under way
  // still completes.
  Result<void, std::string> pause() override {
    std::lock_guard lock(mutex_);
    running_ = false;
    return {};
  }

 private:
  void run() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!running_) {
        changed_.wait(lock, [&] { return running_ || ended_; });
        // The schedule restarts from now; otherwise the periods missed during a pause would be
        // rendered in a burst.
        next = std::chrono::steady_clock::now();
      }
      if (ended_) return;
      // Rendering runs unlocked, so start() and pause() do not wait for the callback.
      lock.unlock();
      render_(buffer_.data(), buffer_.size());
      // Advancing the deadline by a fixed period keeps render time from adding up as drift.
      next += period_;
      lock.lock();
      changed_.wait_until(lock, next, [&] { return ended_; });
      if (ended_) return;
    }
  }

  RenderCallback render_;
  std::vector<float> buffer_;
  std::chrono::microseconds period_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool ended_ = false;
  std::thread thread_;
};

class NullBackend final : public OutputBackend {
 public:
  Result<std::vector<DeviceDesc>, std::string> list_devices() override {
    return std::vector<DeviceDesc>{device()};
  }
  std::optional<DeviceDesc> default_device() override { return device(); }
  Result<std::unique_ptr<OutputStream>, std::string> build_stream(
      const OutputConfig& config, RenderCallback render, StreamErrorCallback) override {
    OutputConfig c = config;
    // A size of 0 would give an empty buffer and a zero period, and the worker would spin.
    if (c.buffer_frames == 0) c.buffer_frames = kBufferFrames;
    return std::unique_ptr<OutputStream>(std::make_unique<NullStream>(c, std::move(render)));
  }
  Result<void, std::string> watch_devices(DeviceEventHandler) override {
    return {};  // the one device never changes
  }

 private:
  static DeviceDesc device() { return {"Null Output", "null", kRate, kChannels, kBufferFrames}; }
};

}  // namespace

std::shared_ptr<OutputBackend> make_null_backend() { return std::make_shared<NullBackend>(); }

}  // namespace orvane::infra::audio
