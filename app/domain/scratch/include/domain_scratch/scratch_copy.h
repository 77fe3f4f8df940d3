#pragma once
// Placing an item's sound in its folder: a byte copy of the whole file, or a
// WAV excerpt of a range. Both are written to "<name>.part", forced to disk and
// renamed over the final name, so an update never destroys the item's only
// copy and a failed one keeps the old copy intact.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "domain_scratch/add_types.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::domain::scratch {

// Failed (skip this file), FailedInUse, or Aborted with kind Io (no space, no
// memory, a write that writes nothing, an item folder that cannot be made).
// Blocks on file I/O; called with the store's mutation lock held.
[[nodiscard]] Result<void, ScratchAddOutcome> copy_into_scratch(ScratchStore& store, std::uint32_t id,
                                                                const std::filesystem::path& source,
                                                                const std::string& file_name,
                                                                const std::optional<ClampedRange>& range);

// Whether the scratch area's disk has room for a copy of `bytes` and the
// list's records of it. Asked before a copy is promised to someone who will
// not hear how it ends; a disk whose space cannot be read is taken to have
// room (the copy itself then says what stops it).
[[nodiscard]] bool scratch_disk_has_room(const ScratchStore& store, std::uintmax_t bytes);

}  // namespace orvane::domain::scratch
