// What the window shows: its selection and its player.
#include "cli_verbs/window_state.h"

#include <array>
#include <cmath>
#include <utility>

#include "base/logging.h"
#include "cli/sound_fields.h"
#include "cli_queries/sound_rows.h"
#include "cli_verbs/screen_verbs.h"
#include "cli_verbs/selection_question.h"

namespace orvane::cli_verbs {
namespace {

using cli::CmdError;
using cli::SortedJson;
using json::Json;
namespace q = cli::queries;
namespace audio = infra::audio;

// The order is part of the format: read_playing_answer uses these positions both for the array
// form and for its own numbered lookups. Entries 3 to 5 are the optional ones, so moving a name
// means changing the indices there too.
constexpr std::array<std::string_view, 8> kPlayingFields{"libraryId", "fileId",   "path", "lengthS",
                                                         "startS",    "endS",     "rate", "loopPlayback"};

// JSON has no number for NaN or infinity, so these print as null, the same as a missing value.
SortedJson finite_or_null(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// The caller's own wording wins when it supplied a function for it; the error built here is the
// fallback.
CmdError not_ready_of(const WindowStateSources& sources, std::string_view what) {
  if (sources.not_ready) return sources.not_ready(what);
  return CmdError::make("notReady", "the " + std::string(what) + " is not ready yet")
      .with_hint("wait until the app has finished loading, then retry");
}

// The rows of `keys` that still exist, in their order, with only the printed
// fields, and the loader's warnings.
Result<std::pair<std::vector<q::SoundRow>, std::vector<std::string>>, CmdError> load_rows(
    const WindowStateSources& sources, const q::SoundKeys& keys) {
  // A missing database is reported as not ready, with a hint to retry, rather than as an empty
  // result.
  if (!sources.db) return unexpected(not_ready_of(sources, "database"));
  auto loader = q::SoundRowLoader::load(*sources.db, sources.scratch);
  if (!loader) return unexpected(std::move(loader.error()));
  // The field set is narrowed before the rows are requested, so it applies to that request.
  loader->keep_only(cli::default_sound_fields());
  auto rows = loader->rows(keys);
  if (!rows) return unexpected(std::move(rows.error()));
  return std::make_pair(std::move(*rows), loader->take_warnings());
}

// The window's library ids are unsigned while the catalogue keys are signed. Both the lookup and
// the later matching go through this conversion, so their keys compare equal.
q::SoundKey key_of(std::uint32_t library_id, std::int64_t file_id) {
  return {static_cast<std::int32_t>(library_id), file_id};
}

// An absent field and an explicit null both give an empty optional. A value that does not convert
// is an error that names the field, so it is not mistaken for "not set".
Result<std::optional<double>, std::string> optional_number(const Json* v, std::string_view name) {
  if (!v || v->is_null()) return std::optional<double>{};
  auto n = json::as_f64(*v);
  if (!n) return unexpected("field `" + std::string(name) + "`: " + n.error());
  return std::optional<double>{*n};
}

// The engine's position and playing flag, asked through a reply channel.
Result<audio::PlaybackStateSnapshot, CmdError> engine_state(audio::AudioEngine& engine,
                                                            std::chrono::milliseconds wait) {
  // The channel is owned jointly with the command sent to the engine, so it stays valid if the
  // engine replies after this function has stopped waiting.
  auto channel = std::make_shared<audio::SnapshotChannel>(1);
  if (!engine.send(audio::command::GetState{audio::StateReply(channel)}))
    return unexpected(CmdError::make("internal", "internal error: could not ask the audio engine: audio command channel closed: " +
                                                     std::string(audio::kChannelClosedText)));
  // Blocks for `wait` at the longest. Without an answer, the closed flag tells a question the
  // engine dropped from one it did not answer in time, and the two get different messages.
  auto got = channel->receive_for(wait);
  if (got) return *got;
  // Closed: the engine dropped the question without answering.
  return unexpected(CmdError::make("internal", std::string("internal error: the audio engine did not answer: ") +
                                                   (channel->is_closed() ? "channel is empty and disconnected"
                                                                         : "timed out waiting on receive operation")));
}

}  // namespace

// Accepts either an array of exactly eight values or an object with named fields. Both are first
// reduced to `at`, so the checks after that are shared. Other keys in an object are ignored, and
// the error text names the first problem found.
Result<PlayingAnswer, std::string> read_playing_answer(const Json& answer) {
  // The braces set every pointer to null, which is how a field missing from an object is
  // recognised later. The pointers refer into `answer`; nothing is copied until the conversions.
  std::array<const Json*, kPlayingFields.size()> at{};
  if (answer.is_array()) {
    if (answer.size() != kPlayingFields.size())
      return unexpected("struct PlayingAnswer: invalid length " + std::to_string(answer.size()) + ", expected 8 elements");
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = &answer[i];
  } else if (answer.is_object()) {
    for (std::size_t i = 0; i < at.size(); ++i) {
      auto it = answer.find(std::string(kPlayingFields[i]));
      if (it != answer.end()) at[i] = &*it;
    }
  } else {
    return unexpected("struct PlayingAnswer: expected an object or an array, got " + std::string(answer.type_name()));
  }
  // Only an absent field is "missing" here. A field that is present but null passes and is left to
  // its conversion.
  auto required = [&](std::size_t i) -> Result<const Json*, std::string> {
    if (!at[i]) return unexpected("struct PlayingAnswer: missing field `" + std::string(kPlayingFields[i]) + "`");
    return at[i];
  };
  auto fail = [](std::string_view field, const std::string& why) {
    return unexpected("struct PlayingAnswer: field `" + std::string(field) + "`: " + why);
  };
  PlayingAnswer out;
  // The three optional positions 3, 4 and 5 are skipped. This runs before any conversion, so an
  // object that lacks "rate" and also has a bad "libraryId" is reported for the missing "rate".
  for (std::size_t i : {0u, 1u, 2u, 6u, 7u})
    if (auto r = required(i); !r) return unexpected(std::move(r.error()));
  auto library = json::as_u32(*at[0]);
  if (!library) return fail("libraryId", library.error());
  auto file = json::as_i64(*at[1]);
  if (!file) return fail("fileId", file.error());
  auto path = json::as_string(*at[2]);
  if (!path) return fail("path", path.error());
  auto rate = json::as_f64(*at[6]);
  if (!rate) return fail("rate", rate.error());
  auto loop = json::as_bool(*at[7]);
  if (!loop) return fail("loopPlayback", loop.error());
  out.library_id = *library;
  out.file_id = *file;
  out.path = std::move(*path);
  out.rate = *rate;
  out.loop_playback = *loop;
  // The targets stand in the order of kPlayingFields 3 to 5, so index 4, "startS", lands in
  // spans[1], which is start_s.
  std::optional<double>* spans[] = {&out.length_s, &out.start_s, &out.end_s};
  for (std::size_t i = 3; i < 6; ++i) {
    auto v = optional_number(at[i], kPlayingFields[i]);
    // optional_number has already put the field name into its message, so `fail` is not used, as
    // it would name the field twice.
    if (!v) return unexpected("struct PlayingAnswer: " + v.error());
    *spans[i - 3] = *v;
  }
  return out;
}

// The window supplies which sounds are selected and their ranges, and the catalogue supplies the
// printed fields. The two are joined by key, and sounds the catalogue no longer has are left out
// with a warning instead of failing the command.
Result<void, CmdError> get_selection_command(const shell::AppHandle& app, const WindowStateSources& sources,
                                             q::QueryReply& reply) {
  auto answer = ask_selection_answer(app);
  if (!answer) return unexpected(std::move(answer.error()));
  q::SoundKeys keys;
  keys.reserve(answer->items.size());
  for (const auto& item : answer->items) keys.push_back(key_of(item.library_id, item.file_id));
  auto loaded = load_rows(sources, keys);
  if (!loaded) return unexpected(std::move(loaded.error()));
  auto& [rows, warnings] = *loaded;

  const std::size_t asked = answer->items.size();
  const std::size_t found = rows.size();
  // With 5 sounds selected and 3 rows found, the warning speaks of 2. It joins the loader's own
  // warnings and goes out in the closing record.
  if (found < asked) {
    warnings.push_back(std::to_string(asked - found) +
                       " of the selected sounds no longer exist (deleted or removed with their library) and are left out");
    logging::record(logging::Level::Warn, "orvane::cli", "CLI: 選択中の音の一部を DB から引けませんでした (除いて返します)",
                    {{"asked", std::to_string(asked)}, {"found", std::to_string(found)}});
  }

  reply.start_list();
  for (auto& row : rows) {
    // Rows are matched by key and not by position, because a vanished sound shifts the ones after
    // it: if the second of three items is gone, rows[1] belongs to items[2].
    const SelectedEntry* entry = nullptr;
    for (const auto& item : answer->items)
      if (key_of(item.library_id, item.file_id) == row.key) {
        entry = &item;
        break;
      }
    SortedJson record = cli::project_item_fields(std::move(row.fields), cli::default_sound_fields());
    // The window's values are added after the projection, so the default field list does not
    // decide whether they are printed.
    record["start_s"] = entry ? finite_or_null(entry->start_s) : SortedJson(nullptr);
    record["end_s"] = entry ? finite_or_null(entry->end_s) : SortedJson(nullptr);
    // The rate belongs to the selection as a whole, so each record repeats the same value.
    record["rate"] = finite_or_null(answer->rate);
    // The first record that cannot be written ends the command, without a closing record.
    if (auto written = reply.item(record); !written) return written;
  }
  // The total is the number of rows found, not the number selected, so it agrees with the records
  // above it.
  SortedJson end{{"total", rows.size()}};
  if (!warnings.empty()) end["warnings"] = warnings;
  reply.end_meta(end);
  return {};
}

// Combines three sources in a fixed order: the window says what is loaded, the catalogue describes
// it, and the engine says where playback stands. A missing catalogue row is tolerated, but a
// failing window, database or engine ends the command with an error.
Result<void, CmdError> get_playing_command(const shell::AppHandle& app, const WindowStateSources& sources,
                                           q::QueryReply& reply) {
  auto answer = ask_screen(app, "playing");
  if (!answer) return unexpected(std::move(answer.error()));
  // Nothing loaded: neither the catalogue nor the engine has anything to add.
  if (answer->is_null()) return reply.single(nullptr);
  auto playing = read_playing_answer(*answer);
  if (!playing) {
    logging::record(logging::Level::Warn, "orvane::cli", "CLI: 画面の答えの形が違います",
                    {{"kind", "playing"}, {"error", playing.error()}});
    return unexpected(CmdError::make("internal", "the app window answered in an unexpected form: " + playing.error()));
  }
  auto loaded = load_rows(sources, {key_of(playing->library_id, playing->file_id)});
  if (!loaded) return unexpected(std::move(loaded.error()));
  auto& [rows, warnings] = *loaded;
  // A sound without a row is still reported, from the path and length the window gave. The log
  // entry marks library id 0 as scratch.
  if (rows.empty())
    logging::record(logging::Level::Warn, "orvane::cli", "CLI: 再生中の音を DB から引けませんでした (画面のパスで返します)",
                    {{"scratch", playing->library_id == 0 ? "true" : "false"}});

  // The engine is needed only from here on, so a window with nothing loaded gets its null answer
  // even while the engine is not ready.
  if (!sources.engine) return unexpected(not_ready_of(sources, "audio engine"));
  auto state = engine_state(*sources.engine, sources.engine_wait);
  if (!state) return unexpected(std::move(state.error()));

  const SortedJson* row = rows.empty() ? nullptr : &rows.front().fields;
  // No row, no such field and a null field all return a null pointer, so each of them leads to the
  // same fallback. The pointer refers into `rows`, which must stay unchanged until the result is
  // built.
  auto from_row = [row](const char* field) -> const SortedJson* {
    if (!row) return nullptr;
    auto it = row->find(field);
    return it == row->end() || it->is_null() ? nullptr : &*it;
  };
  SortedJson result = SortedJson::object();
  // The id has no counterpart in the window's answer, so it is null without a row, while path and
  // length fall back to what the window reported.
  result["id"] = from_row("id") ? *from_row("id") : SortedJson(nullptr);
  result["path"] = from_row("path") ? *from_row("path") : SortedJson(playing->path);
  result["length_s"] = from_row("length_s") ? *from_row("length_s") : finite_or_null(playing->length_s);
  // The playing flag and position come from the engine's snapshot; the range, rate and loop
  // setting below are the window's.
  result["playing"] = state->playing;
  result["position_s"] = finite_or_null(state->position_seconds);
  result["start_s"] = finite_or_null(playing->start_s);
  result["end_s"] = finite_or_null(playing->end_s);
  result["rate"] = finite_or_null(playing->rate);
  result["loop_playback"] = playing->loop_playback;
  if (!warnings.empty()) result["warnings"] = warnings;
  return reply.single(result);
}

}  // namespace orvane::cli_verbs
