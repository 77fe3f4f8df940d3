#pragma once
// Names of files that exports write: made safe for any file system a user may
// copy them to (Windows rules included, so a clip dragged onto a shared drive
// keeps its name), numbered alternatives, hidden temporary names, publishing a
// finished temporary file without ever replacing a file, and removing
// temporaries. Plain functions without state; blocking; any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace orvane::domain::export_files {

// Control characters, U+007F..U+009F and "*/:<>?\| become '_'; trailing dots
// and blanks go; an empty result is "_"; a reserved device name before the
// first dot gets '_' after it (con.txt -> con_.txt). No length limit.
std::string safe_output_name(std::string_view name);

// Only the character replacement of safe_output_name.
std::string replace_forbidden_characters(std::string_view name);

// Attempt n of `name`: the name itself for n <= 1, else "stem (n).ext"
// (a leading dot does not start an extension: ".hidden (2)").
std::string numbered_output_name(std::string_view name, std::uint32_t attempt);

// ".{first 40 characters of name}.{12 random hex digits}.orvane-part".
std::string temp_output_name(std::string_view final_name);

// The first `count` characters of UTF-8 `text` (all of it when shorter).
std::string first_characters(std::string_view text, std::size_t count);

enum class OutputPublishErrorKind { NameTaken, Io };
struct OutputPublishError {
  OutputPublishErrorKind kind = OutputPublishErrorKind::Io;
  std::filesystem::path path;  // NameTaken: the last candidate (or the un-numbered name)
  std::error_code io;          // Io
};

// Gives the finished `temporary` the name `final_name` in `folder` (or, with
// `numbered`, the first free "name (n)" up to 9999) by a hard link, else by a
// move that never replaces. Returns the published path. On failure the
// temporary stays for the caller's remove_temp_output.
[[nodiscard]] Result<std::filesystem::path, OutputPublishError> publish_without_overwrite(
    const std::filesystem::path& temporary, const std::filesystem::path& folder,
    std::string_view final_name, bool numbered);

// Deletes a temporary file; a missing one is fine, other failures are logged
// and the file stays.
void remove_temp_output(const std::filesystem::path& temporary);
// As remove_temp_output, but the failure is the caller's to tell: none when
// the file is gone.
[[nodiscard]] std::error_code try_remove_temp_output(const std::filesystem::path& temporary);

}  // namespace orvane::domain::export_files
