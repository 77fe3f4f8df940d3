#pragma once
// Routes from a tools/call to a body: the arguments are decoded first (a bad
// argument is the caller's -32602), then the body runs in the tool frame.
#include <functional>
#include <string>

#include "mcp/catalog.h"
#include "mcp/handler.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp {

template <typename Args>
ToolRoute decoding_route(std::string name, ToolClass cls,
                         std::function<Result<Args, std::string>(const ArgReader&)> decode,
                         std::function<BodyOutcome(McpHandler&, const Args&)> body) {
  return [name = std::move(name), cls, decode, body](McpHandler& handler, const json::Json* arguments) -> ToolOutcome {
    ArgReader reader(arguments);
    if (reader.shape_error()) return unexpected(invalid_params(std::string(kDecodeFailurePrefix) + *reader.shape_error()));
    auto args = decode(reader);
    if (!args) return unexpected(invalid_params(std::string(kDecodeFailurePrefix) + args.error()));
    return run_in_frame(handler.deps(), name, cls, [&] { return body(handler, *args); });
  };
}

inline ToolRoute plain_route(std::string name, ToolClass cls, std::function<BodyOutcome(McpHandler&)> body) {
  return [name = std::move(name), cls, body](McpHandler& handler, const json::Json*) {
    return run_in_frame(handler.deps(), name, cls, [&] { return body(handler); });
  };
}

}  // namespace orvane::mcp
