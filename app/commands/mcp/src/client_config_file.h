#pragma once
// Writing an AI client's configuration file safely: the user's file is
// replaced only whole (unique temporary file in the same folder, synced, then
// renamed), keeps its permissions, gets a ".bak" copy first when asked, and a
// configuration reached through a symbolic link leading out of its folder is
// refused rather than followed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::commands::mcp {

// The file's bytes; none when it does not exist. Errors: any other failure,
// and content that is not UTF-8 (as "既存の設定ファイルの読み込みに失敗: …").
Result<std::optional<std::string>, std::string> read_client_config(const std::filesystem::path& path);

// Errors: "バックアップの作成に失敗: …", "設定の書き込みに失敗: …", "設定の反映に失敗: …".
Result<void, std::string> write_client_config(const std::filesystem::path& path, std::string_view content,
                                              bool make_backup);

}  // namespace orvane::commands::mcp
