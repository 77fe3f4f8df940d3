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

// The file as it was when it was kept: a copy put back is another.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct Kept {
  std::string detail;
  Identity identity;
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

std::optional<std::string> root_problem(sqlite3* db, std::string_view schema) {
  std::vector<std::pair<std::string, std::int64_t>> trees;
  const int listed = each_row(db, "SELECT name, rootpage FROM " + quoted_schema(schema) +
                                      ".sqlite_master WHERE rootpage > 0 ORDER BY rootpage",
                              [&](sqlite3_stmt* s) {
                                trees.emplace_back(text_of(s, 0), sqlite3_column_int64(s, 1));
                                return true;
                              });
  if (is_damage_code(listed)) return std::string("its list of tables (page 1) cannot be read");
  if (listed != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT pagetype FROM dbstat WHERE schema = ?1 AND name = ?2 LIMIT 1", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return std::nullopt;
  std::optional<std::string> problem;
  for (const auto& [name, root] : trees) {
    sqlite3_bind_text(stmt, 1, schema.data(), static_cast<int>(schema.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    const bool corrupted = rc == SQLITE_ROW ? text_of(stmt, 0) == "corrupted" : is_damage_code(rc);
    sqlite3_reset(stmt);
    if (corrupted) {
      problem = fmt::format("page {}, the first page of {}, cannot be read", root, name);
      break;
    }
  }
  sqlite3_finalize(stmt);
  return problem;
}

std::optional<std::string> quick_check_problem(sqlite3* db, std::string_view schema) {
  std::optional<std::string> problem;
  const int rc = each_row(db, "PRAGMA " + quoted_schema(schema) + ".quick_check(1)", [&](sqlite3_stmt* s) {
    if (std::string text = text_of(s, 0); text != "ok") problem = "SQLite's check found: " + text;
    return false;
  });
  if (!problem && is_damage_code(rc)) problem = std::string("SQLite's check could not read it");
  return problem;
}

}  // namespace

std::optional<std::string> recorded_damage(const std::filesystem::path& file) {
  if (!g_any.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(g_mutex);
  if (auto it = g_damaged.find(key_of(file)); it != g_damaged.end()) return it->second.detail;
  return std::nullopt;
}

std::optional<std::string> recorded_damage_of_same_file(const std::filesystem::path& file) {
  if (!g_any.load(std::memory_order_acquire)) return std::nullopt;
  const std::string key = key_of(file);
  const Identity now = identity_of(key);
  std::lock_guard lock(g_mutex);
  auto it = g_damaged.find(key);
  if (it == g_damaged.end()) return std::nullopt;
  if (it->second.identity == now) return it->second.detail;
  g_damaged.erase(it);
  g_any.store(!g_damaged.empty(), std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  return std::nullopt;
}

void record_damaged_file(const std::filesystem::path& file, std::string detail) {
  const std::string key = key_of(file);
  const Identity identity = identity_of(key);
  std::lock_guard lock(g_mutex);
  if (!g_damaged.emplace(key, Kept{std::move(detail), identity}).second) return;
  g_any.store(true, std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

bool some_file_damaged() { return g_any.load(std::memory_order_acquire); }

unsigned damaged_files_generation() { return g_generation.load(std::memory_order_acquire); }

std::optional<std::string> damaged_root_page(Connection& conn, std::string_view schema) {
  return root_problem(conn.raw(), schema);
}

namespace detail {

std::string schema_file(sqlite3* db, const char* schema) {
  const char* file = sqlite3_db_filename(db, schema);
  return file ? file : "";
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
  for (auto check : {&root_problem, &quick_check_problem}) {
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
