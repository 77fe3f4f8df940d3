#include "page_heap/free_pages.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCLibraryHeap = false;
#else
constexpr bool kCLibraryHeap = true;
#endif

long anonymous_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("RssAnon:")) return std::stol(line.substr(8));
  return -1;
}

std::vector<char*> heap_blocks(int count, std::size_t size) {
  std::vector<char*> blocks;
  for (int i = 0; i < count; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(size)));
    std::memset(blocks.back(), 1, size);
  }
  return blocks;
}

// The page process's rasteriser may still read a block just freed at the
// heap's top: the top must stay mapped while the holes inside give back.
TEST(FreePages, TheHolesInsideTheHeapGoBackAndItsTopStaysWhole) {
  if (!kCLibraryHeap) GTEST_SKIP() << "the sanitizer's allocator is not the C library's heap";
  // Blocks of 64 KiB from the heap, and a top no free cuts, as in a page
  // process whose thresholds have risen.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  constexpr std::size_t kBlock = 64 * 1024;
  auto inside = heap_blocks(256, kBlock);
  char* guard = static_cast<char*>(std::malloc(64));
  auto top = heap_blocks(256, kBlock);
  for (char* block : top) std::free(block);
  for (char* block : inside) std::free(block);

  const long before = anonymous_kib();
  void* const end_before = sbrk(0);
  orvane::page_heap::give_back_free_pages();
  const long after = anonymous_kib();

  EXPECT_EQ(sbrk(0), end_before) << "the heap's top was cut";
  EXPECT_GT(before - after, 12 * 1024) << "of the 16 MiB freed inside the heap, KiB given back";
  std::free(guard);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace
