#pragma once
// The scratch area's store for the running program: one connection to the
// scratch.db that set-up opened, migrated and cleaned, shared by the Scratch
// commands, the command line, the loop-point backfill and the readers other
// subsystems take from the registry.
#include "shell/app_handle.h"

namespace orvane::assembly {

// Opens the store on the folder of the registered startup::ScratchDb and
// registers it as domain::scratch::ScratchStore, with the search service's
// domain::search::ScratchMetadataReader over it (the metadata of Scratch
// items in get_files_metadata_batch). Without a ScratchDb, or when the store
// does not open (logged), neither is registered and the program runs without
// a scratch area.
void manage_scratch_store(const shell::AppHandle& app);

}  // namespace orvane::assembly
