#pragma once
// One accepted connection: the token line, then one MCP session of
// newline-delimited JSON-RPC over the same socket.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "mcp/deps.h"
#include "platform/local_socket.h"

namespace orvane::mcp {

// The token line's cap, its line feed included: a 64-digit token with a CRLF
// and some trailing blanks fits, a flood does not get buffered.
inline constexpr std::size_t kTokenLineMaxBytes = 256;
// The largest message line of a session.
inline constexpr std::size_t kMessageLineMaxBytes = std::size_t{16} << 20;

// When a silent client is pinged and when it is given up.
struct KeepaliveSettings {
  std::chrono::milliseconds idle_ping_after{300000};
  std::chrono::milliseconds ping_timeout{30000};
  std::uint32_t max_missed_pings = 2;
};

// The defaults, with ORVANE_MCP_IDLE_PING_AFTER_MS and ORVANE_MCP_PING_TIMEOUT_MS
// applied only under ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1. Bad values are ignored.
KeepaliveSettings load_keepalive_settings();

// Milliseconds from an optional "+" and ASCII digits that fit 64 bits; none
// for anything else or an unset variable.
std::optional<std::chrono::milliseconds> env_duration_ms(const char* name);

struct SessionTimeouts {
  std::chrono::milliseconds token_line{30000};
  std::chrono::milliseconds initialize{60000};
  // None: read from the environment when each session starts.
  std::optional<KeepaliveSettings> keepalive;
};

// Compares in time that depends only on the lengths, so a wrong guess tells
// nothing about how many leading characters were right.
bool token_matches(std::string_view line, std::string_view token);

// Trailing Unicode White_Space removed, leading kept.
std::string_view trim_trailing_white_space(std::string_view text);
// Unicode White_Space removed at both ends.
std::string_view trim_white_space(std::string_view text);

// Runs the connection to its end. Success for a probe and for a session the
// client ended; the error texts otherwise.
Result<void, std::string> serve_connection(platform::SocketConnection& conn, std::string_view token,
                                           std::shared_ptr<const McpDeps> deps,
                                           const SessionTimeouts& timeouts = {});

}  // namespace orvane::mcp
