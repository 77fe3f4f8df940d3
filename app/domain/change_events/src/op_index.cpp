// The operation index: loading the three trees, numbering, patching after a
// change, the snapshot the front-end shows and the event that carries it.
#include "domain_change_events/op_index.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/collections.h"
#include "database/files.h"
#include "search_index/text.h"

namespace orvane::domain::change_events {
namespace {

namespace dbs = infra::database;
using json::Json;

// Numbers the library, tag and collection trees so that a short reference such as 3-02 leads to a
// stored item. Rows are loaded tree by tree, numbered by key and held in OpIndexInner under its
// lock. patch_op_index reloads the trees of the changed domains and announces the differences or a
// full snapshot; resolve_op_index_ref goes the other way, from number to key to target. Until the
// index is built no reference is found, and the first patch that finds the feature enabled builds
// it.
constexpr std::string_view kLog = "orvane::commands::op_index";

// The enumerator's value is the index into rows, numbering and before, so kTreeNames has to list
// its names in the same order.
std::size_t tree_slot(OpIndexTree tree) { return static_cast<std::size_t>(tree); }

// Sibling order of the library tree: sort order, then the names in natural
// order after lower-casing and composition, then id.
bool before(const dbs::TreeNodeRow* a, const dbs::TreeNodeRow* b) {
  if (a->sort_order != b->sort_order) return a->sort_order < b->sort_order;
  auto c = search_index::natural_cmp(to_lower(to_nfc(a->name)), to_lower(to_nfc(b->name)));
  if (c != 0) return c < 0;
  // std::sort does not keep equal elements in order, so the id makes the result the same on every
  // load.
  return a->id < b->id;
}

// The pointers lead into rows, which must stay alive and unchanged while they are used. An empty
// parent selects the top level.
std::vector<const dbs::TreeNodeRow*> sorted_children(const std::vector<dbs::TreeNodeRow>& rows,
                                                     std::optional<std::uint32_t> parent) {
  std::vector<const dbs::TreeNodeRow*> out;
  for (const auto& r : rows)
    if (r.parent_id == parent) out.push_back(&r);
  std::sort(out.begin(), out.end(), before);
  return out;
}

// Folders below the library root, depth first, a folder before its children.
void append_folders(const std::vector<dbs::FolderTreeNode>& nodes, std::uint32_t library_id,
                    const std::string& library_uuid,
                    std::vector<std::pair<std::string, std::string>>& out) {
  for (const auto& node : nodes) {
    // A node with an empty path gets no entry of its own, but its children are still visited.
    if (!node.path.empty()) {
      // The key uses the library's uuid and the alias its id: library 4 with uuid U and path a/b
      // gives dir#U#a/b and dir:4:a/b.
      out.emplace_back("dir#" + library_uuid + "#" + node.path,
                       "dir:" + std::to_string(library_id) + ":" + node.path);
    }
    append_folders(node.children, library_id, library_uuid, out);
  }
}

// Organising folders first (each followed by its whole subtree), then the
// libraries of this parent with their folders as sub-entries. Folders whose
// parent does not exist are never reached.
void folder_entries(dbs::Db& db, std::optional<std::uint32_t> parent,
                    const std::vector<dbs::TreeNodeRow>& folders,
                    const std::vector<dbs::TreeNodeRow>& libraries,
                    std::vector<dbs::OpIndexEntry>& out, int depth) {
  if (depth > 10000) return;  // a damaged tree with a cycle still ends
  for (const auto* folder : sorted_children(folders, parent)) {
    out.push_back({"of#" + folder->uuid, "of:" + std::to_string(folder->id), {}});
    folder_entries(db, folder->id, folders, libraries, out, depth + 1);
  }
  for (const auto* library : sorted_children(libraries, parent)) {
    dbs::OpIndexEntry entry{"lib#" + library->uuid, "lib:" + std::to_string(library->id), {}};
    auto tree = dbs::load_folder_tree(db, library->id);
    // A library whose folder tree cannot be loaded keeps its own row and merely has no
    // sub-entries.
    if (tree) {
      append_folders(*tree, library->id, library->uuid, entry.descendants);
    } else {
      logging::record(logging::Level::Debug, kLog, "op-index: folder_tree 取得不可 (サブ無しで続行)",
                      {{"error", tree.error().display()}});
    }
    out.push_back(std::move(entry));
  }
}

// Descendants become subs, numbered inside their row as in 3-02, whereas flat_rows gives them rows
// and numbers of their own.
std::vector<OpIndexRow> rows_with_subs(std::vector<dbs::OpIndexEntry> entries) {
  std::vector<OpIndexRow> rows;
  for (auto& e : entries) {
    OpIndexRow row{std::move(e.key), std::move(e.alias), {}};
    for (auto& [key, ui] : e.descendants) row.subs.push_back({std::move(key), std::move(ui)});
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every tag is a row of its own (no sub-numbers), a parent before its children.
std::vector<OpIndexRow> flat_rows(std::vector<dbs::OpIndexEntry> entries) {
  std::vector<OpIndexRow> rows;
  for (auto& e : entries) {
    rows.push_back({std::move(e.key), std::move(e.alias), {}});
    for (auto& [key, ui] : e.descendants) rows.push_back({std::move(key), std::move(ui), {}});
  }
  return rows;
}

Result<std::vector<OpIndexRow>, std::string> load_tree(dbs::Db& db, OpIndexTree tree) {
  switch (tree) {
    case OpIndexTree::Library: {
      auto entries = dbs::load_organizing_tree_rows(
          db, [](dbs::Db& d, std::optional<std::uint32_t> parent, const auto& folders,
                 const auto& libraries, auto& out) { folder_entries(d, parent, folders, libraries, out, 0); });
      ORVANE_TRY(entries);
      return rows_with_subs(std::move(*entries));
    }
    case OpIndexTree::Tag: {
      auto entries = dbs::load_tag_rows(db);
      ORVANE_TRY(entries);
      return flat_rows(std::move(*entries));
    }
    case OpIndexTree::Collection: {
      auto entries = dbs::load_collection_tree_rows(db);
      ORVANE_TRY(entries);
      return flat_rows(std::move(*entries));
    }
  }
  return unexpected(std::string("unknown tree"));
}

// Passes on the keys alone, in row order, so a change of ui_id has no influence on the numbering.
std::vector<collections::OpIndexNode> nodes_of(const std::vector<OpIndexRow>& rows) {
  std::vector<collections::OpIndexNode> nodes;
  nodes.reserve(rows.size());
  for (const auto& row : rows) {
    collections::OpIndexNode node{row.key, {}};
    for (const auto& sub : row.subs) node.children.push_back(sub.key);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::optional<OpIndexTree> tree_of(DataDomain domain) {
  switch (domain) {
    case DataDomain::Libraries: return OpIndexTree::Library;
    case DataDomain::Tags: return OpIndexTree::Tag;
    case DataDomain::Collections: return OpIndexTree::Collection;
    // The Check and History domains have no numbered tree, so patch_op_index passes over them.
    default: return std::nullopt;
  }
}

// Pads the second part to two digits: 3 and 2 give 3-02, 3 and 12 give 3-12, 3 and 120 give 3-120.
// resolve_op_index_ref reads the same form back.
std::string sub_label(std::uint32_t parent, std::uint32_t sub) {
  std::string tail = std::to_string(sub);
  if (tail.size() < 2) tail.insert(0, "0");
  return std::to_string(parent) + "-" + tail;
}

constexpr const char* kTreeNames[] = {"library", "tag", "collection"};

Json label_entry(const OpIndexLabel& label) {
  Json e = Json::object();
  e["id"] = label.id;
  e["label"] = label.text();
  return e;
}

// Canonical unsigned decimal: digits only, no sign, no leading zero.
std::optional<std::uint32_t> canonical_number(std::string_view text) {
  // The largest 32-bit value, 4294967295, has ten digits, so this bound loses no valid number and
  // keeps the loop far from overflowing 64 bits.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  // Catches leading zeros: 07 parses to 7, whose text differs from the input.
  if (std::to_string(v) != text) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

Result<OpIndexTarget, std::string> target_of(dbs::Db& db, const std::string& key) {
  const auto not_found = unexpected(std::string(kOpIndexNotFound));
  auto after = [&](std::string_view prefix) -> std::optional<std::string> {
    // rfind from position 0 tests only the start of the key.
    if (key.rfind(prefix, 0) != 0) return std::nullopt;
    return key.substr(prefix.size());
  };
  using K = OpIndexTarget::Kind;
  if (auto rest = after("lib#")) return OpIndexTarget{K::Library, *rest, ""};
  if (auto rest = after("dir#")) {
    // Splits at the first # after the prefix, so the path may hold one itself: dir#U#a#b gives
    // uuid U and path a#b.
    auto hash = rest->find('#');
    if (hash == std::string::npos) return not_found;
    return OpIndexTarget{K::Folder, rest->substr(0, hash), rest->substr(hash + 1)};
  }
  if (auto rest = after("tag#")) return OpIndexTarget{K::Tag, *rest, ""};
  if (auto rest = after("list#")) {
    // A list# key does not tell a smart collection from a plain one, so the kind is read from the
    // database at this moment. A missing row and a failed query both end as not found. The other
    // prefixes settle the kind without a query.
    auto kind = dbs::db::with_core(db, [&](dbs::Connection& c) -> std::optional<std::string> {
      auto st = c.prepare("SELECT kind FROM lists WHERE uuid = ?1");
      if (!st || !st->bind(1, std::string_view(*rest)) || !st->step().value_or(false)) return std::nullopt;
      auto text = st->get_text(0);
      return text ? std::optional<std::string>(*text) : std::nullopt;
    });
    if (!kind) return not_found;
    return OpIndexTarget{*kind == "smart" ? K::SmartCollection : K::Collection, *rest, ""};
  }
  if (auto rest = after("of#")) return OpIndexTarget{K::OrganizingFolder, *rest, ""};
  if (auto rest = after("lfolder#")) return OpIndexTarget{K::CollectionFolder, *rest, ""};
  return not_found;
}

}  // namespace

// Only the stored text "1" means on. A missing row or a failed query reads as off, so a caller
// cannot tell a database error from a switch that is off.
bool read_app_switch(dbs::Db& db, std::string_view key) {
  return dbs::db::with_core(db, [&](dbs::Connection& c) {
    auto st = c.prepare("SELECT value FROM app_config WHERE key = ?1");
    if (!st || !st->bind(1, key)) return false;
    auto row = st->step();
    if (!row || !*row) return false;
    auto value = st->get_text(0);
    return value && *value == "1";
  });
}

bool read_collection_ops_settings(dbs::Db& db) { return read_app_switch(db, "mcp_tree_disclosure_enabled"); }
bool ai_integration_enabled_value(dbs::Db& db) { return read_app_switch(db, "ai_integration_enabled"); }
bool read_op_index_setting(dbs::Db& db) { return read_app_switch(db, "mcp_op_index_enabled"); }

// Numbers are assigned only after all three trees have loaded; a failed load returns before
// numbering, generation or built is touched.
Result<void, std::string> rebuild_op_index(dbs::Db& db, OpIndexInner& inner) {
  for (auto tree : {OpIndexTree::Library, OpIndexTree::Tag, OpIndexTree::Collection}) {
    auto rows = load_tree(db, tree);
    ORVANE_TRY(rows);
    inner.rows[tree_slot(tree)] = std::move(*rows);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // Cleared first so that the numbers are assigned afresh; a patch passes the existing numbering
    // in instead.
    inner.numbering[i] = {};
    collections::assign_canonical_op_index(inner.numbering[i], nodes_of(inner.rows[i]));
  }
  ++inner.generation;
  inner.built = true;
  return {};
}

void patch_op_index(const shell::AppHandle& app, const std::vector<DataDomain>& domains) {
  auto state = app.state().try_get<OpIndexState>();
  auto db = app.state().try_get<dbs::Db>();
  if (!state || !db || !state->enabled.load() || !ai_integration_enabled_value(*db)) return;
  Json announced;
  {
    auto inner = state->inner.lock();
    // A poisoned lock ends the patch with no change and no event.
    if (!inner) return;
    auto& value = **inner;
    Result<void, std::string> outcome;
    // The labels each patched tree gave before: a window holding them is told only what differs.
    std::array<std::optional<std::vector<OpIndexLabel>>, 3> before;
    std::array<std::vector<OpIndexRow>, 3> old_rows;  // what `before` points into
    // Read before the generation moves: a patch from 7 to 8 is sent with since 7 and generation 8.
    const std::uint64_t since = value.generation;
    // Noted before rebuild_op_index sets built. A first build has no earlier labels to compare
    // with and must go out as a snapshot.
    const bool patched = value.built;
    if (!value.built) {
      outcome = rebuild_op_index(*db, value);
    } else {
      for (auto domain : domains) {
        auto tree = tree_of(domain);
        if (!tree) continue;
        auto rows = load_tree(*db, *tree);
        if (!rows) {
          outcome = unexpected(rows.error());
          break;
        }
        const auto slot = tree_slot(*tree);
        // Only the first reload of a tree stores its old labels, so a domain named twice is still
        // compared with the state before this call.
        if (!before[slot]) {
          before[slot] = op_index_labels(value.numbering[slot], value.rows[slot]);
          // Moving the vector hands over its buffer, so the ids in before keep pointing at live
          // rows. Without this the assignment below would leave them dangling.
          old_rows[slot] = std::move(value.rows[slot]);
        }
        value.rows[slot] = std::move(*rows);
        collections::assign_op_index_numbers(value.numbering[slot], nodes_of(value.rows[slot]));
      }
      // Moves once per call however many trees were reloaded, and also when no named domain has a
      // tree; the patch then carries an empty changes object.
      if (outcome) ++value.generation;
    }
    if (!outcome) {
      logging::record(logging::Level::Warn, kLog, "op-index: パッチ失敗 (次回 mutation で再試行)",
                      {{"error", outcome.error()}});
      return;
    }
    const bool toggle = state->enabled.load();
    const bool collection_ops = read_collection_ops_settings(*db);
    std::optional<Json> changes;
    if (patched) changes = op_index_changes(value, before);
    // The snapshot serves two cases: a first build, and more differences than op_index_changes is
    // willing to list.
    announced = changes ? op_index_patch(value, since, toggle, collection_ops, std::move(*changes))
                        : op_index_snapshot(&value, toggle, collection_ops);
  }
  // The block above has released the index's lock, so sending the event does not hold up a
  // reference being resolved.
  emit_op_index_changed(app, announced);
}

// Lists the labels in row order, with a row's subs right after it. An unnumbered row is left out
// together with its subs. The ids point into rows, so the result must not outlive them.
std::vector<OpIndexLabel> op_index_labels(const collections::OpIndexNumbering& numbering,
                                          const std::vector<OpIndexRow>& rows) {
  std::vector<OpIndexLabel> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto number = numbering.numbers.find(row.key);
    if (number == numbering.numbers.end()) continue;
    // A sub of 0 marks the row itself, and text() then prints the head alone.
    out.push_back({row.ui_id, number->second, 0});
    auto scope = numbering.child_scopes.find(row.key);
    if (row.subs.empty() || scope == numbering.child_scopes.end()) continue;
    for (const auto& sub : row.subs) {
      auto sub_number = scope->second.numbers.find(sub.key);
      if (sub_number == scope->second.numbers.end()) continue;
      out.push_back({sub.ui_id, number->second, sub_number->second});
    }
  }
  return out;
}

std::string OpIndexLabel::text() const { return sub ? sub_label(head, sub) : std::to_string(head); }

Json op_index_entries(const collections::OpIndexNumbering& numbering, const std::vector<OpIndexRow>& rows) {
  Json out = Json::array();
  for (const auto& label : op_index_labels(numbering, rows)) out.push_back(label_entry(label));
  return out;
}

Json op_index_snapshot(const OpIndexInner* inner, bool toggle_enabled, bool collection_ops_enabled) {
  Json s = Json::object();
  // Without an index the snapshot keeps its shape: enabled is false, generation is 0 and the three
  // lists are empty.
  s["enabled"] = inner != nullptr;
  s["toggleEnabled"] = toggle_enabled;
  s["collectionOpsEnabled"] = collection_ops_enabled;
  s["generation"] = inner ? inner->generation : 0;
  for (std::size_t i = 0; i < 3; ++i) {
    s[kTreeNames[i]] = inner ? op_index_entries(inner->numbering[i], inner->rows[i]) : Json::array();
  }
  return s;
}

// Compares only the trees that have an entry in before. With A=1 and B=2 earlier and A=1 and C=2
// now, set holds C with label 2 and gone holds B. An empty optional means there were too many
// differences, while an empty object means there were none.
std::optional<Json> op_index_changes(const OpIndexInner& now,
                                     const std::array<std::optional<std::vector<OpIndexLabel>>, 3>& before) {
  Json changes = Json::object();
  std::size_t told = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!before[i]) continue;
    // The labels held before, by id: each found one is marked kept.
    std::unordered_map<std::string_view, std::pair<const OpIndexLabel*, bool>> was;
    was.reserve(before[i]->size());
    // try_emplace keeps the first label when an id occurs twice.
    for (const auto& label : *before[i]) was.try_emplace(label.id, &label, false);
    Json set = Json::array();
    for (const auto& label : op_index_labels(now.numbering[i], now.rows[i])) {
      const auto at = was.find(label.id);
      if (at != was.end()) {
        // Marked before the numbers are compared, so an item that was only renumbered lands in set
        // and not in gone.
        at->second.second = true;
        if (at->second.first->head == label.head && at->second.first->sub == label.sub) continue;
      }
      set.push_back(label_entry(label));
      // The count runs across all trees and covers both set and gone; exactly kMaxOpIndexChanges
      // differences still pass.
      if (++told > kMaxOpIndexChanges) return std::nullopt;
    }
    Json gone = Json::array();
    for (const auto& label : *before[i]) {  // in the tree's order, as they were
      const auto at = was.find(label.id);
      // The pointer test skips later duplicates of an id, so a vanished one is listed once.
      if (at->second.second || at->second.first != &label) continue;
      gone.push_back(std::string(label.id));
      if (++told > kMaxOpIndexChanges) return std::nullopt;
    }
    if (set.empty() && gone.empty()) continue;
    Json tree = Json::object();
    tree["set"] = std::move(set);
    tree["gone"] = std::move(gone);
    changes[kTreeNames[i]] = std::move(tree);
  }
  return changes;
}

// Carries since and changes where a snapshot has the three full lists. The changes hold only
// against the labels of generation since.
Json op_index_patch(const OpIndexInner& now, std::uint64_t since, bool toggle_enabled, bool collection_ops_enabled,
                    Json changes) {
  Json s = Json::object();
  s["enabled"] = true;
  s["toggleEnabled"] = toggle_enabled;
  s["collectionOpsEnabled"] = collection_ops_enabled;
  s["generation"] = now.generation;
  s["since"] = since;
  s["changes"] = std::move(changes);
  return s;
}

void emit_op_index_changed(const shell::AppHandle& app, const Json& snapshot) {
  if (auto sent = app.emit_all("op-index-changed", snapshot); !sent) {
    logging::record(logging::Level::Warn, kLog, "op-index-changed の emit に失敗", {{"error", sent.error()}});
  }
}

Result<OpIndexTarget, std::string> resolve_op_index_ref(dbs::Db& db, OpIndexState& state, OpIndexTree tree,
                                                        std::string_view reference) {
  const auto not_found = unexpected(std::string(kOpIndexNotFound));
  if (!state.enabled.load() || !ai_integration_enabled_value(db)) return unexpected(std::string(kOpIndexDisabled));
  auto inner = state.inner.lock();
  if (!inner) return unexpected(std::string(kOpIndexPoisoned));
  const auto& value = **inner;
  if (!value.built) return not_found;
  const auto& rows = value.rows[tree_slot(tree)];
  const auto& numbering = value.numbering[tree_slot(tree)];
  if (rows.empty() || numbering.numbers.empty()) return not_found;
  const auto dash = reference.find('-');
  // Without a dash the position is npos, and substr then takes the whole reference.
  auto head = canonical_number(reference.substr(0, dash));
  if (!head) return not_found;
  auto row = std::find_if(rows.begin(), rows.end(), [&](const OpIndexRow& r) {
    auto n = numbering.numbers.find(r.key);
    return n != numbering.numbers.end() && n->second == *head;
  });
  if (row == rows.end()) return not_found;
  std::string key = row->key;
  if (dash != std::string_view::npos) {
    const std::string_view tail = reference.substr(dash + 1);
    // The tail is written as the badge shows it: two digits at least.
    std::string_view digits = tail;
    // Drops one padding zero before the strict parse: 3-02 gives sub 2 and 3-12 gives 12. 3-2 is
    // refused for its length, and 3-012 because its leading zero stays.
    if (digits.size() == 2 && digits[0] == '0') digits.remove_prefix(1);
    auto sub = tail.size() >= 2 ? canonical_number(digits) : std::nullopt;
    auto scope = numbering.child_scopes.find(row->key);
    if (!sub || scope == numbering.child_scopes.end()) return not_found;
    auto found = std::find_if(row->subs.begin(), row->subs.end(), [&](const OpIndexSubRow& s) {
      auto n = scope->second.numbers.find(s.key);
      return n != scope->second.numbers.end() && n->second == *sub;
    });
    if (found == row->subs.end()) return not_found;
    key = found->key;
  }
  // Still under the index's lock, so a patch cannot renumber half-way.
  return target_of(db, key);
}

}  // namespace orvane::domain::change_events
