#include "playback_commands.h"

namespace orvane::commands::playback {
void register_history_commands(Dispatcher&) {}
}  // namespace orvane::commands::playback
