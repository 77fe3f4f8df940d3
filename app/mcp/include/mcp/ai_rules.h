#pragma once
// ai-rules.md: the user's standing instructions for AI assistants, read and
// replaced through the MCP tools.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/durable_file.h"
#include "base/result.h"

namespace orvane::mcp {

inline constexpr std::string_view kAiRulesFileName = "ai-rules.md";
inline constexpr std::size_t kAiRulesMaxBytes = 16384;
// A hand-edited file may be longer than the text kept (cut at 16 KiB), but one
// past this is refused rather than read.
inline constexpr std::uint64_t kAiRulesFileMaxBytes = std::uint64_t{1} << 20;

// Line endings to LF; control, zero-width, bidirectional-override and BOM
// characters removed, because the text reaches the assistant as instructions.
std::string sanitize_ai_rules(std::string_view text);

// None when there is no file; the cleaned text capped at 16 KiB on a character
// boundary; or the failure text "ルールファイルの読み込みに失敗: …".
struct RulesRead {
  std::optional<std::string> text;  // none = no file
  std::optional<std::string> error;
};
RulesRead read_ai_rules(const std::filesystem::path& data_folder);

// Cleans and stores `content` durably. Errors: the over-limit text, or the
// write failure text with the system's reason.
Result<std::string, std::string> update_ai_rules(const std::filesystem::path& data_folder,
                                                 std::string_view content);

// "ルールファイルの一時書き込みに失敗: …" when the new text could not be
// written, "ルールファイルの置換に失敗: …" when it could not replace the file.
std::string rules_write_failure(const FileWriteError& error);

inline constexpr std::string_view kRulesTooLong =
    "rules content exceeds the 16 KB limit; shorten it (tip: keep only durable preferences)";

}  // namespace orvane::mcp
