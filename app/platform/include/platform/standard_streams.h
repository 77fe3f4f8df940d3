#pragma once
// Standard input, output and error that a caller started closed (`orvane …
// >&-`). The first descriptor opened after that takes the number, so a socket
// would be written to as the output and read as the input; the process entry
// puts /dev/null there first, and the streams remember they were not given.

namespace orvane::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open. Call it
// first in main, before anything opens a descriptor.
void hold_closed_standard_streams();

// Whether descriptor `fd` (0, 1 or 2) was closed when the process started,
// as hold_closed_standard_streams found it.
[[nodiscard]] bool standard_stream_was_closed(int fd);

}  // namespace orvane::platform
