#pragma once
// Verbs the window answers. A question goes to the main window's page, which
// acts as its keys do and reports what it did; the program waits at most 3 s.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "cli/cmd_error.h"
#include "shell/app_handle.h"

namespace orvane::cli_verbs {

// The page's answer to one question, or notReady (not listening, not sent,
// reloading, no answer in time) / internal (the page reported an error). A
// program without its window refuses at once: "<verb> cannot be used here".
Result<json::Json, cli::CmdError> ask_screen(const shell::AppHandle& app, std::string_view kind);

// The question each player verb asks: "play_toggle", "stop", "select_next",
// "select_previous", "focus".
std::string_view player_question(std::string_view verb, std::string_view target);

// The page's answer read as the kind's record (an object with its keys in any
// order, or an array in field order) and written back with sorted keys.
Result<cli::SortedJson, std::string> read_player_answer(std::string_view kind, const json::Json& answer);

// A play the window started and that failed, as its answer to "play_toggle"
// tells it under `failed`: the file, the kind of failure the window showed
// ("damaged", "decoderMissing", ...) and the player's own words.
struct FailedPlay {
  std::string path, kind, message;
};
using PlayFailedError = std::function<cli::CmdError(const FailedPlay&)>;

// Asks and reads: the player verb's single result, or the error `play_failed`
// makes of a play the window reports failed.
Result<cli::SortedJson, cli::CmdError> player_answer(const shell::AppHandle& app, std::string_view kind,
                                                     const PlayFailedError& play_failed = nullptr);

}  // namespace orvane::cli_verbs
