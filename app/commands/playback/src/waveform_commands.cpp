#include "playback_commands.h"

namespace orvane::commands::playback {
void register_waveform_commands(Dispatcher&) {}
}  // namespace orvane::commands::playback
