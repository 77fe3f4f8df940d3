#pragma once
// Edits of ai-rules.md by an assistant stay visible to the user. The file is a
// standing prompt for every later session, so the text an assistant replaced is
// kept beside it until the user keeps the change or reverts it. A second edit
// before the user looked keeps the first kept text: a revert goes back to what
// the user last had.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::mcp {

inline constexpr std::string_view kAiRulesPreviousFileName = "ai-rules.md.previous";

// What the user is shown: the text before the assistant's edit and now, each
// none when there was (is) no rules file. Invalid UTF-8 shows as U+FFFD.
struct AssistantRulesChange {
  std::optional<std::string> previous;
  std::optional<std::string> current;
};

// Stores `content` as the rules on an assistant's behalf (cleaned and capped as
// update_ai_rules does), keeping the replaced text first. The same errors as
// update_ai_rules, or the read failure of the current file: then nothing changes.
Result<std::string, std::string> update_ai_rules_by_assistant(
    const std::filesystem::path& data_folder, std::string_view content);

// The change waiting for the user; none when there is none.
Result<std::optional<AssistantRulesChange>, std::string> read_assistant_rules_change(
    const std::filesystem::path& data_folder);

// Puts the kept text back exactly (or removes the rules file when there was
// none) and forgets the change. No waiting change: nothing happens.
Result<void, std::string> revert_assistant_rules_change(const std::filesystem::path& data_folder);

// Accepts the assistant's text: the kept text is forgotten.
Result<void, std::string> keep_assistant_rules_change(const std::filesystem::path& data_folder);

}  // namespace orvane::mcp
