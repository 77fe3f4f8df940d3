#pragma once
// Every collection and smart collection of the core database (pins and
// system lists left out) with its member count, locked flag and saved rule:
// one uncached read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"

namespace orvane::cli::tree {

struct ListRow {
  std::uint32_t id = 0;
  std::string uuid;
  std::string kind;  // "collection" or "smart"
  std::string name;
  std::optional<std::uint32_t> parent_folder_id;
  std::optional<std::string> color;
  std::int64_t sort_order = 0;
  std::uint32_t item_count = 0;
  bool locked = false;
  std::optional<std::string> query;
};

enum class MemberCounts { Read, Skip };  // Skip: item_count stays 0

// By sort order, then name (byte order), over all folders; the first failing
// read is the error and no partial list is returned.
Result<std::vector<ListRow>, infra::database::DbError> load_all_lists(infra::database::Db& db,
                                                                      MemberCounts counts = MemberCounts::Read);
const ListRow* find_list_by_id(const std::vector<ListRow>& rows, std::uint32_t id);

}  // namespace orvane::cli::tree
