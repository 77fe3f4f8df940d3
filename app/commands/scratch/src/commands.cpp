// The scratch commands' bodies and the strict reading of scratch_add's items.
#include <fmt/format.h>

#include "base/logging.h"
#include "commands_scratch/register.h"
#include "database/paths.h"
#include "domain_change_events/scratch_list_changes.h"
#include "domain_scratch/scratch_file_row.h"
#include "domain_scratch/scratch_store.h"
#include "domain_scratch/store_ops.h"

namespace orvane::commands::scratch {
namespace {

namespace ds = domain::scratch;
using json::Json;

// Binds the scratch command names to bodies that share one shape: read the arguments, reach the
// store or a domain function, and turn the outcome into a Json value or an error text. Listing,
// counting and the analysis state read the ScratchStore held in the app's state, while adding,
// removing, reordering and clearing go to domain::change_events with the app handle. The items of
// scratch_add are parsed in full before the import starts, so one bad item rejects the whole
// request.
std::string invalid_items(const std::string& reason) {
  return "invalid args `items` for command `scratch_add`: " + reason;
}

// Takes null, an array or an object: [1500] sets start_ms to 1500 and leaves end_ms as
// constructed, while [1500, 4000] and {"startMs":1500,"endMs":4000} set both. The start is
// mandatory in both forms; a null end counts as absent.
Result<std::optional<ds::ExcerptRange>, std::string> parse_range(const Json& v) {
  if (v.is_null()) return std::optional<ds::ExcerptRange>();
  ds::ExcerptRange r;
  if (v.is_array()) {
    // Keeps the reads of v[0] and v[1] within bounds: [] and [1, 2, 3] both end here.
    if (v.empty() || v.size() > 2) return unexpected(std::string("range: expected one or two numbers"));
    auto s = json::as_u64(v[0]);
    if (!s) return unexpected("range: " + s.error());
    r.start_ms = *s;
    if (v.size() == 2 && !v[1].is_null()) {
      auto e = json::as_u64(v[1]);
      if (!e) return unexpected("range: " + e.error());
      r.end_ms = *e;
    }
    return std::optional<ds::ExcerptRange>(r);
  }
  if (!v.is_object()) return unexpected(std::string("range: expected an object or an array"));
  auto start = v.find("startMs");
  if (start == v.end()) return unexpected(std::string("range: missing field `startMs`"));
  auto s = json::as_u64(*start);
  if (!s) return unexpected("startMs: " + s.error());
  r.start_ms = *s;
  if (auto end = v.find("endMs"); end != v.end() && !end->is_null()) {
    auto e = json::as_u64(*end);
    if (!e) return unexpected("endMs: " + e.error());
    r.end_ms = *e;
  }
  return std::optional<ds::ExcerptRange>(r);
}

// An absent key reads as false. A null that is present goes to as_bool instead of counting as
// absent, unlike in text().
Result<bool, std::string> flag(const Json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end()) return false;
  auto b = json::as_bool(*it);
  if (!b) return unexpected(std::string(key) + ": " + b.error());
  return *b;
}

// The outer Result carries a type error and the inner optional an absent or null key, so callers
// check the Result before they unwrap it.
Result<std::optional<std::string>, std::string> text(const Json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return std::optional<std::string>();
  auto s = json::as_string(*it);
  if (!s) return unexpected(std::string(key) + ": " + s.error());
  return std::optional<std::string>(*s);
}

// The returned shared_ptr keeps the store alive while a command works on it.
Result<std::shared_ptr<ds::ScratchStore>, std::string> store_of(const CommandContext& ctx) {
  auto store = ctx.app.state().try_get<ds::ScratchStore>();
  if (!store) return unexpected(std::string(ds::kUnavailableText));
  return store;
}

Result<std::vector<std::uint32_t>, std::string> ids_arg(const CommandContext& ctx) {
  return ctx.args.required<std::vector<std::uint32_t>>("ids");
}

Result<Json, std::string> scratch_add(const CommandContext& ctx) {
  auto items_json = ctx.args.required<Json>("items");
  ORVANE_TRY(items_json);
  auto items = parse_scratch_add_items(*items_json);
  // Items are judged before the store is looked up, so a malformed request gets this text even
  // when the store is unavailable.
  if (!items) return unexpected(invalid_items(items.error()));
  // Only presence is tested here; the import receives the app handle, not this pointer.
  if (!ctx.app.state().try_get<ds::ScratchStore>()) return unexpected(std::string(ds::kUnavailableText));
  auto counts = domain::change_events::import_into_scratch(ctx.app, *items);
  ORVANE_TRY(counts);
  return scratch_add_reply(*counts);
}

Result<Json, std::string> scratch_list(const CommandContext& ctx) {
  auto store = store_of(ctx);
  ORVANE_TRY(store);
  auto items = ds::list_scratch_items(**store);
  if (!items) return unexpected(items.error().display());
  // Starting from an array makes an empty list reply [] and not null.
  Json rows = Json::array();
  for (std::size_t i = 0; i < items->size(); ++i) rows.push_back(ds::scratch_item_file_row(**store, (*items)[i], i));
  return rows;
}

Result<Json, std::string> scratch_count(const CommandContext& ctx) {
  auto store = store_of(ctx);
  ORVANE_TRY(store);
  auto n = ds::count_scratch_items(**store);
  if (!n) return unexpected(n.error().display());
  return Json(*n);
}

Result<Json, std::string> scratch_remove(const CommandContext& ctx) {
  auto ids = ids_arg(ctx);
  ORVANE_TRY(ids);
  // The domain function's error is already text and passes through unchanged, whereas errors from
  // the store calls need display().
  if (auto removed = domain::change_events::remove_scratch_items(ctx.app, *ids); !removed) {
    return unexpected(removed.error());
  }
  return Json(nullptr);
}

Result<Json, std::string> scratch_reorder(const CommandContext& ctx) {
  auto ids = ids_arg(ctx);
  ORVANE_TRY(ids);
  if (auto done = domain::change_events::reorder_scratch(ctx.app, *ids); !done) return unexpected(done.error());
  return Json(nullptr);
}

Result<Json, std::string> scratch_clear(const CommandContext& ctx) {
  if (auto cleared = domain::change_events::clear_scratch(ctx.app); !cleared) return unexpected(cleared.error());
  return Json(nullptr);
}

Result<Json, std::string> scratch_analysis_state(const CommandContext& ctx) {
  auto id = ctx.args.required<std::uint32_t>("id");
  ORVANE_TRY(id);
  auto store = store_of(ctx);
  ORVANE_TRY(store);
  auto state = ds::scratch_analysis_state(**store, *id);
  if (!state) return unexpected(state.error().display());
  return Json(*state);
}

}  // namespace

// Stops at the first bad item and drops those already collected. Only `path` is mandatory, and an
// empty array gives an empty list, not an error.
Result<std::vector<ScratchAddItem>, std::string> parse_scratch_add_items(const Json& items) {
  if (!items.is_array()) return unexpected(std::string("expected an array"));
  std::vector<ScratchAddItem> out;
  for (const auto& item : items) {
    if (!item.is_object()) return unexpected(std::string("expected an object"));
    ScratchAddItem r;
    auto path = item.find("path");
    if (path == item.end()) return unexpected(std::string("missing field `path`"));
    auto p = json::as_string(*path);
    if (!p) return unexpected("path: " + p.error());
    r.path = *p;
    auto app = text(item, "sourceApp");
    ORVANE_TRY(app);
    r.source_app = *app;
    // A missing key skips parse_range and an explicit null comes back from it as an empty
    // optional, so neither is an error.
    if (auto range = item.find("range"); range != item.end()) {
      auto parsed = parse_range(*range);
      ORVANE_TRY(parsed);
      r.range = *parsed;
    }
    auto promise = flag(item, "promiseIdentity");
    ORVANE_TRY(promise);
    r.promise_identity = *promise;
    auto del = flag(item, "deleteSource");
    ORVANE_TRY(del);
    r.delete_source = *del;
    auto name = text(item, "name");
    ORVANE_TRY(name);
    r.name = *name;
    auto del_dir = flag(item, "deleteSourceDir");
    ORVANE_TRY(del_dir);
    r.delete_source_dir = *del_dir;
    out.push_back(std::move(r));
  }
  return out;
}

// Registration touches no store: each body finds it when called, so the store need not exist yet
// at this point.
void register_scratch_commands(Dispatcher& d) {
  d.set_body("scratch_add", scratch_add);
  d.set_body("scratch_list", scratch_list);
  d.set_body("scratch_count", scratch_count);
  d.set_body("scratch_remove", scratch_remove);
  d.set_body("scratch_reorder", scratch_reorder);
  d.set_body("scratch_clear", scratch_clear);
  d.set_body("scratch_analysis_state", scratch_analysis_state);
}

}  // namespace orvane::commands::scratch
