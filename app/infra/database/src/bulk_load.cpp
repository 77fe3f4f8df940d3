// The deferrable indexes of a library's catalogue, dropped for a first scan's
// bulk load and built again after it.
#include "database/bulk_load.h"

#include <array>
#include <string>

namespace orvane::infra::database {
namespace {

struct DeferredIndex {
  std::string_view name;
  std::string_view definition;  // after the name, exactly as the schema has it
};

// The schema's text after "CREATE INDEX <name>": sqlite_master keeps the
// statement from the name on, so the rebuilt index reads the same there.
constexpr std::array<DeferredIndex, 3> kDeferred = {{
    {"idx_files_file_name", " ON files(file_name COLLATE NOCASE)"},
    {"idx_file_metadata_file_id", " ON file_metadata(file_id)"},
    {"idx_file_metadata_key", " ON file_metadata(key)"},
}};

Result<void, DbError> in_transaction(Connection& conn, const std::string& sql) {
  auto tx = conn.begin(TransactionKind::Immediate);
  if (!tx) return unexpected(DbError(tx.error()));
  if (auto done = conn.execute_batch(sql); !done) return unexpected(DbError(done.error()));
  if (auto done = tx->commit(); !done) return unexpected(DbError(done.error()));
  return {};
}

}  // namespace

Result<void, DbError> drop_deferred_indexes(Connection& conn, std::string_view schema) {
  std::string sql;
  for (const auto& index : kDeferred) {
    sql += "DROP INDEX IF EXISTS " + std::string(schema) + "." + std::string(index.name) + ";";
  }
  return in_transaction(conn, sql);
}

Result<void, DbError> restore_deferred_indexes(Connection& conn, std::string_view schema) {
  auto st = conn.prepare("SELECT count(*) FROM " + std::string(schema) +
                         ".sqlite_master WHERE type = 'index' AND name IN "
                         "('idx_files_file_name', 'idx_file_metadata_file_id', 'idx_file_metadata_key')");
  if (!st) return unexpected(DbError(st.error()));
  auto step = st->step();
  if (!step) return unexpected(DbError(step.error()));
  auto present = st->get_i64(0);
  if (!present) return unexpected(DbError(present.error()));
  if (*present == static_cast<std::int64_t>(kDeferred.size())) return {};
  std::string sql;
  for (const auto& index : kDeferred) {
    sql += "CREATE INDEX IF NOT EXISTS " + std::string(schema) + "." + std::string(index.name) +
           std::string(index.definition) + ";";
  }
  return in_transaction(conn, sql);
}

}  // namespace orvane::infra::database
