#pragma once
// similar_segments_select and similar_segments_prefetch, and the segment
// service they share.
#include "commands_segments/program_host.h"
#include "dispatcher/dispatcher.h"
#include "shell/state_registry.h"

namespace orvane::commands::segments {

// Registers one SegmentService (segments.db in the data folder, the program
// host over the registered Db, ScratchStore, PendingDeletions, RootPresence
// and GovernorState; the audio model beside the program, else in the data
// folder). Opens nothing, starts no thread. Call once in set-up, after the Db
// and the similarity states; without a Db nothing is registered.
void manage_segment_service(shell::StateRegistry& registry, std::function<bool()> is_exiting);

void register_segment_commands(commands::Dispatcher& dispatcher);

// The finest level of the player's cached waveform of `path` as it is on disk
// now, or nothing.
std::shared_ptr<const domain::segments::CachedWaveform> waveform_of_player(const std::string& path);

}  // namespace orvane::commands::segments
