#pragma once
// An allocator for large build scratch: blocks of 256 KiB and more are mapped
// from the system and given back whole when freed. Freed scratch then leaves
// no resident pages behind in the allocator's heaps, which on worker threads
// may never shrink again.
#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace orvane::search_index {

template <typename T>
struct ScratchAllocator {
  using value_type = T;
  static constexpr std::size_t kMappedBytes = 256 * 1024;

  ScratchAllocator() = default;
  template <typename U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedBytes) return std::allocator<T>().allocate(n);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedBytes) {
      std::allocator<T>().deallocate(p, n);
    } else {
      ::munmap(p, bytes);
    }
  }
  template <typename U>
  bool operator==(const ScratchAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;
using ScratchString = std::basic_string<char, std::char_traits<char>, ScratchAllocator<char>>;

}  // namespace orvane::search_index
