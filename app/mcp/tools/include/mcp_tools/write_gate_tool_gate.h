#pragma once
// The program's write gate as the tool frame takes it: reading tools share
// it, changing tools hold it alone, and a changing tool that answered busy on
// a library catalogue another program holds runs again once it is free,
// waited for with the gate let go (database/catalogue_attempts.h).
#include <memory>

#include "mcp/change_attempts.h"
#include "mcp/deps.h"

namespace orvane::infra::database {
class WriteGate;
}

namespace orvane::mcp_tools {

std::shared_ptr<mcp::ToolGate> tool_gate_of(std::shared_ptr<infra::database::WriteGate> gate);

}  // namespace orvane::mcp_tools
