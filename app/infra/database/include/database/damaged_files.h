#pragma once
// The data folder's database files found damaged inside in this run, and the
// checks that find them. SQLite's "malformed" and "not a database", met by any
// statement on any connection, are traced to the one file that holds the bad
// page and kept here; from then on no connection of the program writes to that
// file (a statement that would is refused with the same damage), until the
// file is seen whole again at its next opening. Any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace orvane::infra::database {

class Connection;

// What is wrong with the file, in English ("page 7, the first page of
// file_tags, cannot be read"), when it is kept as damaged.
std::optional<std::string> recorded_damage(const std::filesystem::path& file);
void record_damaged_file(const std::filesystem::path& file, std::string detail);
// The same, unless the file was replaced since it was kept (another file in
// its place, or its size or time of change differ): then it is forgotten.
std::optional<std::string> recorded_damage_of_same_file(const std::filesystem::path& file);
// Whether any file is kept as damaged now (cheap: for the hot paths).
bool some_file_damaged();
// Bumped by each change of the record, so a connection knows to let its
// statements prepared under the old record be prepared again.
unsigned damaged_files_generation();

// The first b-tree (table or index) of the database `schema` ("main", "lib")
// whose first page cannot be read, worded as above: one page read per table
// and index, so cheap enough for every opening. Nothing when all are whole.
std::optional<std::string> damaged_root_page(Connection& conn, std::string_view schema);

namespace detail {
// The file of `schema` on the connection, "" for a temporary or in-memory one.
std::string schema_file(sqlite3* db, const char* schema);
// The connection's schema the latest damage was met in and what is wrong
// there: a file already kept as damaged, else the first b-tree whose first
// page cannot be read, else SQLite's own quick check of each file. Keeps
// nothing itself: only the data folder's own files are kept.
struct FoundDamage {
  std::string schema;
  std::string file;
  std::string detail;
};
std::optional<FoundDamage> locate_damage(sqlite3* db);
}  // namespace detail

}  // namespace orvane::infra::database
