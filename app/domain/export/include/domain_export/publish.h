#pragma once
// Publishing a finished temporary file under its final name without ever
// replacing what is there: renameat2(RENAME_NOREPLACE) where the file system
// offers it, else an O_EXCL create of the final name and a copy. A plain
// rename() would silently overwrite a file that appeared meanwhile.
#include <filesystem>
#include <system_error>

#include "base/result.h"

namespace orvane::domain::export_files {

enum class PublishErrorKind { Exists, Io };
struct PublishError {
  PublishErrorKind kind = PublishErrorKind::Io;
  std::error_code io;
};

// Moves `temporary` to `final_path` in the same folder; the folder is fsynced
// afterwards. On Exists nothing changed: the temporary stays for the caller to
// remove. Blocks; any thread.
[[nodiscard]] Result<void, PublishError> publish_without_replace(const std::filesystem::path& temporary,
                                                                 const std::filesystem::path& final_path);
// The same with the fast path switched off, so tests reach the copy fallback.
[[nodiscard]] Result<void, PublishError> publish_by_exclusive_copy(const std::filesystem::path& temporary,
                                                                   const std::filesystem::path& final_path);

}  // namespace orvane::domain::export_files
