#pragma once
// Bodies of the playback commands; each turns its arguments into engine
// commands and keeps the play generation and play-end bookkeeping.
#include "dispatcher/dispatcher.h"

namespace orvane::commands::playback {

void register_transport_commands(Dispatcher& dispatcher);
void register_waveform_commands(Dispatcher& dispatcher);
void register_history_commands(Dispatcher& dispatcher);

}  // namespace orvane::commands::playback
