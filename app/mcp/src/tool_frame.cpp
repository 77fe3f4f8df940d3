// The tool call frame.
#include "mcp/tool_frame.h"

#include <chrono>

#include "base/logging.h"
#include "base/quoted_value.h"
#include "database/collection_touches.h"
#include "database/held_database.h"
#include "mcp/change_attempts.h"

namespace orvane::mcp {
namespace {

// Holds the gate side a tool class needs for the length of one call.
class GateHold {
 public:
  GateHold(ToolGate* gate, ToolClass cls) : gate_(cls == ToolClass::Ungated ? nullptr : gate), cls_(cls) {
    if (!gate_) return;
    if (cls_ == ToolClass::Changing) gate_->lock();
    else gate_->lock_shared();
  }
  ~GateHold() {
    if (!gate_) return;
    if (cls_ == ToolClass::Changing) gate_->unlock();
    else gate_->unlock_shared();
  }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  ToolGate* gate_;
  ToolClass cls_;
};

// One running change as the window counts it, from before the exit check and
// the gate until after the gate is released.
class MutationHold {
 public:
  explicit MutationHold(const McpDeps& deps) {
    if (deps.enter_mutation_state) leave_ = deps.enter_mutation_state();
  }
  ~MutationHold() {
    if (leave_) leave_();
  }
  MutationHold(const MutationHold&) = delete;
  MutationHold& operator=(const MutationHold&) = delete;

 private:
  std::function<void()> leave_;
};

}  // namespace

ToolResult text_result(std::string text, bool is_error) {
  ToolResult r;
  json::Json block = json::Json::object();
  block["type"] = "text";
  block["text"] = std::move(text);
  r.content.push_back(std::move(block));
  r.is_error = is_error;
  return r;
}

McpError invalid_params(std::string message) { return McpError{kInvalidParams, std::move(message), std::nullopt}; }

McpError invalid_params_echo(std::string message, std::string input) {
  json::Json data = json::Json::object();
  data["input"] = quoted_value(input);
  return McpError{kInvalidParams, std::move(message), std::move(data)};
}

McpError internal_error(std::string_view context, std::string_view cause) {
  logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: 内部エラー",
                  {{"error", std::string(cause)}, {"context", std::string(context)}});
  // A damaged core.db is the user's to mend: said as every face says it.
  if (infra::database::damaged_file_in(cause) == "core.db") {
    return McpError{kInternalError, std::string(infra::database::kCoreDamagedSentence), std::nullopt};
  }
  return McpError{kInternalError, std::string(context), std::nullopt};
}

std::string error_detail(ErrorDetail style, int code) {
  return (style == ErrorDetail::Tabbed ? "\tERR code=" : "ERR code=") + std::to_string(code);
}

ToolOutcome run_in_frame(const McpDeps& deps, std::string_view tool, ToolClass cls,
                         const std::function<BodyOutcome()>& body, ErrorDetail style) {
  auto start = std::chrono::steady_clock::now();
  std::optional<MutationHold> mutation;
  if (cls == ToolClass::Changing) mutation.emplace(deps);
  if (cls == ToolClass::Changing && deps.app_exiting && deps.app_exiting()) {
    logging::warn("orvane::mcp::handler", "MCP: 終了処理中のため mutation を拒否");
    return unexpected(McpError{kInternalError, std::string(kShutdownRefusal), std::nullopt});
  }
  BodyOutcome outcome = unexpected(McpError{kInternalError, std::string(kShutdownRefusal), std::nullopt});
  auto call = [&]() -> int {
    outcome = [&]() -> BodyOutcome {
      GateHold hold(deps.gate.get(), cls);
      infra::database::CollectionTouchScope touches;  // the nodes the change writes are named when it is told
      // A change that waited for the gate while the exit began is refused too.
      if (cls == ToolClass::Changing && deps.app_exiting && deps.app_exiting())
        return unexpected(McpError{kInternalError, std::string(kShutdownRefusal), std::nullopt});
      return body();
    }();
    return outcome ? 0 : outcome.error().code;
  };
  if (auto* attempts = cls == ToolClass::Changing ? dynamic_cast<ChangeAttempts*>(deps.gate.get()) : nullptr)
    attempts->run_change(call);
  else
    (void)call();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::uint64_t ms = elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
  deps.monitor->with([&](MonitorState& s) {
    if (outcome) s.record(ActivityKind::Tool, tool, outcome->detail, true, ms);
    else s.record(ActivityKind::Tool, tool, error_detail(style, outcome.error().code), false, ms);
  });
  ORVANE_TRY(outcome);
  try {
    // A reply may quote what is stored (a file or folder name on disk) in
    // bytes that are not UTF-8: they are replaced, and the call still answers.
    return text_result(outcome->reply.dump(-1, ' ', false, json::Json::error_handler_t::replace));
  } catch (const json::Json::exception& e) {
    logging::record(logging::Level::Error, "orvane::mcp::reply", "MCP レスポンスのシリアライズに失敗",
                    {{"error", e.what()}});
    return unexpected(McpError{kInternalError, "internal error: failed to serialize MCP response", std::nullopt});
  }
}

}  // namespace orvane::mcp
