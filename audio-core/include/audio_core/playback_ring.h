#pragma once
// The output ring: single producer (the decode thread), single consumer (the
// audio callback), 32-bit floats. Lock-free; neither side allocates or blocks.
#include <atomic>
#include <cstddef>
#include <memory>

namespace orvane::audio_core {

class FloatRing {
 public:
  explicit FloatRing(std::size_t capacity_floats);

  std::size_t capacity() const { return capacity_; }
  // Producer side.
  std::size_t free_space() const;
  // Copies as much of `data` as fits (across the wrap point); returns how much.
  std::size_t push(const float* data, std::size_t count);
  // Consumer side.
  std::size_t available() const;
  std::size_t pop(float* out, std::size_t count);

 private:
  std::size_t capacity_;
  std::unique_ptr<float[]> data_;
  std::atomic<std::size_t> read_{0};   // total floats consumed
  std::atomic<std::size_t> write_{0};  // total floats produced
};

}  // namespace orvane::audio_core
