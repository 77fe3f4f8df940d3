#pragma once
// The fences in front of every deletion the scratch area makes: a source file
// after its copy (only plain files of this user inside one of the user's own
// temporary folders and outside every library and data folder), the source's
// emptied folder, and an item's own folder under files/.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_export/export_guard.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::domain::scratch {

// The user's own temporary folders: $TMPDIR, the user's runtime folder
// $XDG_RUNTIME_DIR and Orvane's private runtime folder (where the REAPER
// extension renders, base/private_runtime_folder.h), each when it is an
// absolute folder (not a link) owned by this user and writable by nobody
// else. The shared /tmp never qualifies: anyone can place files there. None:
// no source may be deleted.
std::vector<fs::path> user_temp_folders();

// No reason: `path` lies strictly inside one of `os_temps` (compared by identity).
std::optional<std::string> is_under_os_temp(const fs::path& path, const std::vector<fs::path>& os_temps);
// No reason: the source file may be deleted. Deletes nothing.
std::optional<std::string> source_delete_fence(const fs::path& path, const std::vector<fs::path>& os_temps,
                                               const export_files::ExportGuard& guard);
// Removes the source's parent folder when allowed and empty; logs what it did.
void source_dir_delete_fence(const fs::path& path, const std::vector<fs::path>& os_temps,
                             const export_files::ExportGuard& guard);
// Deletes the fenced source without following any link on the way: the
// folders from the temporary folder that holds it down are opened with
// O_NOFOLLOW, and the entry is unlinked through its folder's descriptor only
// when it is still the plain file of this user that the fence saw (device,
// inode). Error: the reason.
[[nodiscard]] Result<void, std::string> delete_fenced_source(const fs::path& path, const std::vector<fs::path>& os_temps);

// Removes an item's folder (only under files/), retrying for about a second
// while it is busy; a folder that stays is left to the start-up clean-up.
void delete_scratch_copy(ScratchStore& store, std::uint32_t id);

}  // namespace orvane::domain::scratch
