#pragma once
// The frame every tool body runs in: the gate by class, the shutdown refusal
// of changing tools, one activity entry per call and the reply as one text
// content item.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "mcp/deps.h"

namespace orvane::mcp {

inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kMethodNotFound = -32601;

struct McpError {
  int code = kInternalError;
  std::string message;
  std::optional<json::Json> data;
};

// A tools/call result: content blocks and the error flag.
struct ToolResult {
  json::Json content = json::Json::array();
  bool is_error = false;
};
using ToolOutcome = Result<ToolResult, McpError>;

enum class ToolClass { Changing, Reading, Ungated };

// What a body gives the frame on success: the reply object and the detail text
// of its activity entry.
struct BodyReply {
  json::Json reply;
  std::string detail;
};
using BodyOutcome = Result<BodyReply, McpError>;

inline constexpr std::string_view kStartingRefusal =
    "Orvane is still reading its catalogue after starting, so nothing can be read or changed yet. "
    "Wait a few seconds and call again.";
inline constexpr std::string_view kShutdownRefusal =
    "Orvane is shutting down; mutation rejected. Ask the user to retry after restart.";

// How a failed call's activity entry writes its code: "ERR code=-32602", or
// with a leading tab for the collection-tree tools, whose failures read so.
enum class ErrorDetail { Plain, Tabbed };
std::string error_detail(ErrorDetail style, int code);

ToolOutcome run_in_frame(const McpDeps& deps, std::string_view tool, ToolClass cls,
                         const std::function<BodyOutcome()>& body, ErrorDetail style = ErrorDetail::Plain);

McpError invalid_params(std::string message);
// `input` goes into `data` as the caller sent it, a long one cut to its head.
McpError invalid_params_echo(std::string message, std::string input);
// Logs the cause and answers only the fixed context text.
McpError internal_error(std::string_view context, std::string_view cause);

// One text content block.
ToolResult text_result(std::string text, bool is_error = false);

}  // namespace orvane::mcp
