#pragma once
// Giving the heap's free pages back to the system. After a burst of many
// small allocations the allocator keeps the freed pages for reuse, and the
// process stays as large as its peak; a long-lived program calls this after
// a large job that passes.

namespace orvane {

void release_free_heap();

}  // namespace orvane
