// Endpoint discovery of the bridge.
#include "endpoint_discovery.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <variant>

#include "mcp/endpoint_file.h"
#include "platform/data_paths.h"

namespace orvane::bridge {
namespace {

namespace fs = std::filesystem;

// Reads a direct endpoint record; a redirect, a missing or unreadable file is none.
std::optional<mcp::EndpointFile> read_endpoint_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto doc = mcp::parse_endpoint_document(bytes);
  if (!doc || !std::holds_alternative<mcp::EndpointFile>(*doc)) return std::nullopt;
  return std::get<mcp::EndpointFile>(*doc);
}

std::optional<Candidate> from_file(const fs::path& path, const char* label) {
  auto record = read_endpoint_file(path);
  if (!record) return std::nullopt;
  return Candidate{record->pipe, record->token, label};
}

}  // namespace

std::optional<Candidate> discover_endpoint() {
  const char* pipe = std::getenv("ORVANE_MCP_PIPE");
  const char* token = std::getenv("ORVANE_MCP_TOKEN");
  if (pipe && token && *pipe) return Candidate{pipe, token, "指定"};
  if (const char* file = std::getenv("ORVANE_MCP_ENDPOINT")) return from_file(file, "指定");

  std::error_code ec;
  auto decision = platform::decide_override(std::getenv("ORVANE_E2E_DATA_DIR"),
                                            std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE"),
                                            fs::temp_directory_path(ec));
  if (decision.verdict == platform::OverrideVerdict::Honoured)
    return from_file(decision.folder / std::string(mcp::kEndpointFileName), "隔離");
  if (auto standard = platform::standard_data_folder())
    return from_file(*standard / std::string(mcp::kEndpointFileName), "OS 側");
  return std::nullopt;
}

}  // namespace orvane::bridge
