// Shared reads of the core catalogue.
#include "catalogue_reads.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;

// Runs the statement and hands each row to `row`.
template <typename Row>
Result<void, CmdError> each_core_row(dbns::Db& db, const std::string& sql, std::optional<std::int64_t> parameter, Row row) {
  // Failures of prepare, bind, step and the row callback all leave this lambda as one DbError, so
  // the caller has a single place that turns them into an internal error with the database's text.
  auto done = dbns::db::with_core(db, [&](dbns::Connection& c) -> Result<void, dbns::DbError> {
    auto st = c.prepare(sql);
    if (!st) return unexpected(dbns::DbError(st.error()));
    if (parameter)
      if (auto b = st->bind(1, *parameter); !b) return unexpected(dbns::DbError(b.error()));
    for (;;) {
      auto more = st->step();
      if (!more) return unexpected(dbns::DbError(more.error()));
      if (!*more) return {};
      // A row that cannot be read ends the loop at once. The rows gathered before it are then
      // dropped by the readers below, which return the error instead of a partial list.
      if (auto read = row(*st); !read) return unexpected(dbns::DbError(read.error()));
    }
  });
  if (!done) return unexpected(CmdError::make("internal", "internal error: " + done.error().display()));
  return {};
}

}  // namespace

// Keys keep the statement's row order and its duplicates; a caller that needs them sorted or
// unique must ask for that in the SQL.
Result<SoundKeys, CmdError> read_core_keys(dbns::Db& db, const std::string& sql, std::optional<std::int64_t> parameter) {
  SoundKeys out;
  auto done = each_core_row(db, sql, parameter, [&](dbns::Statement& st) -> dbns::SqlResult<void> {
    auto lib = st.get_i64(0);
    ORVANE_TRY(lib);
    auto file = st.get_i64(1);
    ORVANE_TRY(file);
    // Column 0 must be the library id and column 1 the file id. The library id is narrowed to 32
    // bits to fit the key.
    out.push_back({static_cast<std::int32_t>(*lib), *file});
    return {};
  });
  ORVANE_TRY(done);
  return out;
}

Result<std::vector<std::int64_t>, CmdError> read_core_ids(dbns::Db& db, const std::string& sql,
                                                          std::optional<std::int64_t> parameter) {
  std::vector<std::int64_t> out;
  auto done = each_core_row(db, sql, parameter, [&](dbns::Statement& st) -> dbns::SqlResult<void> {
    auto id = st.get_i64(0);
    ORVANE_TRY(id);
    out.push_back(*id);
    return {};
  });
  ORVANE_TRY(done);
  return out;
}

}  // namespace orvane::cli::queries
