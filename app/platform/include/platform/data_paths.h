#pragma once
// Where the program keeps its files. Three editions of the same layout:
//   standard  $LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share; then "orvane"
//   portable  <root>/app/linux/orvane is the program; <root>/shared holds the data,
//             <root>/local/linux the local data, <root>/local/linux/webview the web view's
//   test      ORVANE_E2E_DATA_DIR with ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1, inside the
//             system temporary folder only; it replaces every data folder.
// None of these creates a folder unless it says so. Any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::platform {

namespace fs = std::filesystem;

inline constexpr std::string_view kAppIdentifier = "orvane";
inline constexpr std::string_view kPortableTitle = "Orvane - Portable -";

// The honoured test-profile override, or none. Prints its notice lines to standard
// error on every call. Ends the process with exit code 101 when the override lies
// outside the system temporary folder.
std::optional<fs::path> data_root_override();

// Same decision without side effects, for tests and callers that report by themselves.
enum class OverrideVerdict { Unset, NotAllowed, Honoured, OutsideTemp };
struct OverrideDecision {
  OverrideVerdict verdict = OverrideVerdict::Unset;
  fs::path folder;          // as given (Honoured) or canonical (OutsideTemp)
  fs::path canonical_temp;  // OutsideTemp only
};
OverrideDecision decide_override(const char* dir_value, const char* allow_value,
                                 const fs::path& temp_dir);

// The portable root, computed once per process from the running executable.
const std::optional<fs::path>& detect_portable_root();
// The pure rule behind it: <root>/app/linux/<exe> with <root>/shared or
// <root>/local/linux present. Folder names compare ignoring ASCII case.
std::optional<fs::path> portable_root_for_executable(const fs::path& exe);

// The standard data folder from the environment, or none when no base folder
// is known. A LOCALAPPDATA or XDG_DATA_HOME that is not a full path is ignored.
std::optional<fs::path> standard_data_folder();

// The local data folder: override, else <portable>/local/linux, else the standard folder.
std::optional<fs::path> data_root();
// The shared data folder: override, else <portable>/shared, else the standard folder.
std::optional<fs::path> shared_data_root();
// What chose the local data folder, for a hint: "chosen by XDG_DATA_HOME",
// "chosen by ORVANE_E2E_DATA_DIR", the portable edition's, or HOME's. No notice
// is printed.
std::string data_root_chosen_by();
// The local data folder in effect (same as data_root; an error text when unknown).
Result<fs::path, std::string> data_root_in_effect();
// The web view's own data folder: portable edition only.
std::optional<fs::path> webview_data_dir();
// The standard edition's folder seen from a portable run, when it holds data.
std::optional<fs::path> data_root_paths();

// Portable edition: creates the web view folder and remembers it for the window
// shell (webview_data_dir_announced). On failure: a standard error line, and the
// folder it could not make, for the caller to tell the user in their language.
// Standard edition: nothing.
Result<void, fs::path> announce_webview_data_dir();
const std::optional<fs::path>& webview_data_dir_announced();

// Whether files can be made in `folder`: a file is created and removed again
// (modes alone do not tell: read-only mounts, root). The system's reason when not.
Result<void, std::string> check_folder_writable(const fs::path& folder);

// A short text for paths in messages: UTF-8 as stored, invalid bytes replaced.
std::string display_path(const fs::path& path);

}  // namespace orvane::platform
