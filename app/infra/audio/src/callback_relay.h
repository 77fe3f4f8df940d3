#pragma once
// From the output callback to the engine side without a lock: the callback
// leaves loop, stop and failure notices in a fixed-size single-producer queue and a
// refill wish in a flag, and wakes the relay thread of its playback engine,
// which sends the refill to the decoder and the events to the front-end.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "infra_audio/audio_emitter.h"

namespace orvane::infra::audio {

struct CallbackNotice {
  // Failed: the decoder could not open the file, and the play ended unheard.
  enum class Kind : std::uint8_t { Loop, Stopped, Failed } kind = Kind::Loop;
  StopReason reason = StopReason::EndOfFile;
  std::uint32_t loop_count = 0;
  std::uint64_t loop_start_file_frame = 0;
  std::uint64_t play_serial = 0;  // notices of an earlier play are dropped
};

class CallbackRelay {
 public:
  // Callback side: never blocks, never allocates. A full queue drops the notice.
  void post(const CallbackNotice& notice) {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) < kCapacity) {
      notices_[tail % kCapacity] = notice;
      tail_.store(tail + 1, std::memory_order_release);
    }
    wake();
  }
  void want_refill() {
    if (!refill_.exchange(true, std::memory_order_acq_rel)) wake();
  }

  // Relay side.
  std::optional<CallbackNotice> take_notice() {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    CallbackNotice n = notices_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return n;
  }
  bool take_refill() { return refill_.exchange(false, std::memory_order_acq_rel); }
  // Waits until woken after `seen` (the value returned by the previous call).
  std::uint32_t wait(std::uint32_t seen) {
    signal_.wait(seen, std::memory_order_acquire);
    return signal_.load(std::memory_order_acquire);
  }
  std::uint32_t signal() const { return signal_.load(std::memory_order_acquire); }
  void wake() {
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_one();
  }

 private:
  static constexpr std::uint32_t kCapacity = 64;
  std::array<CallbackNotice, kCapacity> notices_{};
  std::atomic<std::uint32_t> head_{0}, tail_{0};
  std::atomic<bool> refill_{false};
  std::atomic<std::uint32_t> signal_{0};
};

}  // namespace orvane::infra::audio
