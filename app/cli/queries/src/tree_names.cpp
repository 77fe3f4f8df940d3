// Tree item lookups and name resolution.
#include "cli_queries/tree_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/unicode.h"
#include "database/libraries.h"
#include "domain_mutation/node_gone.h"
#include "search_index/text.h"
#include "text_trim.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;

// Reads the library, folder, collection and library set tables into flat lists of TreeItem, and
// finds the one item a user's name or id means. The lookups run a five-column statement through
// query_tree_rows, except library_lookup, which loads the library roots. Folder parents are then
// followed to give an item its full path from the top. resolve_tree_name matches against those
// paths, so a lookup has to run before it. Database failures are wrapped as "internal" errors.
CmdError internal(const std::string& text) { return CmdError::make("internal", "internal error: " + text); }

// The statement must select id, uuid, name, parent id and a flag in that order, because columns
// are read by position. The parent is the one column read as optional. A failure on one row
// discards the rows gathered so far.
Result<std::vector<FolderRow>, CmdError> query_tree_rows(dbns::Db& db, std::string_view sql) {
  auto rows = dbns::db::with_core(db, [&](dbns::Connection& c) -> Result<std::vector<FolderRow>, dbns::DbError> {
    auto st = c.prepare(sql);
    if (!st) return unexpected(dbns::DbError(st.error()));
    std::vector<FolderRow> out;
    for (;;) {
      auto more = st->step();
      if (!more) return unexpected(dbns::DbError(more.error()));
      if (!*more) break;
      auto id = st->get_i64(0);
      auto uuid = st->get_text(1);
      auto name = st->get_text(2);
      auto parent = st->get_opt_i64(3);
      auto flag = st->get_bool(4);
      if (!id) return unexpected(dbns::DbError(id.error()));
      if (!uuid) return unexpected(dbns::DbError(uuid.error()));
      if (!name) return unexpected(dbns::DbError(name.error()));
      if (!parent) return unexpected(dbns::DbError(parent.error()));
      if (!flag) return unexpected(dbns::DbError(flag.error()));
      FolderRow row{static_cast<std::int32_t>(*id), std::move(*uuid), std::move(*name), std::nullopt, *flag};
      if (*parent) row.parent = static_cast<std::int32_t>(**parent);
      out.push_back(std::move(row));
    }
    return out;
  });
  if (!rows) return unexpected(internal(rows.error().display()));
  return std::move(*rows);
}

std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& p : path) out += (out.empty() ? "" : "/") + p;
  return out;
}

bool nfc_equal(const std::string& a, const std::string& b) { return a == b || to_nfc(a) == to_nfc(b); }
// Lower-cases before normalizing, so names that differ in case, in Unicode composition or in both
// compare equal.
bool folded_equal(const std::string& a, const std::string& b) { return to_nfc(to_lower(a)) == to_nfc(to_lower(b)); }

}  // namespace

std::vector<TreeItem> folder_items(const std::vector<FolderRow>& rows) {
  // Holds pointers into rows, which must therefore stay unchanged while the paths are built. For a
  // repeated id the first row is kept.
  std::map<std::int32_t, const FolderRow*> by_id;
  for (const auto& r : rows) by_id.emplace(r.id, &r);
  std::vector<TreeItem> out;
  for (const auto& r : rows) {
    std::vector<std::string> path{r.name};
    std::set<std::int32_t> visited;
    auto parent = r.parent;
    // Climbs from the folder to the top, adding names on the way, and stops at a missing parent or
    // at one already seen, so a loop in the table still ends. For Top > Mid > Child it gathers
    // Child, Mid, Top, which the reverse below puts in order.
    while (parent && visited.insert(*parent).second) {
      auto it = by_id.find(*parent);
      if (it == by_id.end()) break;
      path.push_back(it->second->name);
      parent = it->second->parent;
    }
    std::reverse(path.begin(), path.end());
    out.push_back({r.uuid, r.name, std::move(path), r.id, false});
  }
  return out;
}

Result<std::vector<TreeItem>, CmdError> library_lookup(dbns::Db& db) {
  auto list = dbns::load_library_roots(db);
  if (!list) return unexpected(internal(list.error().display()));
  std::vector<TreeItem> out;
  for (const auto& e : *list)
    out.push_back({e.uuid, e.display_name, {e.display_name}, static_cast<std::int32_t>(e.id), false});
  return out;
}

Result<std::vector<TreeItem>, CmdError> library_folder_lookup(dbns::Db& db) {
  // A folder without a uuid gets an empty text through COALESCE. The constant 0 fills the flag
  // column that query_tree_rows expects.
  auto rows = query_tree_rows(db, "SELECT id, COALESCE(uuid, ''), name, parent_folder_id, 0 FROM organizing_folders");
  ORVANE_TRY(rows);
  return folder_items(*rows);
}

Result<std::vector<TreeItem>, CmdError> collection_folder_lookup(dbns::Db& db) {
  auto rows = query_tree_rows(db, "SELECT id, COALESCE(uuid, ''), name, parent_folder_id, 0 FROM list_folders");
  ORVANE_TRY(rows);
  return folder_items(*rows);
}

Result<std::vector<TreeItem>, CmdError> collection_lookup(dbns::Db& db) {
  auto folders = collection_folder_lookup(db);
  ORVANE_TRY(folders);
  std::map<std::int32_t, std::vector<std::string>> folder_paths;
  // Moves the paths out of the folder items; their other fields are not used after this.
  for (auto& f : *folders) folder_paths.emplace(f.id, std::move(f.path));
  auto rows = query_tree_rows(
      db, "SELECT id, uuid, name, parent_folder_id, kind = 'smart' FROM lists WHERE kind IN ('collection', 'smart')");
  ORVANE_TRY(rows);
  std::vector<TreeItem> out;
  for (auto& r : *rows) {
    std::vector<std::string> path;
    if (r.parent)
      if (auto it = folder_paths.find(*r.parent); it != folder_paths.end()) path = it->second;
    path.push_back(r.name);
    out.push_back({std::move(r.uuid), r.name, std::move(path), r.id, r.flag});
  }
  return out;
}

Result<std::vector<TreeItem>, CmdError> library_set_lookup(dbns::Db& db) {
  // Sets have no parent, so NULL and 0 stand in for the last two columns and the path is the name
  // alone.
  auto rows = query_tree_rows(db, "SELECT id, uuid, name, NULL, 0 FROM library_sets ORDER BY sort_order, id");
  ORVANE_TRY(rows);
  std::vector<TreeItem> out;
  for (auto& r : *rows) out.push_back({std::move(r.uuid), r.name, {r.name}, r.id, false});
  return out;
}

CmdError missing_id_error(std::string_view kind, std::uint32_t id) {
  struct Words {
    std::string_view kind, noun, listing;
  };
  static constexpr Words kWords[] = {{"collection", "collection", "get collections"},
                                     {"colfolder", "collection folder", "get collections"},
                                     {"tag", "tag", "get tags"},
                                     {"library", "library", "get libraries"},
                                     {"libfolder", "library folder", "get libraries"},
                                     {"library-set", "library set", "get library-sets"}};
  // A kind that is not in the table falls back to the first row and is worded as a collection, so
  // a new kind needs its own row.
  const Words* words = &kWords[0];
  for (const auto& w : kWords)
    if (w.kind == kind) words = &w;
  return CmdError::make("notFound", domain::mutation::gone_node_text(words->noun, id))
      .with_hint(fmt::format("check the ids with: orvane {}", words->listing));
}

Result<TreeItem, CmdError> resolve_tree_name(const std::vector<TreeItem>& items, const NameOrId& target,
                                             std::string_view kind) {
  const std::string k(kind);
  auto not_found = [&](const std::string& written) {
    return CmdError::make("notFound", "no " + k + " named " + written)
        .with_hint("check the name, or refer to it as " + k + ":#<id>");
  };
  if (target.is_id()) {
    auto id = std::get<std::int64_t>(target.value);
    // The limit is the largest 32-bit unsigned value, because missing_id_error below takes the id
    // in that width.
    if (id > 4294967295LL) return unexpected(CmdError::make("badArgs", k + ":#" + std::to_string(id) + " is out of range"));
    for (const auto& item : items)
      if (item.id == id) return item;
    return unexpected(missing_id_error(kind, static_cast<std::uint32_t>(id)));
  }
  const auto& name = std::get<std::string>(target.value);
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    auto slash = name.find('/', start);
    // Spaces around a slash do not count: "Drums / Kicks" gives Drums and Kicks. On the last piece
    // slash is npos, and the huge length is cut by substr to what remains.
    segments.push_back(trim_white(std::string_view(name).substr(start, slash - start)));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  using Rule = bool (*)(const std::string&, const std::string&);
  const Rule rules[] = {[](const std::string& a, const std::string& b) { return a == b; }, nfc_equal, folded_equal};
  // Rules run from strict to loose, and the first one with a match decides. With items "Kicks" and
  // "kicks", writing "kicks" finds one exactly, while "KICKS" reaches the folded rule and matches
  // both.
  for (Rule rule : rules) {
    std::vector<const TreeItem*> matches;
    for (const auto& item : items) {
      if (item.path.size() < segments.size()) continue;
      // Compares the end of the item's path, so "Kicks" or "Drums/Kicks" finds Drums/Kicks. A
      // top-level Kicks beside it makes plain "Kicks" ambiguous, and then an id is needed.
      auto offset = item.path.size() - segments.size();
      bool all = true;
      for (std::size_t i = 0; i < segments.size() && all; ++i) all = rule(item.path[offset + i], segments[i]);
      if (all) matches.push_back(&item);
    }
    if (matches.empty()) continue;
    if (matches.size() == 1) return *matches.front();
    SortedJson candidates = SortedJson::array();
    std::string listed;
    for (const auto* m : matches) {
      candidates.push_back({{"id", m->id}, {"kind", k}, {"name", joined(m->path)}});
      listed += (listed.empty() ? "" : ", ") + joined(m->path) + " (#" + std::to_string(m->id) + ")";
    }
    auto error = CmdError::make("ambiguous", k + ":" + name + " matches " + std::to_string(matches.size()) + " items")
                     .with_hint("use " + k + ":#<id> \u2014 candidates: " + listed);
    error.details = SortedJson{{"candidates", std::move(candidates)}};
    // Several matches under one rule end the search; a looser rule could not narrow them down.
    return unexpected(std::move(error));
  }
  return unexpected(not_found(name));
}

}  // namespace orvane::cli::queries
