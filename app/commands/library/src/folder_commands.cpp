// The organizing folder commands of the library tree.
#include "command_support.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_library/library_settings.h"
#include "domain_library/organizing_folders.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/node_rename.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
namespace mut = domain::mutation;
using json::Json;

// The window names folders by ids it read a while ago: one deleted since
// (from the command line, or an undo) is refused in every face's words before
// anything is written.
Result<void, std::string> refuse_gone_folder(dbs::Db& db, std::optional<std::uint32_t> id) {
  // An absent id stands for the top level, which has no row that could be gone, so create, move
  // and sort pass their optional parent straight in.
  if (!id) return {};  // the top level is always there
  return mut::refuse_gone_node(db, "organizing_folder", *id);
}

// A plain read: it takes neither the write gate nor sends "data-changed", unlike the bodies below
// that go through changing_libraries.
Reply get_organizing_tree(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  return dl::get_organizing_tree(*db);
}

Reply create_organizing_folder(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("parentFolderId"));
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    // Checked inside the change, with the gate's shared side already held, so no holder of the
    // exclusive side can remove the parent between this check and the insert.
    ORVANE_TRY(refuse_gone_folder(db, parent));
    // An error leaves the lambda here as a failed reply, and changing_libraries then sends no
    // broadcast.
    ORVANE_TRY_ASSIGN(auto id, dl::create_organizing_folder(db, name, parent));
    return Json(id);
  });
}

Reply rename_organizing_folder(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    // The result has two layers: an error means the read itself failed, while a success holding an
    // empty optional means the folder has no row. The two tests below must stay in this order,
    // because the optional can only be looked at after a successful read.
    auto current = mut::read_node_name(db, "organizing_folder", id);
    if (!current) return unexpected(current.error().display());
    if (!*current) return unexpected(mut::gone_node_text(mut::node_noun("organizing_folder"), id));
    // The one rename of every face. The window writes the name as given, a
    // sibling's name included, so it asks for no clash check.
    auto renamed = mut::rename_node(
        db, nullptr, {"organizing_folder", id, (*current)->uuid, (*current)->name, name, /*refuse_clash=*/false},
        mut::Journalling::none());
    if (renamed) return Json(nullptr);
    // The folder was there when its name was read but can be gone by the time of the write. That
    // case gets the same words as the check above, and other failures keep their own reason.
    if (renamed.error().stage == mut::NodeRenameStage::Gone)
      return unexpected(mut::gone_node_text(mut::node_noun("organizing_folder"), id));
    return unexpected(renamed.error().reason);
  });
}

Reply set_organizing_folder_color(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto color, ctx.args.optional<std::string>("color"));
  // The colour is checked before the gate and the database are touched, so a bad value costs no
  // wait. An absent colour goes through the same check and is handed on as absent.
  if (auto ok = dl::check_color(color); !ok) return unexpected(ok.error());
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    ORVANE_TRY(refuse_gone_folder(db, id));
    return null_reply(dl::set_organizing_folder_color(db, id, color));
  });
}

Reply move_tree_node(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto kind, ctx.args.required<std::string>("kind"));
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("newParentFolderId"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.required<std::uint32_t>("newIndex"));
  // This must come before the change: the code below tests only for "folder" and would treat any
  // other word as a library.
  if (kind != "library" && kind != "folder") return unexpected("unknown node kind: " + kind);
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    // The window's word "folder" becomes the node kind "organizing_folder". With kind "folder", id
    // 5 and parent 9, folder 5 is checked first, then folder 9, and only then is anything moved.
    ORVANE_TRY(mut::refuse_gone_node(db, kind == "folder" ? "organizing_folder" : "library", id));
    ORVANE_TRY(refuse_gone_folder(db, parent));
    ORVANE_TRY_ASSIGN(auto renamed, dl::move_tree_node(db, kind == "folder", id, parent, index));
    // The reply is the name the move gave the node, or null when the move reports no new name.
    return renamed ? Json(*renamed) : Json(nullptr);
  });
}

Reply sort_organizing_folder_children(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("folderId"));
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    ORVANE_TRY(refuse_gone_folder(db, parent));
    return null_reply(dl::sort_organizing_folder_children(db, parent));
  });
}

Reply delete_organizing_folder(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  return changing_libraries(ctx, [&](dbs::Db& db) -> Reply {
    ORVANE_TRY(refuse_gone_folder(db, id));
    // The deletion returns pairs of child id and name. A single pair of 12 and "Rain 2" is sent as
    // [{"id": 12, "name": "Rain 2"}], and no pairs give an empty array rather than null.
    ORVANE_TRY_ASSIGN(auto renamed, dl::delete_organizing_folder(db, id));
    Json out = Json::array();
    for (const auto& [child, name] : renamed) out.push_back({{"id", child}, {"name", name}});
    return out;
  });
}

constexpr Body kBodies[] = {
    {"get_organizing_tree", get_organizing_tree},
    {"create_organizing_folder", create_organizing_folder},
    {"rename_organizing_folder", rename_organizing_folder},
    {"set_organizing_folder_color", set_organizing_folder_color},
    {"move_tree_node", move_tree_node},
    {"sort_organizing_folder_children", sort_organizing_folder_children},
    {"delete_organizing_folder", delete_organizing_folder},
};

}  // namespace

std::span<const Body> organizing_folder_bodies() { return kBodies; }

}  // namespace orvane::commands::library
