// Test tool: registers a watched library in a fresh data folder, the way the
// catalogue stores one, so the program scans it at start. Lets the window test
// search a real catalogue before library registration exists in the window.
// Usage: seed_library <data folder> <library name> <root folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "database/db.h"

namespace dbs = orvane::infra::database;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: seed_library <data folder> <name> <root>\n");
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const std::string name = argv[2];
  const std::string root = argv[3];
  const std::string uuid = "5eed00000000400080000000000000a1";
  auto opened = dbs::open_databases(data / "db_v5", false);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return 1;
  }
  bool ok = false;
  dbs::db::with_core_mut(*opened, [&](dbs::Connection& c) {
    auto stmt = c.prepare(
        "INSERT INTO libraries (id, uuid, display_name, root_path, created_at, watch_enabled) "
        "VALUES (1, ?1, ?2, ?3, 0, 1)");
    if (!stmt) {
      std::fprintf(stderr, "prepare: %s\n", stmt.error().message.c_str());
      return;
    }
    bool bound = stmt->bind(1, std::string_view(uuid)) && stmt->bind(2, std::string_view(name)) &&
                 stmt->bind(3, std::string_view(root));
    auto ran = stmt->execute();
    if (!ran) std::fprintf(stderr, "insert: %s\n", ran.error().message.c_str());
    ok = bound && ran.has_value();
  });
  auto made = dbs::db::with_library_mut(*opened, uuid, [](dbs::Connection&) -> orvane::Result<void, dbs::DbError> {
    return {};
  });
  if (!made) std::fprintf(stderr, "library database: %s\n", made.error().display().c_str());
  if (!ok || !made) {
    std::fprintf(stderr, "could not register the library\n");
    return 1;
  }
  return 0;
}
