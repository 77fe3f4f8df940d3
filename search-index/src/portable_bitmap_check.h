#pragma once
// A bounds-checked walk over a bitmap in roaring's portable form, run before
// the library deserialises it. The library's "safe" reader (0.2.x) checks only
// that the bytes are there, not what they say: a bitmap container whose stated
// cardinality is below its bit count, or a run reaching past 65535, overruns
// memory on first use. A saved index file is outside input (a damaged disk, a
// copied folder), so every container is checked here.
#include <string_view>

namespace orvane::search_index {

// True when `body` is exactly one well-formed portable bitmap: a known cookie;
// keys strictly increasing; array containers of 1..4096 strictly increasing
// values; bitmap containers (cardinality above 4096) whose bit count equals the
// stated cardinality; run containers whose runs stay within 16 bits, are sorted
// without overlap and add up to the stated cardinality.
bool portable_bitmap_is_valid(std::string_view body);

}  // namespace orvane::search_index
