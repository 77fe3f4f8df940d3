#pragma once
// The tag tree of core.db: finding or creating a tag path, reading the tree
// for the search index's tag definitions, and every tag's full path.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

// (parent tag id or none, exact name) -> tag id; owned by the caller for one batch.
using TagCache = std::map<std::pair<std::optional<std::uint32_t>, std::string>, std::uint32_t>;

// The name rule of tag siblings, one for every road that finds or names a
// tag: two names are one when their name_key (base/unicode.h) is (letter
// case, white space at the ends and the way an accent is written aside).
// The first tag under `parent` other than `except_id`, by id, whose name is
// one with `name`; none when the name is free there.
[[nodiscard]] Result<std::optional<std::int64_t>, DbError> tag_sibling_named(Connection& conn,
                                                                            std::optional<std::int64_t> parent,
                                                                            std::int64_t except_id,
                                                                            std::string_view name);
// The child of `parent` that `name` finds: the tag of exactly that name, else
// the one the name rule holds for the same name; none when there is none.
[[nodiscard]] Result<std::optional<std::int64_t>, DbError> find_tag_child(Connection& conn,
                                                                         std::optional<std::int64_t> parent,
                                                                         std::string_view name);

// Finds each tag of `path` (root first) by find_tag_child, creating missing
// ones (no colour, created now, next sort order among its siblings, random
// 32-hex uuid), and returns the last one's id. Opens no
// transaction: callers run it inside theirs. `created` rises per new tag
// (saturating). Errors: Sqlite; Other "tag id が u32 に収まりません: ..." when a
// new row id does not fit 32 bits. `path` must not be empty.
[[nodiscard]] Result<std::uint32_t, DbError> ensure_tag_path(Connection& conn,
                                                             const std::vector<std::string>& path,
                                                             TagCache& cache,
                                                             std::uint32_t& created);

// "UCS", Category[, SubCategory] from a UCS value ("AMBIENCE - FOREST"), split
// at the first " - " and trimmed; empty when the category part is empty, a
// placeholder or holds "/" (a subcategory like that is left off). Texts keep
// their case.
std::vector<std::string> ucs_value_tag_path(std::string_view value);

// The metadata rows that carry a usable UCS value (WHERE clause over
// lib.file_metadata).
inline constexpr std::string_view kUsableUcsRows =
    "key = 'ucs' AND TRIM(value) <> '' AND value NOT LIKE '#N/A%' AND value NOT LIKE 'N/A%'";

// True for "N/A" or "#N/A" after trimming, in any ASCII case.
bool is_na_placeholder(std::string_view text);

// The search index's record of one tag (filled here with empty children,
// mode "inherit" and flag false).
struct TagDefinition {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::uint32_t> parent_id;
  std::string path;  // names from the outermost ancestor down, joined by "/"
  std::optional<std::string> color;
  std::string mode;
  std::vector<std::uint32_t> children;
  std::int32_t sort_order = 0;
  bool flag = false;
};

// Where the tag tree loader hands its definitions (the search index's tag index).
class TagDefinitionSink {
 public:
  virtual ~TagDefinitionSink() = default;
  virtual void insert_tag(TagDefinition definition) = 0;
};

// Reads every tag and hands it to `sink`, parents before children (by depth,
// then sort order, then id), with its full path. On failure nothing was
// handed over. Holds the core lock for the whole call. Errors: Sqlite.
[[nodiscard]] Result<void, DbError> load_tag_tree(Db& db, TagDefinitionSink& sink);

// One row of a tree table, as the tag tree loader and the organizing-folder
// reader map it.
struct TagTreeRow {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::uint32_t> parent_id;
  std::optional<std::string> color;
  std::int32_t sort_order = 0;
};

// Every tag's full path by id (at most 64 ancestors). Errors: CmdError
// "internal" with the DbError's text.
[[nodiscard]] Result<std::unordered_map<std::uint32_t, std::string>, CmdError> load_tag_names(
    Db& db);

}  // namespace orvane::infra::database
