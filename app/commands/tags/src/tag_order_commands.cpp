// Tag colour, sibling order, moving a tag, and clearing every tag. Each runs
// one domain change under the write gate (shared) and the index's rebuild
// lock; the domain brings the live index along.
#include "tag_order_commands.h"


#include "base/logging.h"
#include "base/result.h"
#include "database/write_gate.h"
#include "domain_change_events/program_announcer.h"
#include "domain_mutation/node_color.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/node_move.h"
#include "domain_mutation/node_sort.h"
#include "domain_mutation/tag_clearing.h"
#include "domain_tags/node_color.h"
#include "search_index/state.h"

namespace orvane::commands::tags {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
namespace si = search_index;
namespace mut = domain::mutation;
using json::Json;

// The gate and the rebuild lock around `work(Db&, SearchIndexState&)`, as one
// job; the domain function behind `work` brings the index along and tells
// the announcer.
template <typename Work>
Result<Json, std::string> tag_tree_job(const CommandContext& ctx, std::string_view job_word, Work&& work) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<si::SearchIndexState>("indexState"));
  return run_job(job_word, [&]() -> Result<Json, std::string> {
    auto shared = gate->shared();
    ORVANE_TRY_ASSIGN(auto rebuild, index->lock_rebuild());
    return work(*db, *index);
  });
}

}  // namespace

Reply set_tag_color(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto color, ctx.args.optional<std::string>("color"));
  logging::Span span("set_tag_color", {{"id", std::to_string(id)}, {"color", color.value_or("None")}});
  // A refused colour ends the call before any job or lock.
  if (color && !domain::tags::is_node_color(*color)) return unexpected(domain::tags::bad_color_text(*color));
  ce::ProgramAnnouncer announcer(ctx.app);
  return tag_tree_job(ctx, "タグ色設定", [&](dbs::Db& db, si::SearchIndexState& index) -> Result<Json, std::string> {
    auto coloured = mut::set_node_color(db, &index, {"tag", id, color, &announcer});
    if (!coloured) {
      return unexpected(coloured.error().reason);
    }
    return Json(nullptr);
  });
}

Reply sort_tag_children(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("parentId"));
  logging::Span span("sort_tag_children", {{"parent_id", parent ? std::to_string(*parent) : "None"}});
  ce::ProgramAnnouncer announcer(ctx.app);
  return tag_tree_job(ctx, "タグソート", [&](dbs::Db& db, si::SearchIndexState& index) -> Result<Json, std::string> {
    // The one sort of every face; the window journals nothing. A parent
    // deleted since the window read its id is named as every face names it.
    if (parent) ORVANE_TRY(mut::refuse_gone_node(db, "tag", *parent));
    mut::ChildrenSortRequest request;
    request.tree = "tag";
    if (parent) request.parent_id = std::int64_t{*parent};
    request.announcer = &announcer;
    auto sorted = mut::sort_children(db, &index, request, mut::Journalling::none());
    if (!sorted) return unexpected(sorted.error().reason);
    return Json(nullptr);
  });
}

Reply move_tag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto new_parent, ctx.args.optional<std::uint32_t>("newParentId"));
  ORVANE_TRY_ASSIGN(auto new_index, ctx.args.required<std::uint32_t>("newIndex"));
  logging::Span span("move_tag", {{"id", std::to_string(id)},
                                  {"new_parent_id", new_parent ? std::to_string(*new_parent) : "None"},
                                  {"new_index", std::to_string(new_index)}});
  ce::ProgramAnnouncer announcer(ctx.app);
  // The one move of every face brings the tag index along; the window journals nothing.
  return tag_tree_job(ctx, "タグ移動", [&](dbs::Db& db, si::SearchIndexState& index) -> Result<Json, std::string> {
    const std::optional<std::int64_t> parent = new_parent ? std::optional<std::int64_t>(*new_parent) : std::nullopt;
    auto moved = mut::move_node(db, &index, {"tag", id, "", parent, std::nullopt, new_index, &announcer},
                                mut::Journalling::none());
    if (!moved) return unexpected(moved.error().reason);
    return Json(moved->name);
  });
}

Reply clear_all_tags(const CommandContext& ctx) {
  logging::Span span("clear_all_tags");
  ce::ProgramAnnouncer announcer(ctx.app);
  return tag_tree_job(ctx, "全タグクリア", [&](dbs::Db& db, si::SearchIndexState& index) -> Result<Json, std::string> {
    auto cleared = mut::clear_tag_tree(db, index, &announcer);
    if (!cleared) return unexpected(std::move(cleared.error().reason));
    return Json(nullptr);
  });
}

}  // namespace orvane::commands::tags
