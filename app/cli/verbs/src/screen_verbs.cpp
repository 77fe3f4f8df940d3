// Questions to the window and the player verbs.
#include "cli_verbs/screen_verbs.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "scratch_cli/screen_questions.h"
#include "shell/window_host.h"

namespace orvane::cli_verbs {
namespace {

// Puts a question to the app window and turns its JSON answer into a reply for the command line.
// player_question maps the typed words to a question kind, ask_screen sends it and translates
// failures, and read_player_answer checks the answer against the field table for that kind.
// player_answer joins the last two and also looks for a failed play. The kind string links all
// these steps, so a new player verb needs its entry in both the word table and the field table.
enum class FieldType { Text, Boolean };
struct Field {
  std::string_view name;
  FieldType type;
};

// Each record's fields in their order (the array form follows it).
const std::vector<Field>* record_of(std::string_view kind) {
  // The tables are static because callers receive a pointer into them.
  static const std::vector<Field> toggle{{"action", FieldType::Text}};
  static const std::vector<Field> stop{{"stopped", FieldType::Boolean}};
  // Order matters for the array form: [true, false] reads as moved true and auditioned false.
  static const std::vector<Field> move{{"moved", FieldType::Boolean}, {"auditioned", FieldType::Boolean}};
  static const std::vector<Field> focus{{"focused", FieldType::Boolean}};
  if (kind == "play_toggle") return &toggle;
  if (kind == "stop") return &stop;
  if (kind == "select_next" || kind == "select_previous") return &move;
  if (kind == "focus") return &focus;
  // "selection" and "playing" end here too: ask_screen takes them, but read_player_answer has no
  // record to check them against.
  return nullptr;
}

std::string_view type_name(FieldType t) { return t == FieldType::Text ? "a string" : "a boolean"; }

bool has_type(const json::Json& v, FieldType t) { return t == FieldType::Text ? v.is_string() : v.is_boolean(); }

// A program started without its window never listens: each question's verb is
// refused at once, with another way to do it where there is one.
cli::CmdError no_window_for(std::string_view kind) {
  const std::string window = "start Orvane with its window (on a display, without ORVANE_HEADLESS=1)";
  const std::string player = "the player is in the app window: " + window;
  const std::string list = "the list is in the app window: " + window;
  const std::pair<std::string_view, std::pair<std::string_view, std::string>> refusals[] = {
      {"selection", {"get selection", "select the sounds with a search instead, or use checked:"}},
      {"playing", {"get playing", player}},
      {"play_toggle", {"play toggle", player}},
      {"stop", {"play stop", player}},
      {"select_next", {"show next", list}},
      {"select_previous", {"show previous", list}},
      {"focus", {"show app", window}}};
  for (const auto& [k, refusal] : refusals)
    if (k == kind) return cli::window_unavailable_error(refusal.first, refusal.second);
  // A kind outside the table is still refused, named by its raw kind and with the general advice.
  return cli::window_unavailable_error(kind, window);
}

}  // namespace

Result<json::Json, cli::CmdError> ask_screen(const shell::AppHandle& app, std::string_view kind) {
  // Tested before asking, since without a window there is nobody to answer the question.
  if (app.host().headless()) return unexpected(no_window_for(kind));
  // The callback holds a reference to app, so it is valid only while the caller's handle lives.
  auto emit = [&app](std::string_view event, const json::Json& payload) {
    return app.emit_to(shell::kMainLabel, event, payload);
  };
  auto answer = scratch_cli::screen_questions().ask(kind, emit);
  if (answer) return std::move(*answer);
  const auto& failure = answer.error();
  if (failure.kind == scratch_cli::ScreenFailure::Kind::NotReady)
    return unexpected(cli::CmdError::make("notReady", "the app window cannot answer yet (" + failure.reason + ")")
                          .with_hint("wait until the Orvane window has finished starting (and is not reloading), then retry"));
  // A dialog or menu the user has open is the window's state, not a fault: a
  // script can wait for it and ask again.
  if (failure.kind == scratch_cli::ScreenFailure::Kind::DialogOpen)
    return unexpected(cli::CmdError::make("notReady", failure.reason)
                          .with_hint("close the dialog or menu open in the Orvane window, then run this command again"));
  return unexpected(cli::CmdError::make("internal", failure.reason));
}

std::string_view player_question(std::string_view verb, std::string_view target) {
  static const std::pair<std::pair<std::string_view, std::string_view>, std::string_view> kTable[] = {
      {{"play", "toggle"}, "play_toggle"}, {{"play", "stop"}, "stop"},   {{"show", "next"}, "select_next"},
      {{"show", "previous"}, "select_previous"}, {{"show", "app"}, "focus"}};
  for (const auto& [words, kind] : kTable)
    if (words.first == verb && words.second == target) return kind;
  // An empty view means the words name no player question; callers must test for it before asking.
  return {};
}

Result<cli::SortedJson, std::string> read_player_answer(std::string_view kind, const json::Json& answer) {
  const std::vector<Field>* fields = record_of(kind);
  if (!fields) return unexpected("unknown question kind " + std::string(kind));
  cli::SortedJson out = cli::SortedJson::object();
  if (answer.is_array()) {
    // The length must match exactly, because elements have no names to tell which one is missing
    // or extra. One element for "select_next" gives "invalid length 1, expected 2 elements".
    if (answer.size() != fields->size())
      return unexpected("invalid length " + std::to_string(answer.size()) + ", expected " + std::to_string(fields->size()) +
                        " elements");
    for (std::size_t i = 0; i < fields->size(); ++i) {
      const Field& f = (*fields)[i];
      if (!has_type(answer[i], f.type))
        return unexpected("element " + std::to_string(i) + " (`" + std::string(f.name) + "`) is not " +
                          std::string(type_name(f.type)));
      // Array answers are stored under the field names, so both forms yield the same record.
      out[std::string(f.name)] = answer[i];
    }
    return out;
  }
  if (!answer.is_object()) return unexpected("expected an object or an array, got " + std::string(answer.type_name()));
  // Only the listed fields are copied. Others in the object are ignored, which is how "failed"
  // stays out of the "play_toggle" record.
  for (const Field& f : *fields) {
    auto it = answer.find(std::string(f.name));
    if (it == answer.end()) return unexpected("missing field `" + std::string(f.name) + "`");
    if (!has_type(*it, f.type))
      return unexpected("field `" + std::string(f.name) + "` is not " + std::string(type_name(f.type)));
    out[std::string(f.name)] = *it;
  }
  return out;
}

namespace {

// The failed play a "play_toggle" answer reports, none when it reports none.
Result<std::optional<FailedPlay>, std::string> failed_play_of(const json::Json& answer) {
  // The array form has no place for a failure report, so it counts as none.
  if (!answer.is_object()) return std::optional<FailedPlay>();
  auto it = answer.find("failed");
  // An explicit null means the same as an absent field.
  if (it == answer.end() || it->is_null()) return std::optional<FailedPlay>();
  if (!it->is_object()) return unexpected(std::string("field `failed` is not an object"));
  FailedPlay out;
  // Each pair joins a field name to the member it fills. All three must be strings, or the whole
  // answer is rejected.
  for (auto [name, into] : {std::pair{"path", &out.path}, std::pair{"kind", &out.kind}, std::pair{"message", &out.message}}) {
    auto field = it->find(name);
    if (field == it->end() || !field->is_string())
      return unexpected("field `failed." + std::string(name) + "` is missing or not a string");
    *into = field->get<std::string>();
  }
  return std::optional<FailedPlay>(std::move(out));
}

}  // namespace

Result<cli::SortedJson, cli::CmdError> player_answer(const shell::AppHandle& app, std::string_view kind,
                                                     const PlayFailedError& play_failed) {
  auto answer = ask_screen(app, kind);
  if (!answer) return unexpected(std::move(answer.error()));
  auto record = read_player_answer(kind, *answer);
  // Starts as a success holding no failure, so kinds other than "play_toggle" pass the next check
  // unchanged.
  Result<std::optional<FailedPlay>, std::string> failed = std::optional<FailedPlay>();
  if (kind == "play_toggle" && record) failed = failed_play_of(*answer);
  // A malformed failure report replaces the good record, so both kinds of bad answer share the
  // logging and the error below.
  if (!failed) record = unexpected(std::move(failed.error()));
  if (!record) {
    logging::record(logging::Level::Warn, "orvane::cli::player", "CLI: 試聴の操作の答えの形が違います",
                    {{"kind", std::string(kind)}, {"error", record.error()}});
    return unexpected(cli::CmdError::make("internal", "the app window answered in an unexpected form: " + record.error()));
  }
  // A well-formed answer can still report that the play failed. It becomes an error only when the
  // caller supplied play_failed; otherwise the record is returned.
  if (*failed && play_failed) return unexpected(play_failed(**failed));
  return std::move(*record);
}

}  // namespace orvane::cli_verbs
