// The library set commands: list, create, delete, the active set, and the
// editor's whole list applied at once.
#include "command_support.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_library/library_sets.h"
#include "domain_mutation/node_gone.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
using json::Json;

// A plain read, so it skips changing_libraries, which the four commands that write go through.
Reply list_library_sets(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  return dl::list_library_sets(*db);
}

// Both arguments are read before changing_libraries is entered, so a malformed call ends without
// reaching the change step.
Reply create_library_set(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto ids, library_ids_arg(ctx, "libraryIds"));
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    // The first id that is refused ends the callback, so no set is created with only the remaining
    // members.
    for (std::uint32_t id : ids) ORVANE_TRY(domain::mutation::refuse_gone_node(db, "library", id));
    ORVANE_TRY_ASSIGN(auto uuid, dl::create_library_set(db, name, ids));
    // The caller learns the new set's identity from this reply; the other writing commands here
    // answer null on success.
    return Json(uuid);
  });
}

Reply delete_library_set(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto uuid, ctx.args.required<std::string>("uuid"));
  return changing_libraries(ctx, [&](dbs::Db& db) { return null_reply(dl::delete_library_set(db, uuid)); });
}

// A missing uuid is not an error: the empty optional is handed on as it is, so the domain call
// must handle both forms.
Reply set_active_library_set(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto uuid, ctx.args.optional<std::string>("uuid"));
  return changing_libraries(ctx, [&](dbs::Db& db) { return null_reply(dl::set_active_library_set(db, uuid)); });
}

Reply apply_library_sets(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto raw, ctx.args.required<Json>("input"));
  // The argument is fetched as raw JSON and parsed here, so that a parse error can be given the
  // argument's and the command's name.
  auto input = dl::parse_library_set_apply_input(raw);
  if (!input) return unexpected("invalid args `input` for command `apply_library_sets`: " + input.error());
  // All sets are checked before the single write. With members {3, 5} and {5, 9}, library 5 is
  // checked twice, and if 9 is gone nothing is applied although 3 and 5 passed.
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    // A member removed from another face while the editor was open is named,
    // and none of the editor's changes are written.
    for (const auto& set : input->sets)
      for (std::uint32_t id : set.library_ids) ORVANE_TRY(domain::mutation::refuse_gone_node(db, "library", id));
    return null_reply(dl::apply_library_sets(db, *input));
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
