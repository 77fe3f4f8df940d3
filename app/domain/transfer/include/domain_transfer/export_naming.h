#pragma once
// Names of library bundles and collection files: a safe base name, "_", a
// yyyy-mm-dd-hhmmss stamp and the extension; a taken name gets " (n)".
// Nothing here creates a file: the writers refuse an existing one.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {

// NFC; the nine characters Windows forbids and controls become "_"; a whole
// device name (CON, AUX, COM1, ...) gets "_" appended; cut to 64 characters
// and 240 bytes; empty becomes "untitled".
std::string safe_export_base_name(std::string_view name);

// Error: Message "日時スタンプの形式が不正です (yyyy-mm-dd-hhmmss): {stamp}".
[[nodiscard]] Result<void, LibraryIoError> check_export_stamp(std::string_view stamp);

// Free when nothing exists there and it differs (after full lower-casing) from
// every reserved path.
bool is_free_export_path(const std::vector<std::filesystem::path>& reserved,
                         const std::filesystem::path& candidate);

// The first free "<stem><ext>", then "<stem> (n)<ext>" for n = 1, 2, ...
// `extension` is ".ovlib" or ".ovcol". Error: the malformed stamp. Blocks on
// file-system look-ups.
[[nodiscard]] Result<std::filesystem::path, LibraryIoError> free_export_path(
    const std::filesystem::path& folder, std::string_view base_name, std::string_view stamp,
    const std::vector<std::filesystem::path>& reserved, std::string_view extension = ".ovlib");

}  // namespace orvane::domain::transfer
