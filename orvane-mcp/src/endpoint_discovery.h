#pragma once
// Where the bridge looks for the running program: the ORVANE_MCP_PIPE and
// ORVANE_MCP_TOKEN variables, the file named by ORVANE_MCP_ENDPOINT, the
// isolated test profile, then the standard data folder's mcp-endpoint.json.
#include <optional>
#include <string>

namespace orvane::bridge {

struct Candidate {
  std::string pipe;
  std::string token;
  std::string label;  // "指定", "隔離" or "OS 側"
};

std::optional<Candidate> discover_endpoint();

}  // namespace orvane::bridge
