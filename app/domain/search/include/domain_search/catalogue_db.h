#pragma once
// The search service's reads of the catalogue databases: result rows by key,
// the active library set, organising-folder scopes. All block; each statement
// runs under its connection's lock through the database layer's wrappers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_search/catalogue_port.h"

namespace orvane::domain::search {

// SQLite here allows 32766 bound parameters per statement; key lists are cut
// into statements of at most this many, so no list is ever too long to read.
inline constexpr std::size_t kMaxIdsPerStatement = 5000;

// Rows of the keys in key order, each file once. A library whose database
// cannot be read is skipped with a warning (target orvane::domain::search::ui).
Result<std::vector<FileRow>, infra::database::DbError> fetch_files_by_keys(
    infra::database::Db& db, std::span<const FileKey> keys);

// The catalogue's mark over the core database and these libraries' own (see
// CataloguePort::rows_mark); a library without a database is an error.
Result<CatalogueMark, infra::database::DbError> rows_mark(
    infra::database::Db& db, std::span<const std::uint32_t> library_ids);

// The active library set's members, ascending; nothing when none is active.
// Error text: "library set not found", or the database error's display text.
Result<std::optional<std::vector<std::uint32_t>>, std::string> library_set_member_ids(
    infra::database::Db& db);

// Library ids whose organising folder is `folder_uuid` or below it, once each;
// a cycle of folders ends the walk. Unknown uuid: empty.
Result<std::vector<std::uint32_t>, infra::database::DbError> organizing_folder_subtree(
    infra::database::Db& db, std::string_view folder_uuid);

// The libraries under an organising folder by id; nothing when it does not exist.
Result<std::optional<std::vector<std::uint32_t>>, infra::database::DbError>
organizing_folder_scope_ids(infra::database::Db& db, std::uint32_t folder_id);

// CataloguePort over the real databases.
class DbCatalogue final : public CataloguePort {
 public:
  explicit DbCatalogue(infra::database::Db& db) : db_(db) {}
  Result<std::vector<FileRow>, std::string> fetch_files_by_keys(
      std::span<const FileKey> keys) override;
  Result<CatalogueMark, std::string> rows_mark(std::span<const std::uint32_t> library_ids) override;
  Result<std::optional<std::vector<std::uint32_t>>, std::string> library_set_member_ids() override;
  Result<std::optional<std::vector<std::uint32_t>>, std::string> organizing_folder_scope_ids(
      std::uint32_t folder_id) override;
  Result<std::optional<std::uint32_t>, std::string> library_id_for_uuid(const std::string& uuid) override;
  Result<std::optional<std::string>, std::string> library_uuid_for_id(std::uint32_t id) override;

 private:
  infra::database::Db& db_;
};

// "?,?,?" for n parameters.
std::string placeholders(std::size_t n);

}  // namespace orvane::domain::search
