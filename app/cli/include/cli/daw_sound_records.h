#pragma once
// The records a DAW send takes its names, descriptions, tags, ratings and
// libraries from: the command line's own reading of the catalogue, so that
// a sound reaches the DAW described as `search sounds` prints it.
#include "daw/sound_records.h"
#include "shell/app_handle.h"

namespace orvane::cli {

// Reads the catalogue and scratch list the program holds when it is called.
daw::SoundRecords daw_sound_records(const shell::AppHandle& app);

}  // namespace orvane::cli
