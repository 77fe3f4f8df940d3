#pragma once
// The data folder's database files found damaged inside in this run, and the
// checks that find them. SQLite's "malformed" and "not a database", met by any
// statement on any connection, are traced to the one file that holds the bad
// page and kept here; from then on no connection of the program writes to that
// file (a statement that would is refused with the same damage), until the
// file is seen whole again at its next opening. Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "database/damage.h"

struct sqlite3;

namespace orvane::infra::database {

class Connection;

// A file as stat(2) sees it: another file in its place, or its size or times
// moved, look otherwise. All zero for a file that cannot be seen.
struct FileLook {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modified_ns = 0, changed_ns = 0;
  bool operator==(const FileLook&) const = default;
};
FileLook look_of(const std::filesystem::path& file);

// What is wrong with the file (page 7 of file_tags cannot be read), when it
// is kept as damaged.
std::optional<Damage> recorded_damage(const std::filesystem::path& file);
void record_damaged_file(const std::filesystem::path& file, Damage damage);
// The same, unless the file was replaced since it was kept (another file in
// its place, or its size or time of change differ): then it is forgotten.
std::optional<Damage> recorded_damage_of_same_file(const std::filesystem::path& file);
// Whether any file is kept as damaged now (cheap: for the hot paths).
bool some_file_damaged();
// Bumped by each change of the record, so a connection knows to let its
// statements prepared under the old record be prepared again.
unsigned damaged_files_generation();

// The first b-tree (table or index) of the database `schema` ("main", "lib")
// whose first page cannot be read (page 1, SQLite's list of them, is
// sqlite_schema's): one page read per table and index, so cheap enough for
// every opening. Nothing when all are whole.
std::optional<Damage> damaged_root_page(Connection& conn, std::string_view schema);

namespace detail {
// The file of `schema` on the connection, "" for a temporary or in-memory one.
std::string schema_file(sqlite3* db, const char* schema);
// What SQLite finds wrong in the database `schema`, slowest check last: a
// b-tree's first page, then any page its walk through every table and index
// cannot read, then its own quick check. A page is named with the table or
// index that holds it; a fault of no page any of them holds, in SQLite's
// words on one line. Nothing when all are whole.
std::optional<Damage> damage_in(sqlite3* db, std::string_view schema);
// The connection's schema the latest damage was met in and what is wrong
// there: a file already kept as damaged, else the first b-tree whose first
// page cannot be read, else SQLite's own quick check of each file. Keeps
// nothing itself: only the data folder's own files are kept.
struct FoundDamage {
  std::string schema;
  std::string file;
  Damage damage;
};
std::optional<FoundDamage> locate_damage(sqlite3* db);
}  // namespace detail

}  // namespace orvane::infra::database
