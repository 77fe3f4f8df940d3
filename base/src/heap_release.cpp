#include "base/heap_release.h"

#include <malloc.h>

namespace orvane {

void release_free_heap() { malloc_trim(0); }

}  // namespace orvane
