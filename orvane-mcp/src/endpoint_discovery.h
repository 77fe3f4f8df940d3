#pragma once
// Where the bridge looks for the running program, afresh at every attempt:
// ORVANE_MCP_PIPE with ORVANE_MCP_TOKEN, the file named by ORVANE_MCP_ENDPOINT,
// the isolated test profile, then the installation's places (the bridge's own
// folder or its portable installation, and the standard data folder).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::bridge {

struct Candidate {
  std::string pipe;
  std::string token;
  std::string label;  // "指定", "隔離", "ブリッジ同居", "ポータブル" or "OS 側"
  std::optional<std::string> origin;
  std::optional<std::string> portable_root;
};

// At most two candidates, in the order they are to be tried. Writes its
// refusal lines to standard error.
std::vector<Candidate> discover_endpoints();

// The places discovery reads, given explicitly so tests can build them.
struct DiscoveryPlaces {
  std::optional<std::filesystem::path> bridge_folder;      // the folder of the running bridge
  std::optional<std::filesystem::path> portable_root;      // the installation holding the bridge
  std::optional<std::filesystem::path> standard_folder;    // the standard data folder
  std::optional<std::filesystem::path> evacuation_parent;  // the only place a redirect may point into
};
std::vector<Candidate> discover_in(const DiscoveryPlaces& places);

// The portable installation's own file, following one redirect that stays
// inside `evacuation_parent` (not through a symbolic link, not twice).
std::optional<Candidate> read_portable_endpoint(const std::filesystem::path& file,
                                                const std::optional<std::filesystem::path>& evacuation_parent);

// Whether `path` lies strictly inside `root`: no ".." component, and inside
// either as written or once both are resolved.
bool is_within_allowed_root(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace orvane::bridge
