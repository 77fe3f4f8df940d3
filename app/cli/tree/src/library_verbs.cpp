// update library: its name, its place in the library tree and its realtime updates.
#include <set>

#include "base/result.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"
#include "domain_library/library_settings.h"

namespace orvane::cli::tree {
namespace {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

// Whether the library's realtime updates are on (false without a row).
Result<bool, CmdError> watch_is_on(Db& database, std::uint32_t id) {
  // Errors inside the callback are database errors; they become command errors only after
  // with_core has returned.
  auto state = db::with_core(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT watch_enabled FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return false;
    ORVANE_TRY_ASSIGN(bool on, stmt.get_bool(0));
    return on;
  });
  if (!state) return unexpected(tree_change_error(state.error()));
  return *state;
}

// Takes in every library, whatever its folder, so the name check built on it covers the whole
// library tree.
Result<std::vector<SiblingRow>, CmdError> all_libraries(Db& database) {
  auto rows = db::with_core(database, [&](Connection& c) -> Result<std::vector<SiblingRow>, DbError> {
    // COALESCE turns a NULL uuid into an empty text, so get_text gets a value for each row.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT COALESCE(uuid, ''), id, display_name FROM libraries ORDER BY sort_order, id"));
    std::vector<SiblingRow> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      SiblingRow row;
      ORVANE_TRY_ASSIGN(row.uuid, stmt.get_text(0));
      ORVANE_TRY_ASSIGN(row.id, stmt.get_u32(1));
      ORVANE_TRY_ASSIGN(row.name, stmt.get_text(2));
      out.push_back(std::move(row));
    }
    return out;
  });
  // The same answer as every other reader of the library list.
  if (!rows) return unexpected(CmdError::make("internal", "internal error: " + rows.error().display()));
  return std::move(*rows);
}

// The library folder of --parent, or none for the top level.
Result<std::optional<std::pair<std::uint32_t, std::string>>, CmdError> library_parent(Db& database, const OptionMap& options) {
  // None is returned both for --top and when neither option was given. Callers keep their own move
  // flag to tell the two apart.
  auto parent_ref = first_option_value(options, "parent");
  if (!parent_ref) return std::optional<std::pair<std::uint32_t, std::string>>{};
  auto parent = resolve_tree_ref(database, *parent_ref);
  ORVANE_TRY(parent);
  if (parent->kind != RefKind::LibFolder)
    return unexpected(wrong_kind_error("--parent", "a library folder (libfolder:\u2026)", kind_word(parent->kind)));
  return std::optional<std::pair<std::uint32_t, std::string>>(std::make_pair(parent->id, parent->uuid));
}

// The one step --realtime-updates asks for, when the library's state differs.
Result<void, CmdError> plan_realtime_updates(Db& database, const TreeNodeRef& library, const std::optional<std::string>& realtime,
                                             std::vector<TreeOp>& steps) {
  // Adds at most one step. Without the option, or when the library is already in the wanted state,
  // it succeeds and adds nothing.
  if (!realtime) return {};
  if (*realtime != "on" && *realtime != "off")
    return unexpected(bad_args_error("--realtime-updates takes on or off, got: " + *realtime));
  const bool on = *realtime == "on";
  // Read before the folder check, so asking for "on" when updates are already on succeeds even
  // while the folder is unreachable.
  auto watching = watch_is_on(database, library.id);
  ORVANE_TRY(watching);
  if (*watching == on) return {};
  // Only turning on needs the folder. Turning off skips the check, so it also works for a library
  // on a disconnected drive.
  if (on) {
    auto directory = domain::library::watch_root_is_directory(database, library.id);
    // A failed check and a folder that is not there are kept apart: the first is an internal
    // error, the second a notFound with a hint.
    if (!directory) return unexpected(CmdError::make("internal", "internal error: " + directory.error()));
    if (!*directory)
      return unexpected(CmdError::make("notFound", "the folder of the library \"" + library.name +
                                                     "\" is not reachable, so realtime updates cannot be turned on")
                          .with_hint("if it is on a network or external drive, connect it and retry; if the folder was "
                                     "moved or renamed, fix the path in the app"));
  }
  steps.push_back(op::SetRealtimeUpdates{library.uuid, on});
  return {};
}

// A library named for a change by `verb`; a library's subfolder on disk is never one.
Result<TreeNodeRef, CmdError> library_for_update(Db& database, const std::string& ref, std::string_view verb) {
  // Refused before anything is looked up, so the user gets the message about subfolders instead of
  // a failed lookup.
  if (ref.size() > 3 && ref.starts_with("dir:")) return unexpected(library_subfolder_error(ref));
  auto library = resolve_tree_ref(database, ref);
  ORVANE_TRY(library);
  if (library->kind != RefKind::Library)
    return unexpected(wrong_kind_error(verb, "a library (library:<name> or library:#<id>)", kind_word(library->kind)));
  return library;
}

}  // namespace

// Applies the same move and realtime setting to each library and collects all the steps in one
// change. If one library fails, the function returns the error and the steps planned for the
// earlier ones are dropped.
Result<TreeChange, CmdError> update_libraries_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                                  bool dry_run) {
  if (refs.empty()) return unexpected(bad_args_error("give the libraries to change (library:<name> \u2026)"));
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  const bool move = option_present(options, "parent") || option_present(options, "top");
  const auto realtime = first_option_value(options, "realtime-updates");
  if (!move && !realtime)
    return unexpected(bad_args_error("nothing to change")
                          .with_hint("give --parent libfolder:\u2026 / --top libraries, or --realtime-updates on|off"));
  // Resolved once before the loop: a wrong --parent fails before any library is looked at, and all
  // libraries share one destination.
  auto destination = library_parent(db, options);
  ORVANE_TRY(destination);
  TreeChange change;
  std::set<std::string> seen;
  SortedJson libraries = SortedJson::array();
  std::uint64_t matched = 0, changed = 0;
  for (const auto& ref : refs) {
    auto library = library_for_update(db, ref, "update libraries");
    ORVANE_TRY(library);
    // Two references to the same library are planned once, and matched counts it once.
    if (!seen.insert(library->uuid).second) continue;
    ++matched;
    // Remembered so that growth of the step list shows whether this library changes. A library
    // with both a move step and a realtime step still adds only 1 to changed.
    const std::size_t before = change.steps.size();
    if (move) {
      // No position is requested here. The literal true sits where update_library_cmd passes its
      // move flag, since this branch runs only for a move.
      MoveRequest request{"library", library->id, library->uuid, library->name, true, *destination, std::nullopt};
      std::vector<SortedJson> renamed;
      auto moved = plan_node_move(db, request, change.steps, renamed);
      ORVANE_TRY(moved);
    }
    if (auto realtime_step = plan_realtime_updates(db, *library, realtime, change.steps); !realtime_step)
      return unexpected(realtime_step.error());
    if (change.steps.size() > before) ++changed;
    libraries.push_back(SortedJson{{"id", library->id}, {"uuid", library->uuid}, {"name", library->name}});
  }
  // For three references to two libraries, one of which needs no step, this reads "matched=2
  // changed=1".
  change.summary = "matched=" + std::to_string(matched) + " changed=" + std::to_string(changed);
  change.reply = tree_result_json(matched, changed, {}, dry_run);
  merge_result_fields(change.reply, SortedJson{{"libraries", std::move(libraries)}});
  return change;
}

// Plans up to three kinds of change to one library, in the order rename, move, realtime updates.
// Each part adds to the same step list, and an error in one drops the whole plan.
Result<TreeChange, CmdError> update_library_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                                bool dry_run) {
  if (refs.size() != 1) return unexpected(bad_args_error("update library takes one library").with_hint("use update libraries for several"));
  auto library = library_for_update(db, refs.front(), "update library");
  ORVANE_TRY(library);
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  auto name = read_name_option(options);
  ORVANE_TRY(name);
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  const bool move = option_present(options, "parent") || option_present(options, "top");
  const auto realtime = first_option_value(options, "realtime-updates");
  if (!*name && !move && !*position && !options.count("realtime-updates"))
    return unexpected(bad_args_error("nothing to change")
                          .with_hint("give --name, --parent / --top libraries, --position or --realtime-updates on|off"));

  TreeChange change;
  // The name the library will have once the plan is carried out; the move request and the reply
  // both use it.
  std::string reported = library->name;
  // The current name is no rename: it adds no step and skips the clash check.
  if (*name && **name != library->name) {
    auto libraries = all_libraries(db);
    ORVANE_TRY(libraries);
    // The library's own row is excluded by id, so a respelling of its own name is not reported as
    // a clash with itself.
    if (auto clashes = name_clashes_except(*libraries, library->id, **name); !clashes.empty())
      return unexpected(name_taken_error("library", **name, clashes));
    change.steps.push_back(op::Rename{library->uuid, **name, "library"});
    reported = **name;
  }
  if (move || *position) {
    // --position alone also comes here, with move false. The flag matters because the destination
    // is none in that case as well as for --top: without it, a mere reordering would look the same
    // as a move to the top level.
    MoveRequest request{"library", library->id, library->uuid, reported, move, std::nullopt, *position};
    auto destination = library_parent(db, options);
    ORVANE_TRY(destination);
    request.destination = *destination;
    std::vector<SortedJson> renamed;
    auto moved = plan_node_move(db, request, change.steps, renamed);
    ORVANE_TRY(moved);
  }
  // The stored state is compared, so this step does not depend on the rename or move planned
  // above.
  if (auto realtime_step = plan_realtime_updates(db, *library, realtime, change.steps); !realtime_step)
    return unexpected(realtime_step.error());
  // However many steps were planned, one library counts as one change. With no steps the reply
  // reports 0 changed.
  const bool changed = !change.steps.empty();
  change.summary = std::string("changed=") + (changed ? "1" : "0");
  change.reply = tree_result_json(1, changed ? 1 : 0, {}, dry_run);
  merge_result_fields(change.reply, SortedJson{{"id", library->id}, {"uuid", library->uuid}, {"name", reported}});
  return change;
}

}  // namespace orvane::cli::tree
