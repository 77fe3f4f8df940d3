// The library settings commands: name, colours, watching, reconcile interval.
#include "domain_library/shared_state.h"
#include "command_support.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/write_gate.h"
#include "domain_library/library_sets.h"
#include "domain_library/library_settings.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/node_rename.h"
#include "search_index/state.h"
#include "startup/settings.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
using json::Json;

namespace mut = domain::mutation;

// Removed from another face meanwhile: the sentence every face gives.
std::string library_gone(std::uint32_t id) { return mut::gone_node_text(mut::node_noun("library"), id); }

// Reads the current name and uuid first and passes them to the rename with the new name. The live
// index is a required argument, so the command fails before any database work when it is not
// available.
Reply rename_library(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto raw_name, ctx.args.required<std::string>("newName"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<search_index::SearchIndexState>("indexState"));
  // The emptiness test and the rename both use the trimmed text, so a name of nothing but trimmed
  // characters is refused and outer spaces are not stored.
  const std::string name = dl::trim_unicode_space(raw_name);
  if (name.empty()) return unexpected(std::string("ライブラリ名を入力してください"));
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    // Two levels of result: an outer error means the read failed, while a successful read with an
    // empty optional means there is no such library.
    auto current = domain::mutation::read_node_name(db, "library", id);
    if (!current) return unexpected(current.error().display());
    if (!*current) return unexpected(library_gone(id));
    // The one rename of every face, which brings the live index along. The
    // window lets two libraries share a display name (they are told apart by
    // their roots), so it asks for no clash check.
    auto renamed = domain::mutation::rename_node(
        db, index.get(), {"library", id, (*current)->uuid, (*current)->name, name, /*refuse_clash=*/false},
        domain::mutation::Journalling::none());
    if (renamed) return Json(nullptr);
    // The library can still vanish between the read above and the rename. That case arrives as the
    // Gone stage and gets the same sentence as a library missing from the start.
    if (renamed.error().stage == domain::mutation::NodeRenameStage::Gone) return unexpected(library_gone(id));
    return unexpected(renamed.error().reason);
  });
}

// An absent colour is a valid argument and passes through the check and the store call as an empty
// optional. Both checks come before the write, so a refused call changes nothing.
Reply set_library_color(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto color, ctx.args.optional<std::string>("color"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY(dl::check_color(color));  // a bad colour is told first, as before
  ORVANE_TRY(mut::refuse_gone_node(*db, "library", id));
  return null_reply(dl::set_library_color(*db, id, color));
}

// Checks in the same order as set_library_color. Only the library is tested for being gone; the
// path goes to the store call as received.
Reply set_subfolder_color(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto path, ctx.args.required<std::string>("path"));
  ORVANE_TRY_ASSIGN(auto color, ctx.args.optional<std::string>("color"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY(dl::check_color(color));
  ORVANE_TRY(mut::refuse_gone_node(*db, "library", id));
  return null_reply(dl::set_subfolder_color(*db, id, path, color));
}

Reply set_library_watch(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto enabled, ctx.args.required<bool>("enabled"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY(mut::refuse_gone_node(*db, "library", id));
  // The root is checked only when watching is switched on, so a library whose root fails the check
  // can still be switched off.
  if (enabled) {
    if (auto ok = dl::check_watch_root(*db, id); !ok) return unexpected(ok.error());
  }
  // Taken after the checks, so a refused call never holds the gate. It lasts to the end of the
  // function and therefore also spans the refresh and the broadcast.
  auto hold = gate->shared();
  // Must come before RefreshTargets: a watcher told earlier could re-read the old value and keep
  // its old targets.
  if (auto stored = dbs::set_library_watch_enabled(*db, id, enabled); !stored) {
    return unexpected(stored.error().display());
  }
  // The watcher re-reads which libraries it watches.
  if (auto control = ctx.app.state().try_get<domain::library::WatchControl>()) control->send(infra::watch::RefreshTargets{});
  broadcast_data_changed(ctx.app, {"libraries"});
  return Json(nullptr);
}

Reply set_watch_reconcile_minutes(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto minutes, ctx.args.required<std::uint32_t>("minutes"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  // The running interval is set from the value this call returns, not from the requested minutes,
  // so setting and interval agree. On failure the interval stays as it was.
  ORVANE_TRY_ASSIGN(auto stored, dl::set_watch_reconcile_minutes(*db, minutes));
  // Minutes become milliseconds: 5 gives 300000. In 32-bit arithmetic the product fits up to 71582
  // minutes, a bound to respect when the accepted range is changed.
  startup::set_watch_reconcile_interval_ms(stored * 60000u);
  return Json(nullptr);
}

// Answers from the stored setting, not from the interval now in force. The raw setting is turned
// into minutes by startup, so the meaning of an unset value is decided there.
Reply get_watch_reconcile_minutes(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  return Json(startup::watch_reconcile_minutes_from(dl::read_watch_reconcile_setting(*db)));
}

// The handlers have internal linkage, so this table is their only way out: a new command must be
// listed here to be reachable.
constexpr Body kBodies[] = {
    {"rename_library", rename_library},
    {"set_library_color", set_library_color},
    {"set_subfolder_color", set_subfolder_color},
    {"set_library_watch", set_library_watch},
    {"set_watch_reconcile_minutes", set_watch_reconcile_minutes},
    {"get_watch_reconcile_minutes", get_watch_reconcile_minutes},
};

}  // namespace

std::span<const Body> library_settings_bodies() { return kBodies; }

}  // namespace orvane::commands::library
