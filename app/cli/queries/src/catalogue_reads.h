#pragma once
// Small reads of the catalogues that several query parts share.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/result_tokens.h"
#include "database/db.h"

namespace orvane::cli::queries {

// (library id, file id) rows of a two-column statement, with ?1 bound when given.
// Errors: internal with the database's text.
Result<SoundKeys, CmdError> read_core_keys(infra::database::Db& db, const std::string& sql,
                                           std::optional<std::int64_t> parameter = std::nullopt);
// The first column of a statement's rows, with ?1 bound when given.
Result<std::vector<std::int64_t>, CmdError> read_core_ids(infra::database::Db& db, const std::string& sql,
                                                          std::optional<std::int64_t> parameter = std::nullopt);

// Each row of `sql` (a cached statement: every full batch asks with the same
// text) with `ids` bound in order.
template <typename Each>
Result<void, infra::database::DbError> each_row(infra::database::Connection& c, const std::string& sql,
                                               std::span<const std::int64_t> ids, Each each) {
  namespace dbns = infra::database;
  auto st = c.prepare_cached(sql);
  if (!st) return unexpected(dbns::DbError(st.error()));
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (auto b = st->bind(static_cast<int>(i + 1), ids[i]); !b) return unexpected(dbns::DbError(b.error()));
  for (;;) {
    auto more = st->step();
    if (!more) return unexpected(dbns::DbError(more.error()));
    if (!*more) return {};
    if (auto done = each(*st); !done) return done;
  }
}

// "?,?,...": `n` placeholders of an IN list.
inline std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

}  // namespace orvane::cli::queries
