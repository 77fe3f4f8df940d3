// The record of damaged database files, the check of each b-tree's first page
// and the tracing of a damage SQLite met to its file.
#include "database/damaged_files.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "database/connection.h"

namespace orvane::infra::database {

namespace {

std::int64_t nanoseconds(const struct timespec& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

// The file as it was when it was kept: a copy put back is another.
struct Kept {
  Damage damage;
  FileLook identity;
};

std::mutex g_mutex;
std::map<std::string, Kept> g_damaged;  // file → what is wrong with it
std::atomic<unsigned> g_generation{0};
std::atomic<bool> g_any{false};

// SQLite names a file by its path with links resolved; so is each key.
std::string key_of(const std::filesystem::path& file) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(file, ec);
  return (ec ? file : canonical).lexically_normal().string();
}

std::string quoted_schema(std::string_view schema) {
  std::string out = "\"";
  for (char c : schema) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool is_damage_code(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

// A statement run on the raw handle: its rows to `row`, false from `row` stops.
// The result code of the run.
template <typename Row>
int each_row(sqlite3* db, const std::string& sql, Row&& row) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    if (!row(stmt)) {
      rc = SQLITE_DONE;
      break;
    }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string text_of(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? text : "";
}

Damage page_damaged(std::int64_t page, std::string tree) {
  return Damage{DamageKind::PageDamaged, {std::move(tree), std::to_string(page)}};
}

// SQLite's name for page 1, where its list of tables and indexes begins.
constexpr const char* kSchemaTree = "sqlite_schema";

std::optional<Damage> root_problem(sqlite3* db, std::string_view schema) {
  std::vector<std::pair<std::string, std::int64_t>> trees;
  const int listed = each_row(db, "SELECT name, rootpage FROM " + quoted_schema(schema) +
                                      ".sqlite_master WHERE rootpage > 0 ORDER BY rootpage",
                              [&](sqlite3_stmt* s) {
                                trees.emplace_back(text_of(s, 0), sqlite3_column_int64(s, 1));
                                return true;
                              });
  if (is_damage_code(listed)) return page_damaged(1, kSchemaTree);
  if (listed != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT pagetype FROM dbstat WHERE schema = ?1 AND name = ?2 LIMIT 1", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return std::nullopt;
  std::optional<Damage> problem;
  for (const auto& [name, root] : trees) {
    sqlite3_bind_text(stmt, 1, schema.data(), static_cast<int>(schema.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    const bool corrupted = rc == SQLITE_ROW ? text_of(stmt, 0) == "corrupted" : is_damage_code(rc);
    sqlite3_reset(stmt);
    if (corrupted) {
      problem = page_damaged(root, name);
      break;
    }
  }
  sqlite3_finalize(stmt);
  return problem;
}

// The walk through every page of every table and index: the first page it
// finds it cannot read, with the tree that points to it. Every page is read,
// so only for a file already known to hold a fault.
std::optional<Damage> unreadable_page(sqlite3* db, std::string_view schema) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, pageno FROM dbstat WHERE schema = ?1 AND pagetype = 'corrupted' LIMIT 1", -1,
                         &stmt, nullptr) != SQLITE_OK)
    return std::nullopt;
  sqlite3_bind_text(stmt, 1, schema.data(), static_cast<int>(schema.size()), SQLITE_TRANSIENT);
  std::optional<Damage> problem;
  if (sqlite3_step(stmt) == SQLITE_ROW) problem = page_damaged(sqlite3_column_int64(stmt, 1), text_of(stmt, 0));
  sqlite3_finalize(stmt);
  return problem;
}

// The table or index whose walk passes page `page`; "" when none does (a page
// of the free list, or one no tree points to).
std::string tree_of_page(sqlite3* db, std::string_view schema, std::int64_t page) {
  if (page == 1) return kSchemaTree;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM dbstat WHERE schema = ?1 AND pageno = ?2 LIMIT 1", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return {};
  sqlite3_bind_text(stmt, 1, schema.data(), static_cast<int>(schema.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 2, page);
  std::string tree = sqlite3_step(stmt) == SQLITE_ROW ? text_of(stmt, 0) : std::string();
  sqlite3_finalize(stmt);
  return tree;
}

// The first page number SQLite's finding names ("Page 33: …", "Tree 5 page 33
// cell 2: …", "2nd reference to page 20"), 0 when it names none.
std::int64_t page_named_in(std::string_view finding) {
  for (std::size_t at = 0; at + 5 < finding.size(); ++at) {
    if ((finding[at] != 'p' && finding[at] != 'P') || finding.substr(at + 1, 4) != "age ") continue;
    std::int64_t page = 0;
    std::size_t digit = at + 5;
    for (; digit < finding.size() && finding[digit] >= '0' && finding[digit] <= '9' && page < (std::int64_t{1} << 40); ++digit)
      page = page * 10 + (finding[digit] - '0');
    if (digit > at + 5) return page;
  }
  return 0;
}

// SQLite's finding on one line, without its "*** in database main ***" head.
std::string one_line(std::string finding) {
  if (finding.rfind("*** in database ", 0) == 0)
    if (const auto end = finding.find('\n'); end != std::string::npos) finding.erase(0, end + 1);
  for (std::size_t at = finding.find('\n'); at != std::string::npos; at = finding.find('\n', at))
    finding.replace(at, 1, "; ");
  return finding;
}

std::optional<Damage> quick_check_problem(sqlite3* db, std::string_view schema) {
  std::optional<std::string> finding;
  const int rc = each_row(db, "PRAGMA " + quoted_schema(schema) + ".quick_check(1)", [&](sqlite3_stmt* s) {
    if (std::string text = text_of(s, 0); text != "ok") finding = std::move(text);
    return false;
  });
  if (!finding) {
    if (!is_damage_code(rc)) return std::nullopt;
    finding = sqlite3_errstr(rc);
  }
  if (const std::int64_t page = page_named_in(*finding); page > 0)
    if (std::string tree = tree_of_page(db, schema, page); !tree.empty()) return page_damaged(page, std::move(tree));
  return Damage{DamageKind::IntegrityFailed, {one_line(std::move(*finding))}};
}

}  // namespace

FileLook look_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
          nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::optional<Damage> recorded_damage(const std::filesystem::path& file) {
  if (!g_any.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(g_mutex);
  if (auto it = g_damaged.find(key_of(file)); it != g_damaged.end()) return it->second.damage;
  return std::nullopt;
}

std::optional<Damage> recorded_damage_of_same_file(const std::filesystem::path& file) {
  if (!g_any.load(std::memory_order_acquire)) return std::nullopt;
  const std::string key = key_of(file);
  const FileLook now = look_of(key);
  std::lock_guard lock(g_mutex);
  auto it = g_damaged.find(key);
  if (it == g_damaged.end()) return std::nullopt;
  if (it->second.identity == now) return it->second.damage;
  g_damaged.erase(it);
  g_any.store(!g_damaged.empty(), std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  return std::nullopt;
}

void record_damaged_file(const std::filesystem::path& file, Damage damage) {
  const std::string key = key_of(file);
  const FileLook identity = look_of(key);
  std::lock_guard lock(g_mutex);
  if (!g_damaged.emplace(key, Kept{std::move(damage), identity}).second) return;
  g_any.store(true, std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

bool some_file_damaged() { return g_any.load(std::memory_order_acquire); }

unsigned damaged_files_generation() { return g_generation.load(std::memory_order_acquire); }

std::optional<Damage> damaged_root_page(Connection& conn, std::string_view schema) {
  return root_problem(conn.raw(), schema);
}

namespace detail {

std::string schema_file(sqlite3* db, const char* schema) {
  const char* file = sqlite3_db_filename(db, schema);
  return file ? file : "";
}

std::optional<Damage> damage_in(sqlite3* db, std::string_view schema) {
  for (auto check : {&root_problem, &unreadable_page, &quick_check_problem})
    if (auto problem = check(db, schema)) return problem;
  return std::nullopt;
}

std::optional<FoundDamage> locate_damage(sqlite3* db) {
  // The checks run statements of their own, whose failures come back here.
  thread_local bool locating = false;
  if (locating || !db) return std::nullopt;
  locating = true;
  std::vector<std::pair<std::string, std::string>> schemas;  // name, file
  each_row(db, "PRAGMA database_list", [&](sqlite3_stmt* s) {
    std::string name = text_of(s, 1), file = text_of(s, 2);
    if (name != "temp" && !file.empty()) schemas.emplace_back(std::move(name), std::move(file));
    return true;
  });
  std::optional<FoundDamage> found;
  for (const auto& [name, file] : schemas)
    if (auto known = recorded_damage(file)) {
      found = FoundDamage{name, file, *known};
      break;
    }
  // A catalogue before core.db: a library's connection reads core.db little.
  std::stable_sort(schemas.begin(), schemas.end(), [](const auto& a, const auto& b) { return a.first != "main" && b.first == "main"; });
  for (auto check : {&root_problem, &unreadable_page, &quick_check_problem}) {
    for (const auto& [name, file] : schemas) {
      if (found) break;
      if (auto problem = check(db, name)) found = FoundDamage{name, file, *problem};
    }
  }
  locating = false;
  return found;
}

}  // namespace detail

}  // namespace orvane::infra::database
