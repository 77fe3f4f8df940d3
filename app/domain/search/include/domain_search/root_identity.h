#pragma once
// A library root's file-system identity ("unix:<dev hex>:<ino hex>"), taken when
// a library is registered, rebound or imported; failing to read it is not fatal.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace orvane::domain::search {

// Reads the identity of a path; the error text names the path.
using FileIdentityReader =
    std::function<Result<std::string, std::string>(const std::filesystem::path&)>;

// The identity text, or nothing after the warning "ライブラリのルートの ID を取れません
// (後で補完します): " + the reader's error (target orvane::domain::output_sink).
// Never fails. Blocking (reads the file system).
std::optional<std::string> library_root_id_or_defer(const std::filesystem::path& root,
                                                    const FileIdentityReader& read_identity);

// The same with the catalogue's reader of file identities (st_dev and st_ino).
std::optional<std::string> library_root_id_or_defer(const std::filesystem::path& root);

}  // namespace orvane::domain::search
