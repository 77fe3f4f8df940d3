#pragma once
// mcp-endpoint.json: where the bridge finds the server's socket and token. The
// file holds a secret, so it and every folder made for it are owner-only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace orvane::mcp {

namespace fs = std::filesystem;

inline constexpr std::string_view kEndpointFileName = "mcp-endpoint.json";
inline constexpr std::string_view kEndpointTempName = "mcp-endpoint.json.tmp";
// A record is a few hundred bytes; anything far larger is not one.
inline constexpr std::uint64_t kEndpointFileMaxBytes = 64 * 1024;

struct EndpointFile {
  std::string pipe;   // absolute path of the server's socket
  std::string token;  // 64 lower-case hex digits
  std::optional<std::string> origin;
  std::optional<std::string> portable_root;
  bool operator==(const EndpointFile&) const = default;
};

struct RedirectFile {
  std::string path;
  bool operator==(const RedirectFile&) const = default;
};

using EndpointDocument = std::variant<EndpointFile, RedirectFile>;

// The exact bytes written: pretty-printed, fields in fixed order, absent
// optional fields left out, no line break after the closing brace.
std::string serialize_endpoint(const EndpointFile& record);
std::string serialize_redirect(const RedirectFile& record);

// Reads either record. Failure carries nothing to show: callers treat it as
// having no usable endpoint.
std::optional<EndpointDocument> parse_endpoint_document(std::string_view bytes);

// The record in the file at `path`: read only when it is a regular file within
// kEndpointFileMaxBytes (something else put in its place never blocks or
// grows the reader). None when missing, unreadable or not a record.
std::optional<EndpointDocument> read_endpoint_document(const fs::path& path);

// Creates a new file readable by this user only (0600, O_EXCL|O_NOFOLLOW),
// writes and syncs it, then checks owner, mode and the absence of an ACL. A
// file that fails the check is removed; nothing is left without protection.
Result<void, std::string> write_owner_only_file(const fs::path& path, std::string_view bytes);

// One folder (not its parents), 0700. An existing folder is an error.
Result<void, std::string> create_owner_only_dir(const fs::path& path);

// True for a file or folder owned by this user, with no group or other bits,
// no POSIX ACL, and not a symbolic link.
bool verify_owner_only(const fs::path& path);

// Writes `record` under `temp_name` in `folder` and renames it to
// mcp-endpoint.json; a reader sees the old file or the whole new one.
Result<void, std::string> write_endpoint_file(const fs::path& folder, std::string_view temp_name,
                                              const EndpointFile& record);

// The one folder a redirect record may point into: "Temp/orvane-mcp-<uid>"
// beside the standard data folder. None when no such base folder is known.
std::optional<fs::path> evacuation_parent();

// Removes mcp-endpoint.json and this process's temporary names in `folder`.
void remove_endpoint_files(const fs::path& folder);

}  // namespace orvane::mcp
