// Tag colour, sibling order, moving a tag, and clearing every tag. Each runs
// under the write gate (shared) and the index's rebuild lock, then reloads the
// live index's tag definitions from the changed table.
#include "tag_order_commands.h"

#include <algorithm>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/libraries.h"
#include "database/tags.h"
#include "database/write_gate.h"
#include "domain_mutation/node_move.h"
#include "domain_mutation/node_sort.h"
#include "domain_tags/node_color.h"
#include "domain_tags/tag_tree.h"
#include "search_index/state.h"
#include "search_index/tag_tree_access.h"
#include "search_index/text.h"

namespace orvane::commands::tags {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
namespace si = search_index;
namespace mut = domain::mutation;
using dbs::Connection;
using dbs::DbError;
using json::Json;

class DefinitionList final : public dbs::TagDefinitionSink {
 public:
  void insert_tag(dbs::TagDefinition d) override { definitions.push_back(std::move(d)); }
  std::vector<dbs::TagDefinition> definitions;
};

// The gate, the rebuild lock, the database work, then the definitions reload.
// `refresh` false: the work brought the index along itself.
template <typename Work>
Result<Json, std::string> tree_edit_job(const CommandContext& ctx, std::string_view job_word, Work&& work,
                                        bool refresh = true) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<si::SearchIndexState>("indexState"));
  auto job = run_job(job_word, [&]() -> Result<Json, std::string> {
    auto shared = gate->shared();
    ORVANE_TRY_ASSIGN(auto rebuild, index->lock_rebuild());
    ORVANE_TRY_ASSIGN(auto reply, work(*db));
    if (!refresh) return reply;
    auto refreshed = refresh_index_tag_definitions(*db, *index);
    ORVANE_TRY(refreshed);
    return reply;
  });
  ORVANE_TRY(job);
  ce::broadcast_data_changed(ctx.app, {ce::DataDomain::Tags});
  return job;
}

}  // namespace

Result<void, std::string> refresh_index_tag_definitions(dbs::Db& db, si::SearchIndexState& index) {
  DefinitionList list;
  if (auto loaded = dbs::load_tag_tree(db, list); !loaded) return unexpected(loaded.error().display());
  return si::edit_tag_tree(index, [&](si::TagIndex& t) {
    // The links of rows stay; only the tree (names, parents, order, colours) is new.
    t.tags.clear();
    t.root_tag_ids.clear();
    t.path_to_id.clear();
    for (auto& d : list.definitions) {  // parents before children, siblings in order
      si::TagNode node;
      node.id = d.id;
      node.name = std::move(d.name);
      node.parent_id = d.parent_id;
      node.path = std::move(d.path);
      node.color = std::move(d.color);
      node.sort_order = static_cast<std::uint32_t>(std::max(0, d.sort_order));
      t.insert_tag(std::move(node));
    }
    t.rebuild_subtree_cache();
  });
}

Reply set_tag_color(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto color, ctx.args.optional<std::string>("color"));
  logging::Span span("set_tag_color", {{"id", std::to_string(id)}, {"color", color.value_or("None")}});
  if (color && !domain::tags::is_node_color(*color)) return unexpected(domain::tags::bad_color_text(*color));
  return tree_edit_job(ctx, "タグ色設定", [&](dbs::Db& db) -> Result<Json, std::string> {
    auto changed = dbs::db::with_core_mut(db, [&](Connection& c) -> Result<std::int64_t, DbError> {
      ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("UPDATE tags SET color = ?2 WHERE id = ?1"));
      ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
      if (color) {
        ORVANE_TRY(st.bind(2, std::string_view(*color)));
      } else {
        ORVANE_TRY(st.bind_null(2));
      }
      ORVANE_TRY_ASSIGN(auto rows, st.execute());
      return rows;
    });
    if (!changed) return unexpected(changed.error().display());
    if (*changed == 0) return unexpected("tag が存在しません: " + std::to_string(id));
    return Json(nullptr);
  });
}

Reply sort_tag_children(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("parentId"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<si::SearchIndexState>("indexState"));
  logging::Span span("sort_tag_children", {{"parent_id", parent ? std::to_string(*parent) : "None"}});
  return tree_edit_job(
      ctx, "タグソート",
      [&](dbs::Db& db) -> Result<Json, std::string> {
        // The one sort of every face; the window journals nothing, and the
        // live index follows there.
        mut::ChildrenSortRequest request;
        request.tree = "tag";
        if (parent) request.parent_id = std::int64_t{*parent};
        auto sorted = mut::sort_children(db, index.get(), request, mut::Journalling::none());
        // A parent that is not there has no children to sort.
        if (!sorted && sorted.error().stage != mut::ChildrenSortStage::Gone) return unexpected(sorted.error().reason);
        return Json(nullptr);
      },
      false);
}

Reply move_tag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto new_parent, ctx.args.optional<std::uint32_t>("newParentId"));
  ORVANE_TRY_ASSIGN(auto new_index, ctx.args.required<std::uint32_t>("newIndex"));
  logging::Span span("move_tag", {{"id", std::to_string(id)},
                                  {"new_parent_id", new_parent ? std::to_string(*new_parent) : "None"},
                                  {"new_index", std::to_string(new_index)}});
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<si::SearchIndexState>("indexState"));
  // The one move of every face brings the tag index along; the window journals nothing.
  return tree_edit_job(ctx, "タグ移動", [&](dbs::Db& db) -> Result<Json, std::string> {
    const std::optional<std::int64_t> parent = new_parent ? std::optional<std::int64_t>(*new_parent) : std::nullopt;
    auto moved = domain::mutation::move_node(db, index.get(), {"tag", id, "", parent, std::nullopt, new_index},
                                             domain::mutation::Journalling::none());
    if (!moved) return unexpected(moved.error().reason);
    return Json(moved->name);
  }, false);
}

Reply clear_all_tags(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<si::SearchIndexState>("indexState"));
  logging::Span span("clear_all_tags");
  auto job = run_job("全タグクリア", [&]() -> Result<Json, std::string> {
    auto shared = gate->shared();
    ORVANE_TRY_ASSIGN(auto rebuild, index->lock_rebuild());
    auto uuids = dbs::list_library_uuids(*db);
    if (!uuids) return unexpected(uuids.error().display());
    // Links first: a failure part-way leaves tags without links, never links
    // to tags that are gone, and a second call finishes the work.
    for (const auto& uuid : *uuids) {
      auto cleared = dbs::db::with_library_mut(*db, uuid, [](Connection& c) -> Result<void, DbError> {
        ORVANE_TRY(c.execute_batch("DELETE FROM lib.file_tags"));
        return {};
      });
      if (!cleared) return unexpected(cleared.error().display());
    }
    auto emptied = dbs::db::with_core_mut(*db, [](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY(c.execute_batch("DELETE FROM tags"));
      return {};
    });
    if (!emptied) return unexpected(emptied.error().display());
    auto cleared = si::edit_tag_tree(*index, [](si::TagIndex& tags) { tags.clear(); });
    ORVANE_TRY(cleared);
    return Json(nullptr);
  });
  ORVANE_TRY(job);
  ce::broadcast_data_changed(ctx.app, {ce::DataDomain::Tags});
  return job;
}

}  // namespace orvane::commands::tags
