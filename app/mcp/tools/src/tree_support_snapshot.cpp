// Reading the collection tree with its operation-index numbers.
#include "tree_support_snapshot.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "domain_change_events/op_index.h"
#include "smart_outcome_read.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {
namespace {

namespace ce = domain::change_events;
using infra::database::Connection;
using infra::database::DbError;

// The sort order is needed only to arrange the rows and does not go into the snapshot.
struct Row {
  CollectionTreeNode node;
  std::int64_t sort_order = 0;
};

// The uuid travels with the number so that the snapshot can check that both still belong to the
// same database row.
struct Expected {
  std::string number;
  std::string uuid;
};

// Row key -> (number, the uuid its identity names). Unbuilt or poisoned:
// nothing can be resolved.
Result<std::unordered_map<std::string, Expected>, mcp::McpError> number_map(
    const shell::AppHandle& app) {
  // Each failure in this function gives the client this one text; only the log tells a poisoned
  // lock apart.
  auto unavailable = [] { return mcp::invalid_params(std::string(kCollectionIndexUnavailable)); };
  auto state = app.state().try_get<ce::OpIndexState>();
  if (!state) return unexpected(unavailable());
  auto inner = state->inner.lock();
  if (!inner) {
    logging::warn("orvane::mcp::tools", "op-index: state poisoned (番号マップ空で続行)");
    return unexpected(unavailable());
  }
  // Refuses instead of returning an empty map, which would make each row look like one that merely
  // lacks a number.
  if (!(*inner)->built) return unexpected(unavailable());
  const auto tree = static_cast<std::size_t>(ce::OpIndexTree::Collection);
  const auto& numbering = (*inner)->numbering[tree];
  std::unordered_map<std::string, Expected> out;
  for (const auto& row : (*inner)->rows[tree]) {
    auto numbered = numbering.numbers.find(row.key);
    // A row without a number is left out, and the snapshot then counts its node as unnumbered.
    if (numbered == numbering.numbers.end()) continue;
    auto hash = row.key.find('#');
    if (hash == std::string::npos) {
      logging::warn("orvane::mcp::tools",
                    "op-index: 同一性キーを持たないエントリを番号マップから除外");
      continue;
    }
    // The key is cut at its first '#', and what follows is the uuid. The map is keyed by ui_id,
    // which has to match the row_key built in read_rows, such as "folder:12". Number and uuid are
    // copied, so the map stays valid after the lock is released.
    out[row.ui_id] = Expected{std::to_string(numbered->second), row.key.substr(hash + 1)};
  }
  return out;
}

// An unsigned 32-bit decimal, with an optional leading plus sign.
std::optional<std::uint32_t> read_number(std::string_view text) {
  // Removed by hand because from_chars takes no plus sign. "+7" gives 7, while "+", "-7", "7a" and
  // "4294967296" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint32_t clamp_u32(std::size_t n) {
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

// Reads folders and lists with two statements into one vector, in no particular order;
// display_order arranges them. Any failed step or column ends the read with the error, so a
// partial tree is not returned.
Result<std::vector<Row>, DbError> read_rows(Connection& c) {
  std::vector<Row> rows;
  auto parent_of = [](std::optional<std::int64_t> v) -> std::optional<std::uint32_t> {
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  };
  ORVANE_TRY_ASSIGN(auto folders,
                c.prepare("SELECT id, COALESCE(uuid, ''), name, parent_folder_id, sort_order FROM "
                          "list_folders"));
  while (true) {
    ORVANE_TRY_ASSIGN(bool more, folders.step());
    if (!more) break;
    Row r;
    r.node.kind = TreeNodeKind::Folder;
    ORVANE_TRY_ASSIGN(r.node.id, folders.get_u32(0));
    ORVANE_TRY_ASSIGN(r.node.uuid, folders.get_text(1));
    ORVANE_TRY_ASSIGN(r.node.name, folders.get_text(2));
    ORVANE_TRY_ASSIGN(auto parent, folders.get_opt_i64(3));
    r.node.parent_folder_id = parent_of(parent);
    ORVANE_TRY_ASSIGN(r.sort_order, folders.get_i64(4));
    // The prefix keeps the two tables apart, since folder 5 and list 5 may both exist.
    r.node.row_key = "folder:" + std::to_string(r.node.id);
    rows.push_back(std::move(r));
  }
  ORVANE_TRY_ASSIGN(
      auto lists,
      c.prepare("SELECT id, uuid, name, parent_folder_id, sort_order, kind, locked FROM lists "
                "WHERE kind IN ('collection', 'smart') AND archived_at IS NULL"));
  while (true) {
    ORVANE_TRY_ASSIGN(bool more, lists.step());
    if (!more) break;
    Row r;
    ORVANE_TRY_ASSIGN(r.node.id, lists.get_u32(0));
    ORVANE_TRY_ASSIGN(r.node.uuid, lists.get_text(1));
    ORVANE_TRY_ASSIGN(r.node.name, lists.get_text(2));
    ORVANE_TRY_ASSIGN(auto parent, lists.get_opt_i64(3));
    r.node.parent_folder_id = parent_of(parent);
    ORVANE_TRY_ASSIGN(r.sort_order, lists.get_i64(4));
    ORVANE_TRY_ASSIGN(auto kind, lists.get_text(5));
    // The query admits only two kinds, so whatever is not "smart" is a collection.
    r.node.kind = kind == "smart" ? TreeNodeKind::Smart : TreeNodeKind::Collection;
    ORVANE_TRY_ASSIGN(r.node.locked, lists.get_bool(6));
    r.node.row_key = "list:" + std::to_string(r.node.id);
    rows.push_back(std::move(r));
  }
  return rows;
}

// Folders first under each parent, each followed by its whole subtree, then
// that level's collections. Rows under a missing folder or in a folder cycle
// are never reached.
std::vector<CollectionTreeNode> display_order(std::vector<Row> rows) {
  // Must come before the grouping: the groups take rows in this order and keep pointers into the
  // vector, so it may not be sorted or resized afterwards. Ties in sort order fall to the name,
  // then to the id.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    if (a.node.name != b.node.name) return a.node.name < b.node.name;  // bytes; a prefix first
    return a.node.id < b.node.id;
  });
  struct Group {
    std::vector<const Row*> folders;
    std::vector<const Row*> lists;
  };
  std::map<std::optional<std::uint32_t>, Group> groups;
  for (const auto& r : rows) {
    auto& g = groups[r.node.parent_folder_id];
    (r.node.kind == TreeNodeKind::Folder ? g.folders : g.lists).push_back(&r);
  }
  std::vector<CollectionTreeNode> out;
  // Holds folder ids only; a list with the same id is not affected.
  std::unordered_map<std::uint32_t, bool> visited;
  // Receives itself as an argument because a lambda has no name to call itself by. A parent
  // without children has no group and returns at once.
  auto walk = [&](auto& self, std::optional<std::uint32_t> parent) -> void {
    auto it = groups.find(parent);
    if (it == groups.end()) return;
    std::size_t rank = 0;
    for (const Row* f : it->second.folders) {
      if (visited[f->node.id]) continue;
      visited[f->node.id] = true;
      CollectionTreeNode node = f->node;
      node.position = clamp_u32(++rank);
      out.push_back(std::move(node));
      self(self, f->node.id);
    }
    // Folders and lists are numbered separately from 1, so a level with two folders and three
    // lists has positions 1, 2 and then 1, 2, 3.
    rank = 0;
    for (const Row* l : it->second.lists) {
      CollectionTreeNode node = l->node;
      node.position = clamp_u32(++rank);
      out.push_back(std::move(node));
    }
  };
  walk(walk, std::nullopt);
  return out;
}

}  // namespace

std::string_view tree_node_kind_name(TreeNodeKind kind) {
  switch (kind) {
    case TreeNodeKind::Folder:
      return "folder";
    case TreeNodeKind::Smart:
      return "smart";
    default:
      return "collection";
  }
}

// The numbers are fetched first, so an unusable index refuses before the database is read. Both
// failures reach the client as fixed texts, and the database error goes to the log.
Result<CollectionTreeSnapshot, mcp::McpError> read_collection_tree_snapshot(
    const shell::AppHandle& app, std::string_view tool) {
  auto numbers = number_map(app);
  ORVANE_TRY(numbers);
  auto db = app.state().try_get<infra::database::Db>();
  auto read_failed = [] { return mcp::invalid_params(std::string(kCollectionReadFailed)); };
  if (!db) return unexpected(read_failed());
  auto rows = infra::database::db::with_core(*db, [](Connection& c) { return read_rows(c); });
  if (!rows) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "ツリー列挙に失敗",
                    {{"error", rows.error().display()}, {"tool", std::string(tool)}});
    return unexpected(read_failed());
  }
  CollectionTreeSnapshot snapshot;
  snapshot.nodes = display_order(std::move(*rows));
  snapshot.numbers.reserve(snapshot.nodes.size());
  // One entry is pushed per node, numbered or not, so numbers[i] belongs to nodes[i].
  for (const auto& node : snapshot.nodes) {
    std::optional<std::string> number;
    auto it = numbers->find(node.row_key);
    if (it != numbers->end()) {
      // The same row key with another uuid means the index describes a different item. Using its
      // number would send the user's reference to the wrong row, so the node stays unnumbered.
      if (it->second.uuid != node.uuid) {
        logging::record(logging::Level::Warn, "orvane::mcp::tools",
                        "op-index の uuid が DB と一致しない (番号を付けずに除外)",
                        {{"kind", std::string(tree_node_kind_name(node.kind))}});
      } else if (auto value = read_number(it->second.number)) {
        number = std::to_string(*value);
      }
    }
    // Counts a node for each of three causes: no entry in the map, a different uuid, or a number
    // that read_number rejects.
    if (!number && snapshot.unnumbered < 0xFFFFFFFFu) ++snapshot.unnumbered;
    snapshot.numbers.push_back(std::move(number));
  }
  return snapshot;
}

// Evaluates the smart collection now and returns only how many rows match. Broken references have
// their own reason. A missing state, a failed evaluation, a broken rule and an unknown uuid all
// give the unavailable one, with the latter three logged.
Result<std::uint32_t, std::string_view> smart_count_for_read(const shell::AppHandle& app, std::string_view uuid) {
  constexpr std::string_view kUnavailable = "evaluation_unavailable";
  auto db = app.state().try_get<infra::database::Db>();
  auto index = app.state().try_get<search_index::SearchIndexState>();
  if (!db || !index) return unexpected(kUnavailable);
  auto outcome = read_smart_outcome(*db, *index, uuid);
  if (!outcome) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "smart 評価に失敗 (evaluation_unavailable)",
                    {{"error", outcome.error()}});
    return unexpected(kUnavailable);
  }
  switch (outcome->kind) {
    case domain::search::SmartOutcomeKind::Rows: return clamp_u32(outcome->rows.cardinality());
    case domain::search::SmartOutcomeKind::RefsBroken: return unexpected(kReferencesMissing);
    case domain::search::SmartOutcomeKind::Broken:
      logging::record(logging::Level::Warn, "orvane::mcp::tools", "smart 評価に失敗 (evaluation_unavailable)",
                      {{"error", "smart rule broken"}});
      return unexpected(kUnavailable);
    // Leaves the switch for the log line and the refusal below it.
    case domain::search::SmartOutcomeKind::NotFound: break;
  }
  logging::warn("orvane::mcp::tools", "smart 評価対象が見つからない (evaluation_unavailable)");
  return unexpected(kUnavailable);
}

// Drops the reason and keeps only the count. A rule that matches nothing gives 0, which callers
// must not confuse with none.
std::optional<std::uint32_t> count_smart_collection_for_read(const shell::AppHandle& app,
                                                             std::string_view uuid) {
  auto count = smart_count_for_read(app, uuid);
  if (!count) return std::nullopt;
  return *count;
}

// All three settings must be on. Without a database none of them can be read, and the answer is
// false.
bool collection_tree_disclosed(const shell::AppHandle& app) {
  auto db = app.state().try_get<infra::database::Db>();
  if (!db) return false;
  return ce::read_collection_ops_settings(*db) && ce::read_op_index_setting(*db) &&
         ce::ai_integration_enabled_value(*db);
}

}  // namespace orvane::mcp_tools
