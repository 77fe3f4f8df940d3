// Tag path creation, the tag tree loader and tag names.
#include "database/tags.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/result.h"
#include "base/unicode.h"
#include "tag_write.h"
#include "text.h"

namespace orvane::infra::database {

namespace {
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// A clock set before 1970 gives 0 rather than a negative creation time.
std::int64_t clock_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : secs;
}
}  // namespace

Result<std::uint32_t, DbError> insert_tag_row(Connection& conn, std::string_view name,
                                              std::optional<std::uint32_t> parent) {
  // With no siblings MAX is NULL, so COALESCE gives -1 and the first child gets 0; siblings at 0
  // and 4 give 5. IS makes the root tags count as siblings of one another. Nothing here looks for
  // an equal name, so callers search first.
  ORVANE_TRY_ASSIGN(auto insert, conn.prepare_cached(
      "INSERT INTO tags (name, parent_id, color, created_at, sort_order, uuid) "
      "VALUES (?1, ?2, NULL, ?3, (SELECT COALESCE(MAX(sort_order), -1) + 1 FROM tags "
      "WHERE parent_id IS ?2), lower(hex(randomblob(16))))"));
  ORVANE_TRY(insert.bind(1, name));
  ORVANE_TRY(insert.bind(2, parent));
  ORVANE_TRY(insert.bind(3, clock_secs()));
  ORVANE_TRY(insert.execute());
  // Must be read before any other INSERT on this connection, which would replace the value.
  std::int64_t rowid = conn.last_insert_rowid();
  if (rowid < 0 || rowid > kU32Max) {
    return unexpected(DbError::other(
        "tag id が u32 に収まりません: out of range integral type conversion attempted"));
  }
  return static_cast<std::uint32_t>(rowid);
}

Result<std::optional<std::int64_t>, DbError> tag_sibling_named(Connection& conn, std::optional<std::int64_t> parent,
                                                               std::int64_t except_id, std::string_view name) {
  // Names are compared here through name_key and not in SQL, so every sibling may have to be read.
  // Ordering by id makes the lowest id win when several match. except_id leaves one tag out, so a
  // tag can be checked against its siblings without matching itself.
  ORVANE_TRY_ASSIGN(auto stmt,
                    conn.prepare_cached("SELECT id, name FROM tags WHERE parent_id IS ?1 AND id != ?2 ORDER BY id"));
  ORVANE_TRY(stmt.bind(1, parent));
  ORVANE_TRY(stmt.bind(2, except_id));
  const std::string key = name_key(name);
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    // Running out of siblings is a normal result, an empty optional, and not an error.
    if (!more) return std::optional<std::int64_t>();
    ORVANE_TRY_ASSIGN(auto sibling, stmt.get_text(1));
    if (name_key(sibling) == key) {
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      return std::optional<std::int64_t>(id);
    }
  }
}

Result<std::optional<std::int64_t>, DbError> find_tag_child(Connection& conn, std::optional<std::int64_t> parent,
                                                            std::string_view name) {
  // The exact spelling is tried first. Suppose "bird" has id 3, "Bird" has id 8 and name_key
  // treats them alike: a search for "Bird" gives 8, while the sibling scan alone would give 3.
  ORVANE_TRY_ASSIGN(auto exact,
                    conn.prepare_cached("SELECT id FROM tags WHERE parent_id IS ?1 AND name = ?2 ORDER BY id LIMIT 1"));
  ORVANE_TRY(exact.bind(1, parent));
  ORVANE_TRY(exact.bind(2, name));
  ORVANE_TRY_ASSIGN(bool row, exact.step());
  if (row) {
    ORVANE_TRY_ASSIGN(auto id, exact.get_i64(0));
    return std::optional<std::int64_t>(id);
  }
  // The excluded id is -1, which no tag is expected to have, so all siblings are compared.
  return tag_sibling_named(conn, parent, -1, name);
}

Result<std::uint32_t, DbError> ensure_tag_path(Connection& conn,
                                               const std::vector<std::string>& path,
                                               TagCache& cache, std::uint32_t& created) {
  // Goes from the root down, taking each name from the cache, then from the table, and inserting
  // it only if both fail. An empty path touches nothing and returns 0, so callers have to rule it
  // out if they need a real tag.
  std::optional<std::uint32_t> parent;
  std::uint32_t id = 0;
  for (const auto& name : path) {
    // The key holds the exact spelling, unlike the lookup after it. Two spellings of one tag
    // therefore take two cache entries with the same id.
    auto key = std::pair{parent, name};
    if (auto it = cache.find(key); it != cache.end()) {
      id = it->second;
      parent = id;
      continue;
    }
    const std::optional<std::int64_t> parent_row = parent ? std::optional<std::int64_t>(*parent) : std::nullopt;
    ORVANE_TRY_ASSIGN(auto found, find_tag_child(conn, parent_row, name));
    if (found) {
      // Checked before narrowing; a cut-off id would silently name a different tag and become the
      // parent of the rest of the path.
      if (*found < 0 || *found > kU32Max) {
        return unexpected(DbError::other(
            "tag id が u32 に収まりません: out of range integral type conversion attempted"));
      }
      id = static_cast<std::uint32_t>(*found);
    } else {
      ORVANE_TRY_ASSIGN(id, insert_tag_row(conn, name, parent));
      // Counts inserted tags only and adds to the caller's running total, stopping at the maximum.
      if (created < kU32Max) ++created;
    }
    // The id is cached as soon as the row exists. If the caller rolls its transaction back, the
    // cache still names the vanished rows and must be discarded with it.
    cache.emplace(std::move(key), id);
    parent = id;
  }
  return id;
}

bool is_na_placeholder(std::string_view text) {
  std::string upper(trim(text));
  // " n/a " and "#N/A" are placeholders, "NA" is not. Only ASCII letters are raised.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "N/A" || upper == "#N/A";
}

std::vector<std::string> ucs_value_tag_path(std::string_view value) {
  // A part with "/" is no tag name: the tag index joins names into paths with
  // it, and creating or renaming a tag refuses it the same way.
  auto usable = [](std::string_view part) {
    return !part.empty() && !is_na_placeholder(part) && part.find('/') == std::string_view::npos;
  };
  // No catalogue is consulted here; the text alone decides. "A - B" gives UCS, A, B, while "N/A -
  // B" and " - B" give an empty path because the category is unusable. The separator is searched
  // before trimming, so "A - " still counts as a pair with an empty subcategory.
  if (auto sep = value.find(" - "); sep != std::string_view::npos) {
    auto category = trim(value.substr(0, sep));
    if (!usable(category)) return {};
    auto subcategory = trim(value.substr(sep + 3));
    // An unusable subcategory costs only its own level: "A - N/A" gives UCS, A.
    if (!usable(subcategory)) return {"UCS", std::string(category)};
    return {"UCS", std::string(category), std::string(subcategory)};
  }
  auto whole = trim(value);
  if (!usable(whole)) return {};
  return {"UCS", std::string(whole)};
}

// ---- tag tree loader ---------------------------------------------------------

namespace {

struct Lookup {
  std::string name;
  std::optional<std::uint32_t> parent;
};

}  // namespace

Result<void, DbError> load_tag_tree(Db& db, TagDefinitionSink& sink) {
  // All rows are read first, because depth and path need the whole parent map. They are then
  // ordered by depth and handed to the sink one at a time, still inside this callback. A read
  // error returns before the sink has seen a single tag.
  return db::with_core(db, [&](Connection& conn) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
        "SELECT id, name, parent_id, color, sort_order FROM tags "
        "ORDER BY parent_id NULLS FIRST, sort_order, id"));
    std::vector<TagTreeRow> rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      TagTreeRow row;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(row.name, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(2));
      ORVANE_TRY_ASSIGN(row.color, stmt.get_opt_text(3));
      ORVANE_TRY_ASSIGN(auto sort, stmt.get_i64(4));
      row.id = static_cast<std::uint32_t>(id);
      if (parent) row.parent_id = static_cast<std::uint32_t>(*parent);
      // Keeps the low 32 bits and reads them as signed, so -1 stays -1 and 4294967295 becomes -1
      // too.
      row.sort_order = static_cast<std::int32_t>(static_cast<std::uint32_t>(sort));
      rows.push_back(std::move(row));
    }
    // An empty table is a success, and the sink is not called.
    if (rows.empty()) return {};

    std::unordered_map<std::uint32_t, Lookup> lookup;
    lookup.reserve(rows.size());
    for (const auto& r : rows) lookup[r.id] = Lookup{r.name, r.parent_id};

    // Depth counts parent links, a missing parent included; a cycle stops
    // once the count passes the number of rows.
    auto depth_of = [&](std::uint32_t id) {
      std::size_t depth = 0;
      std::uint32_t current = id;
      for (;;) {
        auto it = lookup.find(current);
        if (it == lookup.end() || !it->second.parent) break;
        ++depth;
        // With two rows that are each other's parent, counting ends at 3. No row outside a cycle
        // can exceed the row count, so tags caught in or below a cycle are sorted last.
        if (depth > rows.size()) break;
        current = *it->second.parent;
      }
      return depth;
    };
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (depth, row index)
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(depth_of(rows[i].id), i);
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      const auto& ra = rows[a.second];
      const auto& rb = rows[b.second];
      // Depth comes first so that a parent reaches the sink before its children, even if its
      // sort_order is higher. The id settles ties, which makes the order the same on each load.
      if (a.first != b.first) return a.first < b.first;
      if (ra.sort_order != rb.sort_order) return ra.sort_order < rb.sort_order;
      return ra.id < rb.id;
    });

    for (const auto& [depth, index] : order) {
      auto& row = rows[index];
      std::vector<std::string_view> names;
      // Bounds the walk when parents form a cycle. With two rows a and b pointing at each other
      // the budget is 3, and the path of a becomes "a/b/a".
      std::size_t budget = lookup.size() + 1;
      std::uint32_t current = row.id;
      while (budget-- > 0) {
        auto it = lookup.find(current);
        // A parent without a row ends the walk, so the path begins at the topmost tag that was
        // found.
        if (it == lookup.end()) break;
        names.push_back(it->second.name);
        if (!it->second.parent) break;
        current = *it->second.parent;
      }
      std::string path;
      // The names were gathered from the tag upward, so they are joined in reverse to put the root
      // first.
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) path += '/';
        path += *it;
      }
      TagDefinition def;
      def.id = row.id;
      def.name = row.name;
      def.parent_id = row.parent_id;
      def.path = std::move(path);
      def.color = row.color;
      def.mode = "inherit";
      def.sort_order = row.sort_order;
      def.flag = false;
      sink.insert_tag(std::move(def));
    }
    return {};
  });
}

// ---- tag names -----------------------------------------------------------------

Result<std::unordered_map<std::uint32_t, std::string>, CmdError> load_tag_names(Db& db) {
  // Plain copies of the rows, so that the paths can be put together after with_core has returned.
  struct NameRow {
    std::uint32_t id;
    std::string name;
    std::optional<std::uint32_t> parent;
  };
  auto read = db::with_core(db, [&](Connection& conn) -> Result<std::vector<NameRow>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT id, name, parent_id FROM tags"));
    std::vector<NameRow> rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto name, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(2));
      NameRow row{id >= 0 && id <= kU32Max ? static_cast<std::uint32_t>(id) : 0, std::move(name),
                  std::nullopt};
      // A parent id outside the 32-bit range is treated as no parent, and the path starts at this
      // tag.
      if (parent && *parent >= 0 && *parent <= kU32Max) {
        row.parent = static_cast<std::uint32_t>(*parent);
      }
      rows.push_back(std::move(row));
    }
    return rows;
  });
  if (!read) return unexpected(to_internal_error(read.error()));
  const auto& rows = *read;
  std::unordered_map<std::uint32_t, std::string> result;
  if (rows.empty()) return result;
  std::unordered_map<std::uint32_t, const NameRow*> lookup;
  // The map points into rows, and the name views below do as well, so rows must not change until
  // the last path is built.
  for (const auto& r : rows) lookup[r.id] = &r;
  result.reserve(rows.size());
  // Ends the climb in a parent cycle: a tag that is its own parent gets its name 65 times, once
  // for itself and 64 times as ancestor. A deeper chain loses its topmost names.
  constexpr int kMaxAncestors = 64;
  for (const auto& r : rows) {
    std::vector<std::string_view> names{r.name};
    auto parent = r.parent;
    for (int i = 0; i < kMaxAncestors && parent; ++i) {
      auto it = lookup.find(*parent);
      if (it == lookup.end()) break;
      names.push_back(it->second->name);
      parent = it->second->parent;
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (it != names.rbegin()) path += '/';
      path += *it;
    }
    result[r.id] = std::move(path);
  }
  return result;
}

}  // namespace orvane::infra::database
