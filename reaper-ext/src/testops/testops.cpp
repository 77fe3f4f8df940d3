/*
 * Runs one test request against the host's project and returns its reply line. The calling thread
 * enters through handle_test_op, which queues a job for the main thread and waits for its slot. In
 * that job run_test_op picks a routine by the op text, and the host's API is called nowhere else.
 * Routines throw Failure for a request they cannot carry out, which becomes a bad-request reply.
 * test_prep ends with the same snapshot that test_state returns, so a test sees the project it has
 * just prepared.
 */
#include "testops/testops.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "api.h"
#include "library/menu.h"
#include "main_queue.h"
#include "place/prepared.h"
#include "state.h"

namespace orvane::reaper {
namespace {

// Carries the reply's message from a test routine up to run_test_op. It does not derive from
// std::exception, so a handler for that type would not catch it.
struct Failure {
  std::string message;
};

// JSON has no infinity or NaN, so such a host value is reported as null instead of a number.
Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Takes the text before the first NUL. A buffer with no NUL counts as unterminated and gives an
// empty text, not its raw bytes.
std::string cut_at_nul(const std::vector<char>& buffer) {
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  return end == buffer.end() ? std::string() : std::string(buffer.begin(), end);
}

// The last argument, false, makes the call read instead of write. The buffer starts zeroed, so a
// key for which the host writes nothing reads as an empty text.
std::string item_text(const RequiredApi& api, MediaItem* item, const char* key) {
  std::vector<char> buffer(65536, '\0');
  api.GetSetMediaItemInfo_String(item, key, buffer.data(), false);
  return cut_at_nul(buffer);
}

std::string take_text(const RequiredApi& api, MediaItem_Take* take, const char* key) {
  std::vector<char> buffer(65536, '\0');
  api.GetSetMediaItemTakeInfo_String(take, key, buffer.data(), false);
  return cut_at_nul(buffer);
}

// A C string would end at an embedded NUL, so "a\0b" would reach the host as "a". Such a text is
// passed as empty instead. The pointer belongs to `s` and is valid only while `s` lives.
const char* text_arg(const std::string& s) { return s.find('\0') != std::string::npos ? "" : s.c_str(); }

// Collects the pointers before the caller changes anything. Deleting while walking by index would
// shift the later items down and skip some of them.
std::vector<MediaItem*> project_items(const RequiredApi& api) {
  std::vector<MediaItem*> items;
  const int n = api.CountMediaItems(nullptr);
  for (int i = 0; i < n; ++i) items.push_back(api.GetMediaItem(nullptr, i));
  return items;
}

// REAPER looks up an extension's named command with a leading underscore. The "named" text
// returned here can be sent back as the "name" of test_command, which adds no underscore itself.
Json action_info(const RequiredApi& api, const char* name) {
  const std::string named = std::string("_") + name;
  const int id = api.NamedCommandLookup(named.c_str());
  const char* text = api.kbd_getTextFromCmd(id, nullptr);
  return Json{{"named", named}, {"id", id}, {"name", text ? text : ""}};
}

Json snapshot(const RequiredApi& api) {
  Json items = Json::array();
  for (MediaItem* item : project_items(api)) {
    Json e = Json::object();
    MediaTrack* track = api.GetMediaItem_Track(item);
    // IP_TRACKNUMBER counts from 1, so the first track is reported as 0, the index that GetTrack
    // and "select" use. An item without a track gives -1.
    e["track"] = track ? saturate_to_int(api.GetMediaTrackInfo_Value(track, "IP_TRACKNUMBER")) - 1 : -1;
    for (const auto& [key, name] : {std::pair{"pos", "D_POSITION"}, {"len", "D_LENGTH"}, {"fadein", "D_FADEINLEN"},
                                    {"fadeout", "D_FADEOUTLEN"}, {"fadein_auto", "D_FADEINLEN_AUTO"},
                                    {"fadeout_auto", "D_FADEOUTLEN_AUTO"}}) {
      e[key] = finite_or_null(api.GetMediaItemInfo_Value(item, name));
    }
    e["selected"] = api.IsMediaItemSelected(item);
    e["notes"] = item_text(api, item, "P_NOTES");
    e["item_ext_id"] = item_text(api, item, "P_EXT:orvane_id");
    if (MediaItem_Take* take = api.GetActiveTake(item)) {
      e["startoffs"] = finite_or_null(api.GetMediaItemTakeInfo_Value(take, "D_STARTOFFS"));
      e["playrate"] = finite_or_null(api.GetMediaItemTakeInfo_Value(take, "D_PLAYRATE"));
      e["ppitch"] = finite_or_null(api.GetMediaItemTakeInfo_Value(take, "B_PPITCH"));
      e["name"] = take_text(api, take, "P_NAME");
      e["take_ext_id"] = take_text(api, take, "P_EXT:orvane_id");
      // The buffer is declared outside the source check, so a take without a source still gets a
      // "source" entry, an empty one.
      std::vector<char> file(4096, '\0');
      if (PCM_source* source = api.GetMediaItemTake_Source(take)) {
        api.GetMediaSourceFileName(source, file.data(), static_cast<int>(file.size()));
      }
      e["source"] = cut_at_nul(file);
    }
    items.push_back(std::move(e));
  }
  Json out = Json::object();
  out["items"] = std::move(items);
  const OptionalApi* opt = optional_api();
  // Null means the host lacks the call; an empty text means the call exists but named nothing to
  // undo.
  if (opt && opt->Undo_CanUndo2) {
    const char* undo = opt->Undo_CanUndo2(nullptr);
    out["undo_next"] = undo ? undo : "";
  } else {
    out["undo_next"] = nullptr;
  }
  out["cursor"] = finite_or_null(api.GetCursorPosition());
  out["tracks"] = api.CountTracks(nullptr);
  MediaTrack* selected = api.GetSelectedTrack(nullptr, 0);
  out["selected_track"] = selected ? saturate_to_int(api.GetMediaTrackInfo_Value(selected, "IP_TRACKNUMBER")) - 1 : -1;
  std::vector<char> project(4096, '\0');
  // Index -1 asks for the current project. The zeroed buffer leaves the path empty when the host
  // writes none.
  api.EnumProjects(-1, project.data(), static_cast<int>(project.size()));
  out["project"] = cut_at_nul(project);
  std::vector<char> record(4096, '\0');
  api.GetProjectPathEx(nullptr, record.data(), static_cast<int>(record.size()));
  out["record_path"] = cut_at_nul(record);
  out["actions"] = Json::array({action_info(api, "ORVANE_SHOW_IN_LIBRARY"), action_info(api, "ORVANE_FIND_SIMILAR")});
  void* menu = extensions_menu();
  out["menu"] = menu ? menu_tree(menu, 0) : Json(nullptr);
  out["status"] = status_text();
  return out;
}

bool is_integer(const Json& v) { return v.is_number_integer() || v.is_number_unsigned(); }
// A value of the wrong type counts as 0 and is not refused, unlike the indexes, which are checked
// before use.
double number_or_zero(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// Applies the steps in a fixed order, whatever the order of keys in the request: tracks are
// cleared before new ones are added, and added before one is selected. An absent or wrongly typed
// key skips its step.
Json test_prep(const RequiredApi& api, const Json& r) {
  if (auto it = r.find("open_project"); it != r.end() && it->is_string()) {
    api.Main_openProject(text_arg(it->get<std::string>()));
  }
  std::optional<std::string> undo_point;
  if (auto it = r.find("undo_point"); it != r.end() && it->is_string()) {
    undo_point = it->get<std::string>();
    // Opened after the project is loaded and before the first edit, so the steps below fall into
    // one undo step. Nothing below throws Failure, so the block is closed before the return.
    api.Undo_BeginBlock2(nullptr);
  }
  // Only the JSON value true clears the project; 1 or "true" does not.
  if (auto it = r.find("clear"); it != r.end() && *it == Json(true)) {
    for (MediaItem* item : project_items(api)) api.DeleteTrackMediaItem(api.GetMediaItem_Track(item), item);
    // Stop when the count stops falling: a host that keeps its tracks must
    // not hold the main thread for ever.
    for (int count = api.CountTracks(nullptr); count > 0;) {
      // The first track is deleted each time because the rest move up: three tracks go 3, 2, 1, 0.
      api.DeleteTrack(api.GetTrack(nullptr, 0));
      const int now = api.CountTracks(nullptr);
      if (now >= count) break;
      count = now;
    }
  }
  if (auto it = r.find("tracks"); it != r.end() && is_integer(*it)) {
    const std::int64_t wanted = it->get<std::int64_t>();
    // Tracks are appended until the count is reached: with 2 present and 4 wanted, they go in at
    // indexes 2 and 3. A smaller number than is present removes nothing.
    for (int count = api.CountTracks(nullptr); count < wanted;) {
      api.InsertTrackAtIndex(count, true);
      const int now = api.CountTracks(nullptr);
      if (now <= count) break;  // the host refuses more tracks
      count = now;
    }
  }
  if (auto it = r.find("select"); it != r.end() && is_integer(*it)) {
    const std::int64_t index = it->get<std::int64_t>();
    // Clamped so that a huge index cannot wrap to a small one: 4294967296 cast straight to int
    // would select track 0. A negative index passes a null track instead, which leaves no track
    // selected.
    const int clamped = index > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(index);
    api.SetOnlyTrackSelected(index < 0 ? nullptr : api.GetTrack(nullptr, clamped));
  }
  if (auto it = r.find("cursor"); it != r.end() && it->is_number()) api.SetEditCurPos(it->get<double>(), false, false);
  if (auto it = r.find("time_sel"); it != r.end()) {
    // Null becomes the range 0 to 0, which removes the time selection. A pair sets it, and any
    // other shape leaves it as it was.
    std::optional<std::pair<double, double>> range;
    if (it->is_null()) range = std::pair{0.0, 0.0};
    if (it->is_array() && it->size() == 2) range = std::pair{number_or_zero((*it)[0]), number_or_zero((*it)[1])};
    if (range) api.GetSet_LoopTimeRange2(nullptr, true, false, &range->first, &range->second, false);
  }
  // Closed before the snapshot is taken, so that "undo_next" can already show this step's label.
  // The flag -1 covers all kinds of project state.
  if (undo_point) api.Undo_EndBlock2(nullptr, text_arg(*undo_point), -1);
  return snapshot(api);
}

// Writes raw numeric attributes of one item and its active take, using the request's keys as the
// host's attribute names. It opens no undo block and answers with a null result.
Json test_set(const RequiredApi& api, const Json& r) {
  auto index = r.find("index");
  // An unsigned value of 2^63 or more turns negative as int64, so it is refused here and the
  // unsigned read below stays exact.
  if (index == r.end() || !is_integer(*index) || index->get<std::int64_t>() < 0) throw Failure{"index"};
  const auto items = project_items(api);
  const auto n = index->get<std::uint64_t>();
  if (n >= items.size()) throw Failure{"no item " + std::to_string(n)};
  MediaItem* item = items[n];
  MediaItem_Take* take = api.GetActiveTake(item);
  if (auto it = r.find("item"); it != r.end() && it->is_object()) {
    for (auto m = it->begin(); m != it->end(); ++m) api.SetMediaItemInfo_Value(item, m.key().c_str(), number_or_zero(*m));
  }
  // For an item without an active take, the "take" values are ignored and the request still
  // succeeds.
  if (auto it = r.find("take"); it != r.end() && it->is_object() && take) {
    for (auto m = it->begin(); m != it->end(); ++m) api.SetMediaItemTakeInfo_Value(take, m.key().c_str(), number_or_zero(*m));
  }
  api.UpdateArrange();
  return nullptr;
}

// Replaces the item selection. Indexes follow the project's item order, as in the snapshot, and a
// request without "items" just unselects everything.
Json test_select(const RequiredApi& api, const Json& r) {
  const auto items = project_items(api);
  api.SelectAllMediaItems(nullptr, false);
  if (auto it = r.find("items"); it != r.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!is_integer(e) || e.get<std::int64_t>() < 0) throw Failure{"items must be numbers"};
      const auto n = e.get<std::uint64_t>();
      if (n >= items.size()) throw Failure{"no item " + std::to_string(n)};
      api.SetMediaItemSelected(items[n], true);
    }
  }
  api.UpdateArrange();
  return Json{{"selected", api.CountSelectedMediaItems(nullptr)}};
}

// Places each file whole at its position, all as one undo step. The full list is checked before
// the block opens, so a bad entry throws with the project untouched and no block left open.
Json test_insert(const RequiredApi& api, const Json& r) {
  std::string title = "Insert media items";
  if (auto it = r.find("title"); it != r.end() && it->is_string()) title = it->get<std::string>();
  auto list = r.find("items");
  if (list == r.end() || !list->is_array()) throw Failure{"items"};
  struct Insert {
    std::string file;
    int track;
    double pos;
  };
  std::vector<Insert> inserts;
  for (const auto& e : *list) {
    auto file = e.find("file");
    // find on a value that is not an object returns end() and does not throw, so looking up the
    // key before the type check is fine.
    if (!e.is_object() || file == e.end() || !file->is_string()) throw Failure{"items[].file"};
    auto track = e.find("track");
    // The range is checked before the cast to int, so 4294967296 is refused and does not become
    // track 0.
    if (track == e.end() || !track->is_number_integer() || track->get<std::int64_t>() < std::numeric_limits<int>::min() ||
        track->get<std::int64_t>() > std::numeric_limits<int>::max()) {
      throw Failure{"items[].track"};
    }
    auto pos = e.find("pos");
    // A negative track goes to the first one (-3 becomes 0), and a missing position means 0
    // seconds.
    inserts.push_back({file->get<std::string>(), std::max(0, static_cast<int>(track->get<std::int64_t>())),
                       pos == e.end() ? 0.0 : number_or_zero(*pos)});
  }
  api.Undo_BeginBlock2(nullptr);
  int inserted = 0;
  for (const auto& in : inserts) {
    MediaTrack* track = track_at_index(api, in.track);
    PCM_source* source = api.PCM_Source_CreateFromFile(text_arg(in.file));
    // A file the host cannot open is skipped without an error. The caller learns of it from
    // "inserted" being lower than the number of entries sent.
    if (!source || !track) continue;
    const double length = api.GetMediaSourceLength(source, nullptr);
    MediaItem* item = api.AddMediaItemToTrack(track);
    MediaItem_Take* take = item ? api.AddTakeToMediaItem(item) : nullptr;
    if (!take) continue;
    api.SetMediaItemTake_Source(take, source);
    api.SetMediaItemInfo_Value(item, "D_POSITION", in.pos);
    api.SetMediaItemInfo_Value(item, "D_LENGTH", length);
    ++inserted;
  }
  api.Undo_EndBlock2(nullptr, text_arg(title), -1);
  api.UpdateArrange();
  return Json{{"inserted", inserted}};
}

Json test_command(const RequiredApi& api, const Json& r) {
  int id = 0;
  if (auto it = r.find("id"); it != r.end() && is_integer(*it)) {
    // Keeps the low 32 bits, so -1 and 4294967295 name the same command, while 4294967296 becomes
    // 0 and is refused below.
    id = static_cast<int>(static_cast<std::uint32_t>(it->is_number_unsigned() ? it->get<std::uint64_t>()
                                                                               : static_cast<std::uint64_t>(it->get<std::int64_t>())));
  } else if (auto n = r.find("name"); n != r.end() && n->is_string()) {
    id = api.NamedCommandLookup(text_arg(n->get<std::string>()));
  } else {
    throw Failure{"id or name"};
  }
  // Zero is also what NamedCommandLookup returns for a name it does not know, so this one check
  // serves both ways in.
  if (id == 0) throw Failure{"unknown command"};
  api.Main_OnCommand(id, 0);
  return Json{{"id", id}};
}

// Must run on the main thread. Only Failure is caught here; other exceptions pass on to the job's
// caller.
std::string run_test_op(const Json& r) {
  const RequiredApi* api = required_api();
  if (!api) return write_reply(Json{{"ok", false}, {"code", "host_error"}, {"message", "API not loaded"}});
  // A missing or non-string op becomes an empty text and ends in the "unknown test op" reply.
  const std::string op = r.value("op", Json()).is_string() ? r["op"].get<std::string>() : std::string();
  try {
    Json result;
    if (op == "test_state") {
      result = snapshot(*api);
    } else if (op == "test_prep") {
      result = test_prep(*api, r);
    } else if (op == "test_set") {
      result = test_set(*api, r);
    } else if (op == "test_select") {
      result = test_select(*api, r);
    } else if (op == "test_insert") {
      result = test_insert(*api, r);
    } else if (op == "test_command") {
      result = test_command(*api, r);
    } else {
      throw Failure{"unknown test op " + op};
    }
    return write_reply(Json{{"ok", true}, {"result", result}});
  } catch (const Failure& f) {
    return error_reply(ErrorCode::BadRequest, f.message);
  }
}

}  // namespace

// The shutdown check comes first so that no job is queued once the extension is stopping.
std::string handle_test_op(const Json& request) {
  if (extension_state().shutting_down.load()) return busy_reply(kShuttingDownText);
  // The job captures its own copy of the request, so it does not depend on the caller's reference
  // staying alive.
  auto [outcome, slot] = run_on_main_thread<std::string>(
      [request](JobSlot<std::string>& s) { s.answer(run_test_op(request)); });
  // Dropped and expired jobs have no answer to read, so both must be handled before slot->value().
  if (outcome == JobSlot<std::string>::Outcome::Dropped) return busy_reply(kShuttingDownText);
  if (outcome == JobSlot<std::string>::Outcome::Expired) return busy_reply(kBusyText);
  return slot->value();
}

}  // namespace orvane::reaper
