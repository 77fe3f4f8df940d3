#pragma once
// The status commands' checks read configuration folders and may take a
// while on a slow disk, so they run as waiting bodies; a check that fails
// unexpectedly still answers, with the client's own failure text.
#include <functional>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::commands::mcp {

inline constexpr std::string_view kClaudeStatusFailed = "Claude Desktop の状態を確認できませんでした: ";
inline constexpr std::string_view kCodexStatusFailed = "Codex の状態を確認できませんでした: ";

// `check`'s reply, or `failure` followed by the reason it threw.
Result<json::Json, std::string> run_status_check(std::string_view failure, const std::function<json::Json()>& check);

}  // namespace orvane::commands::mcp
