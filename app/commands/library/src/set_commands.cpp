// The library set commands: list, create, delete, the active set, and the
// editor's whole list applied at once.
#include "command_support.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_library/library_sets.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
using json::Json;

Reply list_library_sets(const CommandContext& ctx) {
  LIB_TRY_ASSIGN(db, ctx.args.state<dbs::Db>("db"));
  return dl::list_library_sets(*db);
}

// Runs a changing set command under the write gate's shared side and tells
// the windows when it succeeded.
template <typename Change>
Reply changing(const CommandContext& ctx, Change&& change) {
  LIB_TRY_ASSIGN(db, ctx.args.state<dbs::Db>("db"));
  LIB_TRY_ASSIGN(gate, ctx.args.state<dbs::WriteGate>("gate"));
  auto hold = gate->shared();
  auto reply = change(*db);
  if (reply) broadcast_data_changed(ctx.app, {"libraries"});
  return reply;
}

Reply create_library_set(const CommandContext& ctx) {
  LIB_TRY_ASSIGN(name, ctx.args.required<std::string>("name"));
  LIB_TRY_ASSIGN(ids_json, ctx.args.required<Json>("libraryIds"));
  std::vector<std::uint32_t> ids;
  if (!ids_json.is_array()) return unexpected(std::string("invalid args `libraryIds` for command `create_library_set`: invalid type: expected a sequence"));
  for (const auto& v : ids_json) {
    auto id = json::as_u32(v);
    if (!id) return unexpected("invalid args `libraryIds` for command `create_library_set`: " + id.error());
    ids.push_back(*id);
  }
  return changing(ctx, [&](dbs::Db& db) -> Reply {
    LIB_TRY_ASSIGN(uuid, dl::create_library_set(db, name, ids));
    return Json(uuid);
  });
}

Reply delete_library_set(const CommandContext& ctx) {
  LIB_TRY_ASSIGN(uuid, ctx.args.required<std::string>("uuid"));
  return changing(ctx, [&](dbs::Db& db) -> Reply {
    if (auto done = dl::delete_library_set(db, uuid); !done) return unexpected(done.error());
    return Json(nullptr);
  });
}

Reply set_active_library_set(const CommandContext& ctx) {
  LIB_TRY_ASSIGN(uuid, ctx.args.optional<std::string>("uuid"));
  return changing(ctx, [&](dbs::Db& db) -> Reply {
    if (auto done = dl::set_active_library_set(db, uuid); !done) return unexpected(done.error());
    return Json(nullptr);
  });
}

Reply apply_library_sets(const CommandContext& ctx) {
  LIB_TRY_ASSIGN(raw, ctx.args.required<Json>("input"));
  auto input = dl::parse_library_set_apply_input(raw);
  if (!input) return unexpected("invalid args `input` for command `apply_library_sets`: " + input.error());
  return changing(ctx, [&](dbs::Db& db) -> Reply {
    if (auto done = dl::apply_library_sets(db, *input); !done) return unexpected(done.error());
    return Json(nullptr);
  });
}

constexpr Body kBodies[] = {
    {"list_library_sets", list_library_sets},
    {"create_library_set", create_library_set},
    {"delete_library_set", delete_library_set},
    {"set_active_library_set", set_active_library_set},
    {"apply_library_sets", apply_library_sets},
};

}  // namespace

std::span<const Body> library_set_bodies() { return kBodies; }

}  // namespace orvane::commands::library
