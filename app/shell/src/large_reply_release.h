#pragma once
// A large reply to the page (the whole collection tree of a big studio is
// about a hundred MiB as JSON, text and message) leaves that much freed heap
// behind in the threads that built, wrote and sent it. The allocator keeps
// freed pages for reuse, so without this the program would stay at its peak
// after every such reply for as long as it runs.
#include <cstddef>

namespace orvane::shell {

inline constexpr std::size_t kLargeReplyBytes = std::size_t{1} << 20;

// Gives the free heap back once, a moment after the last large reply, when
// every thread that held a part of it has let it go. Main thread only.
void release_heap_after_large_reply(std::size_t reply_bytes);

}  // namespace orvane::shell
