// Indices count floats since creation and only grow; their difference is the
// fill level, so a full and an empty ring are told apart without a spare slot.
#include "audio_core/playback_ring.h"

#include <algorithm>
#include <cstring>

namespace orvane::audio_core {

// The request is raised to at least 1 because push and pop take indices modulo the capacity.
// capacity_ has to be initialised before data_, which is sized from it.
FloatRing::FloatRing(std::size_t capacity_floats)
    : capacity_(std::max<std::size_t>(capacity_floats, 1)), data_(new float[capacity_]()) {}

// For the pushing thread: the acquire load pairs with the release store in pop, so slots counted
// as free have already been copied out.
std::size_t FloatRing::free_space() const {
  return capacity_ -
         (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

std::size_t FloatRing::available() const {
  return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

std::size_t FloatRing::push(const float* data, std::size_t count) {
  const std::size_t w = write_.load(std::memory_order_relaxed);
  const std::size_t n = std::min(count, free_space());
  if (n == 0) return 0;
  const std::size_t at = w % capacity_;
  // With capacity 8, w = 14 and n = 5, at is 6: two floats fill the end and three go to the start.
  const std::size_t first = std::min(n, capacity_ - at);
  std::memcpy(data_.get() + at, data, first * sizeof(float));
  std::memcpy(data_.get(), data + first, (n - first) * sizeof(float));
  // Stored after both copies, so a reader that sees the new index also sees the samples.
  write_.store(w + n, std::memory_order_release);
  return n;
}

std::size_t FloatRing::pop(float* out, std::size_t count) {
  const std::size_t r = read_.load(std::memory_order_relaxed);
  const std::size_t n = std::min(count, available());
  if (n == 0) return 0;
  const std::size_t at = r % capacity_;
  const std::size_t first = std::min(n, capacity_ - at);
  std::memcpy(out, data_.get() + at, first * sizeof(float));
  std::memcpy(out + first, data_.get(), (n - first) * sizeof(float));
  read_.store(r + n, std::memory_order_release);
  return n;
}

}  // namespace orvane::audio_core
