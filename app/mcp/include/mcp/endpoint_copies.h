#pragma once
// The portable edition's copy of its endpoint in the standard edition's data
// folder (the mirror), so that a bridge registered for the standard edition
// finds the portable one while the standard edition is not running. The copy
// carries origin "portable" and the portable root, by which the portable
// edition tells its own copy from another instance's endpoint; a live
// endpoint of another instance is never overwritten.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "mcp/endpoint_file.h"

namespace orvane::mcp {

inline constexpr std::string_view kMirrorTempName = "mcp-endpoint.json.portable.tmp";

enum class MirrorKind { NotApplicable, Written, Unchanged, Occupied };
struct MirrorOutcome {
  MirrorKind kind = MirrorKind::NotApplicable;
  std::string occupant_pipe;  // Occupied only
};

// `record` with origin "portable" and `portable_root`.
EndpointFile mirror_record(const EndpointFile& record, const fs::path& portable_root);
// Written by the portable installation at `portable_root`.
bool is_own_portable_mirror(const EndpointFile& record, const fs::path& portable_root);
// The endpoint record in `folder`; none for a missing or unreadable file or a redirect.
std::optional<EndpointFile> read_mirror_endpoint(const fs::path& folder);
// Whether a server answers on the socket (a connect that is closed at once).
bool pipe_alive(const std::string& pipe);

// Writes the mirror into `standard_folder` unless a live foreign endpoint is
// there. NotApplicable without both folders.
MirrorOutcome mirror_endpoint_to_standard(const EndpointFile& record, const std::optional<fs::path>& standard_folder,
                                          const std::optional<fs::path>& portable_root);

// Follows the standard location's occupant: sets `paused` while another live
// instance is there. True only when an occupant newly appeared or changed.
bool track_standard_occupant(std::optional<std::string>& remembered, const MirrorOutcome& outcome,
                             std::atomic<bool>& paused);

// The bridge's file name in the bridge home.
inline constexpr std::string_view kBridgeProgramName = "orvane-mcp";

// The bridge home, provided the bridge copy in it is a regular file (not a
// folder, not a link); none otherwise.
std::optional<fs::path> bridge_home_endpoint_folder(const std::optional<fs::path>& bridge_home);
// Writes the endpoint copy beside the bridge copy; nothing (and success)
// while there is no bridge copy or no portable root. The error is the text
// for the user.
Result<void, std::string> write_bridge_home_endpoint(const EndpointFile& record,
                                                     const std::optional<fs::path>& bridge_home,
                                                     const std::optional<fs::path>& portable_root);

// Deletes the mirror in `folder` only when it is this installation's own.
void remove_own_mirror(const fs::path& folder, const fs::path& portable_root);

}  // namespace orvane::mcp
