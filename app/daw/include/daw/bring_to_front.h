#pragma once
// Bringing the DAW's window to the front after a send, on X11 through the
// window manager's EWMH requests (on a connection of its own, so any thread
// may call it). A Wayland session does not let one program raise another's
// window: that is a failure with its own text.
#include <cstdint>
#include <string>

#include "base/result.h"

namespace orvane::daw {

Result<void, std::string> bring_to_front(std::uint32_t pid);

}  // namespace orvane::daw
