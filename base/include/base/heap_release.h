#pragma once
// Giving the heap's free pages back to the system. After a burst of many
// small allocations the allocator keeps the freed pages for reuse, and the
// process stays as large as its peak; a long-lived program calls this after
// a large job that passes.

namespace orvane {

void release_free_heap();

// Called once at the start of a long-lived program, before its threads. By
// default the allocator raises its threshold for mapping a large block on its
// own to the largest block freed so far (up to 32 MiB), and with it the free
// space each thread's arena keeps at its end; a program that now and then
// builds a reply of several MiB on one of its many threads ends up with a
// hundred arenas each keeping megabytes, which release_free_heap does not
// reach. Fixed thresholds keep such blocks mapped on their own, returned when
// freed, and each arena's free end short.
void keep_heap_returnable();

}  // namespace orvane
