#pragma once
// The window program `orvane-app`, installed beside the `orvane` entry. The
// entry answers the command line by itself and hands a start that wants the
// window over to this program.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::startup {

inline constexpr std::string_view kWindowProgramName = "orvane-app";

// The window program beside `entry` (the running executable's path).
std::filesystem::path window_program_beside(const std::filesystem::path& entry);

// Replaces this process with the window program, the arguments (after the
// program name) and the environment unchanged, so the process keeps its id.
// Returns only when it cannot: the text says why.
std::string exec_window_program(const std::optional<std::filesystem::path>& entry,
                                const std::vector<std::string>& args);

}  // namespace orvane::startup
