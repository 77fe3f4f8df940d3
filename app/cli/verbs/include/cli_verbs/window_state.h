#pragma once
// get selection and get playing: what the window shows right now, asked of
// the page and completed with the sounds' catalogue rows (and, for the player,
// the audio engine's position). Neither changes anything.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "cli/cmd_error.h"
#include "cli_queries/evaluation.h"
#include "cli_queries/search_sounds.h"
#include "database/db.h"
#include "infra_audio/audio_engine.h"
#include "shell/app_handle.h"

namespace orvane::cli_verbs {

// The page's answer to "what is in the player".
struct PlayingAnswer {
  std::uint32_t library_id = 0;  // 0: a scratch item
  std::int64_t file_id = 0;
  std::string path;
  std::optional<double> length_s, start_s, end_s;
  double rate = 1.0;
  bool loop_playback = false;
};

// An object (keys in any order, unknown keys skipped, optional ones missing
// or null) or an array of exactly eight elements in field order.
Result<PlayingAnswer, std::string> read_playing_answer(const json::Json& answer);

// What the two verbs read of the program; a null pointer is a state that is
// not registered yet.
struct WindowStateSources {
  infra::database::Db* db = nullptr;  // the registry keeps it for the program's life
  cli::queries::ScratchSource scratch;  // may be empty
  std::shared_ptr<infra::audio::AudioEngine> engine;
  std::chrono::milliseconds engine_wait{500};
  // The notReady error for a missing state ("database", "audio engine").
  std::function<cli::CmdError(std::string_view)> not_ready;
};

// List items in the window's order, then the end record with total (and the
// warnings). Blocks while the window and the catalogue answer.
Result<void, cli::CmdError> get_selection_command(const shell::AppHandle& app, const WindowStateSources& sources,
                                                  cli::queries::QueryReply& reply);
// One single result: the loaded sound's state, or null when nothing is loaded.
// Blocks while the window answers and up to engine_wait on the engine.
Result<void, cli::CmdError> get_playing_command(const shell::AppHandle& app, const WindowStateSources& sources,
                                                cli::queries::QueryReply& reply);

}  // namespace orvane::cli_verbs
