#pragma once
// The program's side of the DAW extension's socket: the host table, the
// socket's name, one request and one reply per connection (with the server's
// owner checked before a byte is written), and the hello handshake.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace orvane::daw {

// Requests to the extension are written with their keys in byte order.
using WireJson = nlohmann::json;

inline constexpr std::string_view kProgramExtVersion = "0.7.4";

struct DawHost {
  std::string_view id;
  std::string_view display_name;
  std::string_view config_marker;
  bool marker_is_dir;
  std::string_view ext_folder;
  std::string_view ext_file;
  std::string_view ext_config_file;
  std::string_view pipe_prefix;
  std::string_view sock_env;
  std::string_view guide_key;
  bool available;
  // The text of ext_file made by the program itself; null where the
  // extension is a file that comes with the program.
  std::string (*render_ext)();
  // The DAW's own configuration folder outside a test profile, or none.
  std::optional<std::filesystem::path> (*default_config_dir)();
};
// REAPER first, then Ableton Live (not available in this build).
const std::vector<DawHost>& daw_hosts();
const DawHost* find_daw_host(std::string_view id);

struct ExtError {
  enum class Kind { Connect, Timeout, Version, Failed, Reply };
  Kind kind = Kind::Reply;
  std::string message;                     // Connect, Version, Failed, Reply
  std::optional<std::string> ext_version;  // Version
  std::string code;                        // Failed
  // The user-visible text of each kind.
  std::string text() const;
};

// The socket: the host's variable when set and not empty; in a test profile
// "<prefix>-e2e-<fnv1a64 of the profile folder>"; else "<prefix>-<uid>", in the
// private runtime folder ($XDG_RUNTIME_DIR/orvane, else /tmp/orvane-<uid>).
std::string ext_endpoint_name(const DawHost& host);

// One exchange: the reply object when its `ok` is true. `timeout_seconds`
// runs from after the connection and the owner check.
Result<WireJson, ExtError> ext_call(const std::string& endpoint, const WireJson& request, int timeout_seconds);

struct HelloInfo {
  std::string ext_version;
  std::string host;
  std::string host_version;
  std::optional<std::uint32_t> host_pid;
};
Result<HelloInfo, ExtError> ext_hello(const std::string& endpoint, const std::string& launcher);

// Dotted versions, numeric components compared as numbers.
bool version_older_than(std::string_view a, std::string_view b);

// orvane-cli beside the running program when it is a regular file, else the
// program itself; the error text when the program's path cannot be read.
Result<std::string, std::string> cli_exe_path();

}  // namespace orvane::daw
