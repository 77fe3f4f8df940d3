#pragma once
// Where the endpoint goes. The standard edition writes it into its data
// folder. A portable installation often lives on a volume that keeps no
// owner-only permissions (a FAT stick): there the token may not be written, so
// the endpoint is evacuated into a private folder of this user on the
// computer's own disk, and the data folder gets a redirect that holds no
// secret. Evacuation folders of runs that ended without clean-up are swept.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "mcp/endpoint_file.h"

namespace orvane::mcp {

// Standard edition: the data folder. Portable edition (`portable`): the data
// folder when the file can be made owner-only there, else the evacuation.
Result<void, std::string> place_endpoint(const fs::path& data_root, const EndpointFile& record, bool portable);

// The evacuation folder this process uses, if any: tests watch with it
// whether a start evacuated and whether a second start reused the folder.
std::optional<fs::path> current_evacuation_for_tests();
// Deletes this process's evacuation folder.
void remove_current_evacuation();
// Deletes evacuation folders whose endpoint's socket is gone (another running
// instance's folder stays), and unreadable ones older than 30 s.
void sweep_evacuation_remnants();
// The running endpoint read back from the data folder, following one redirect
// into this user's evacuation folder and no further.
std::optional<EndpointFile> recover_running_endpoint(const fs::path& data_root);

}  // namespace orvane::mcp
