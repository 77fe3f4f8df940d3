// Reading the window's selection.
#include "cli_verbs/selection_question.h"

#include <string>
#include <utility>

#include "base/logging.h"
#include "cli_verbs/screen_verbs.h"

namespace orvane::cli_verbs {
namespace {

using json::Json;

// A field that may be missing or null.
Result<std::optional<double>, std::string> optional_f64(const Json* value, std::string_view name) {
  // A missing field and a JSON null both succeed with an empty optional; a value that is present
  // but does not read as a number is an error. Callers therefore test the Result first and the
  // optional inside it second.
  if (!value || value->is_null()) return std::optional<double>{};
  auto v = json::as_f64(*value);
  if (!v) return unexpected("field `" + std::string(name) + "`: " + v.error());
  return std::optional<double>{*v};
}

// Both accepted shapes, positional array and keyed object, are first reduced to the same four
// pointers, so the conversions and their error texts below are written once. `start` and `end` may
// stay null; `library` and `file` are set by the time they are dereferenced.
Result<SelectedEntry, std::string> read_entry(const Json& value) {
  const Json* library = nullptr;
  const Json* file = nullptr;
  const Json* start = nullptr;
  const Json* end = nullptr;
  if (value.is_array()) {
    // The length is checked before any indexing. [3, 42] names a sound without a range, [3, 42,
    // 1.5] adds a start, and a fifth element is refused.
    if (value.size() < 2 || value.size() > 4)
      return unexpected("struct SelectedEntry: invalid length " + std::to_string(value.size()) + ", expected 2 to 4 elements");
    library = &value[0];
    file = &value[1];
    if (value.size() > 2) start = &value[2];
    if (value.size() > 3) end = &value[3];
  } else if (value.is_object()) {
    // Gives a pointer into `value`, valid while `value` lives. Null means the key is absent; a key
    // holding JSON null still gives a pointer, which optional_f64 accepts for the two range
    // fields.
    auto field = [&](const char* key) -> const Json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    library = field("libraryId");
    file = field("fileId");
    start = field("startS");
    end = field("endS");
    if (!library) return unexpected(std::string("struct SelectedEntry: missing field `libraryId`"));
    if (!file) return unexpected(std::string("struct SelectedEntry: missing field `fileId`"));
  } else {
    return unexpected("struct SelectedEntry: expected an object or an array, got " + std::string(value.type_name()));
  }
  SelectedEntry entry;
  auto lib = json::as_u32(*library);
  if (!lib) return unexpected("struct SelectedEntry: field `libraryId`: " + lib.error());
  auto id = json::as_i64(*file);
  if (!id) return unexpected("struct SelectedEntry: field `fileId`: " + id.error());
  entry.library_id = *lib;
  entry.file_id = *id;
  auto s = optional_f64(start, "startS");
  if (!s) return unexpected("struct SelectedEntry: " + s.error());
  auto e = optional_f64(end, "endS");
  if (!e) return unexpected("struct SelectedEntry: " + e.error());
  entry.start_s = *s;
  entry.end_s = *e;
  return entry;
}

}  // namespace

// Takes the same two shapes as read_entry, but both members are required: exactly [items, rate],
// or an object with both keys. Other keys of an object are ignored.
Result<SelectionAnswer, std::string> read_selection_answer(const Json& answer) {
  const Json* items = nullptr;
  const Json* rate = nullptr;
  if (answer.is_array()) {
    if (answer.size() != 2)
      return unexpected("struct SelectionAnswer: invalid length " + std::to_string(answer.size()) + ", expected 2 elements");
    items = &answer[0];
    rate = &answer[1];
  } else if (answer.is_object()) {
    auto it = answer.find("items");
    if (it == answer.end()) return unexpected(std::string("struct SelectionAnswer: missing field `items`"));
    items = &*it;
    auto r = answer.find("rate");
    if (r == answer.end()) return unexpected(std::string("struct SelectionAnswer: missing field `rate`"));
    rate = &*r;
  } else {
    return unexpected("struct SelectionAnswer: expected an object or an array, got " + std::string(answer.type_name()));
  }
  if (!items->is_array())
    return unexpected("struct SelectionAnswer: field `items` is not an array, got " + std::string(items->type_name()));
  SelectionAnswer out;
  auto speed = json::as_f64(*rate);
  if (!speed) return unexpected("struct SelectionAnswer: field `rate`: " + speed.error());
  out.rate = *speed;
  out.items.reserve(items->size());
  // One bad entry fails the whole answer, so a caller does not act on part of a selection. An
  // empty `items` array passes and gives an empty list.
  for (const auto& item : *items) {
    auto entry = read_entry(item);
    if (!entry) return unexpected(std::move(entry.error()));
    out.items.push_back(*entry);
  }
  return out;
}

// Two kinds of failure leave here: an error from ask_screen is passed on unchanged, while an
// answer that came but does not parse is logged and becomes an "internal" error carrying the
// parser's text.
Result<SelectionAnswer, cli::CmdError> ask_selection_answer(const shell::AppHandle& app) {
  auto answer = ask_screen(app, "selection");
  if (!answer) return unexpected(std::move(answer.error()));
  auto read = read_selection_answer(*answer);
  if (!read) {
    logging::record(logging::Level::Warn, "orvane::cli", "CLI: 画面の答えの形が違います",
                    {{"kind", std::string("selection")}, {"error", read.error()}});
    return unexpected(cli::CmdError::make("internal", "the app window answered in an unexpected form: " + read.error()));
  }
  return std::move(*read);
}

// Reduces the answer to keys, dropping the rate and the ranges. Order and duplicates are kept: two
// ranges selected in file 42 of library 3 give the key {3, 42} twice.
Result<std::vector<SelectionKey>, cli::CmdError> ask_screen_selection(const shell::AppHandle& app) {
  auto answer = ask_selection_answer(app);
  if (!answer) return unexpected(std::move(answer.error()));
  std::vector<SelectionKey> keys;
  keys.reserve(answer->items.size());
  for (const auto& item : answer->items) keys.push_back({item.library_id, item.file_id});
  return keys;
}

}  // namespace orvane::cli_verbs
