#include "base/heap_release.h"

#include <malloc.h>

namespace orvane {

void release_free_heap() { malloc_trim(0); }

void keep_heap_returnable() {
  // A little above the allocator's own starting thresholds (128 KiB each),
  // held there instead of rising with the largest block freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

}  // namespace orvane
