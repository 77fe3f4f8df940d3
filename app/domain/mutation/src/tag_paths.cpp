/*
 * Splits, checks and creates slash-separated tag paths, and keeps the spelling rules of the UCS
 * tree. The limits on a path need only its text, while those on a new or moved tag count levels in
 * the catalogue. UCS names are looked up without regard to case in a vocabulary that is built once
 * and shared. Creation walks down the tags that exist, hands the missing ones to a hook as
 * predictions, and inserts them in one transaction; a separate step then adds the new tags to the
 * search index.
 */
#include "domain_mutation/tag_paths.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/tags.h"
#include "domain_tags/ucs.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::tag_tree";
constexpr std::string_view kRefused = "could not create the tag; please check in the Orvane app";

// These are the code points with Unicode's White_Space property, so a full-width space (U+3000) is
// trimmed just like an ASCII one.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at `i` (advanced past it); malformed bytes count as themselves.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length: 0xE3 >> 4 is 14, so three bytes. A stray
  // continuation byte matches none of the tests and counts as one.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text is read byte by byte, which keeps s[i + k] in range
  // below.
  if (i + len > s.size()) len = 1;
  // The mask keeps the payload bits of the lead byte: for three bytes, 0x7F >> 3 is 0x0F.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// One forward pass is enough because `end` moves past each code point that is not a space, so
// inner spaces survive: " a b " gives begin 1 and end 4, hence "a b". Text of spaces alone gives
// an empty string.
std::string trim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    if (!is_space(next_code_point(s, i))) {
      if (!seen) begin = at;
      seen = true;
      end = i;
    }
  }
  return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

// Counts characters rather than bytes, so a three-byte kana is one; the decoder advances `i`, not
// the loop header.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

struct UcsVocabulary {
  struct Category {
    std::string text;
    std::map<std::string, std::string> subcategories;  // lower-cased -> as written
  };
  std::map<std::string, Category> categories;  // lower-cased -> entry
};

// The static is built on the first call, safely across threads, and never changes afterwards, so
// callers may hold iterators and references into it.
const UcsVocabulary& vocabulary() {
  static const UcsVocabulary built = [] {
    UcsVocabulary v;
    for (const auto& e : tags::ucs_catalog()) {
      // The first spelling of a category is kept, whereas a repeated subcategory takes the last
      // one.
      auto [it, fresh] = v.categories.try_emplace(to_lower(e.category), UcsVocabulary::Category{e.category, {}});
      it->second.subcategories[to_lower(e.subcategory)] = e.subcategory;
    }
    return v;
  }();
  return built;
}

// Setting bit 0x20 folds ASCII case, so "Ucs" and "ucs" match too; the length test comes first and
// guards the indexing.
bool is_ucs_root(std::string_view name) {
  return name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'c' && (name[2] | 0x20) == 's';
}

// The caller gets one general message; the reason and the depth go only to the log.
MutError ucs_refusal(std::string_view reason, std::size_t depth) {
  logging::record(logging::Level::Warn, kLog, "変更系: UCS の語彙に無いタグのパス",
                  {{"reason", std::string(reason)}, {"depth", std::to_string(depth)}});
  return MutError{MutErrorKind::Invalid, kRefused, std::nullopt};
}

std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters of text and the closing zero.
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

struct Found {
  std::int64_t id = 0;
  std::optional<std::string> uuid;
};

// The child of that name, by the one rule of tag siblings.
Result<std::optional<Found>, DbError> find_child(Connection& c, std::optional<std::int64_t> parent,
                                                 const std::string& name) {
  ORVANE_TRY_ASSIGN(auto id, infra::database::find_tag_child(c, parent, name));
  // A missing child is an ordinary answer, kept apart from a failed read.
  if (!id) return std::optional<Found>();
  ORVANE_TRY_ASSIGN(auto uuid, c.prepare("SELECT uuid FROM tags WHERE id = ?1"));
  ORVANE_TRY(uuid.bind(1, *id));
  ORVANE_TRY(uuid.step());
  Found f{*id, {}};
  ORVANE_TRY_ASSIGN(f.uuid, uuid.get_opt_text(0));
  return std::optional<Found>(f);
}

}  // namespace

std::string trim_white_space(std::string_view text) { return trim(text); }

// Empty segments are kept so that callers can refuse them: "A//B" gives "A", "" and "B". An empty
// path gives one empty segment, so the result always has at least one element.
std::vector<std::string> split_tag_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    out.push_back(trim(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

namespace {

constexpr std::size_t kMaxTagLevels = 8;

// The tag model's limits on a tag that stands `levels` deep: the depth first,
// then each of `names` (root-most first) by its length.
Result<void, MutError> check_tag_limits(std::size_t levels, const std::vector<std::string>& names) {
  if (levels > kMaxTagLevels) return unexpected(MutError{MutErrorKind::Invalid, "path is too deep (max 8 levels)", {}});
  for (const auto& s : names) {
    // The limit is in code points, so 256 kana pass although they take 768 bytes.
    if (code_points(s) > 256) {
      return unexpected(MutError{MutErrorKind::Invalid, "a tag name is too long (max 256 characters)", {}});
    }
  }
  return {};
}

}  // namespace

Result<void, MutError> validate_tag_path_limits(std::string_view path) {
  const auto segments = split_tag_path(path);
  for (const auto& s : segments) {
    // A path with an empty segment passes here without an error, because create_tag_path refuses
    // it with its own message.
    if (s.empty()) return {};
  }
  return check_tag_limits(segments.size(), segments);
}

namespace {

// How many tags stand from `parent` up to the top level (none when `parent`
// is none), and whether `passing` is among them.
struct LevelsUp {
  std::size_t levels = 0;
  bool passes = false;
};
Result<LevelsUp, DbError> levels_up(Connection& c, std::optional<std::int64_t> parent,
                                    std::optional<std::int64_t> passing = std::nullopt) {
  ORVANE_TRY_ASSIGN(auto up, c.prepare_cached("SELECT parent_id FROM tags WHERE id = ?1"));
  LevelsUp out;
  // Past the limit the count can stop; a damaged tree's loop is counted once.
  std::set<std::int64_t> seen;
  // The `<=` lets the count reach 9, one past the limit, which is enough for the caller's check to
  // fail without walking any further.
  for (std::optional<std::int64_t> at = parent; at && out.levels <= kMaxTagLevels && seen.insert(*at).second;) {
    // `at` holds a value here, so an absent `passing` never matches.
    if (at == passing) out.passes = true;
    up.reset();
    ORVANE_TRY(up.bind(1, *at));
    ORVANE_TRY_ASSIGN(bool row, up.step());
    // An id without a row ends the walk and is not counted as a level.
    if (!row) break;
    ++out.levels;
    ORVANE_TRY_ASSIGN(at, up.get_opt_i64(0));
  }
  return out;
}

}  // namespace

Result<void, MutError> validate_new_tag_limits(Db& database, std::optional<std::int64_t> parent,
                                               std::string_view name) {
  auto above = db::with_core(database, [&](Connection& c) { return levels_up(c, parent); });
  if (!above) return unexpected(mut_internal_error("failed to read the tag tree", above.error()));
  // The new tag adds one level: under A/B it stands at 3. The name is trimmed first, so
  // surrounding spaces do not count towards its length.
  return check_tag_limits(above->levels + 1, {trim(name)});
}

Result<void, MutError> validate_tag_move_limits(Db& database, std::int64_t tag_id,
                                                std::optional<std::int64_t> new_parent) {
  struct Counted {
    LevelsUp above;
    std::int64_t height = 1;  // the tag and its deepest line of descendants
  };
  auto counted = db::with_core(database, [&](Connection& c) -> Result<Counted, DbError> {
    Counted out;
    ORVANE_TRY_ASSIGN(out.above, levels_up(c, new_parent, tag_id));
    // The tag itself is depth 1. The bound on depth lets the result reach 9, enough to exceed the
    // limit, and also ends the recursion if the parent links form a loop.
    ORVANE_TRY_ASSIGN(auto down, c.prepare_cached(
        "WITH RECURSIVE below(id, depth) AS (SELECT ?1, 1 UNION ALL SELECT t.id, below.depth + 1 FROM tags t "
        "JOIN below ON t.parent_id = below.id WHERE below.depth <= ?2) SELECT MAX(depth) FROM below"));
    ORVANE_TRY(down.bind(1, tag_id));
    ORVANE_TRY(down.bind(2, static_cast<std::int64_t>(kMaxTagLevels)));
    ORVANE_TRY_ASSIGN(bool row, down.step());
    if (row) {
      ORVANE_TRY_ASSIGN(out.height, down.get_i64(0));
    }
    return out;
  });
  if (!counted) return unexpected(mut_internal_error("failed to read the tag tree", counted.error()));
  // A move below the tag itself is not a question of depth, so it passes here and is left for the
  // move to refuse as a cycle.
  if (counted->above.passes) return {};
  // A branch three levels high placed under a tag at level 2 reaches level 5. No names are passed
  // because a move changes none.
  return check_tag_limits(counted->above.levels + static_cast<std::size_t>(std::max<std::int64_t>(counted->height, 1)), {});
}

// The first segment alone decides, so "ucs/anything" counts as a UCS path and must then satisfy
// the vocabulary.
bool is_ucs_path(const std::vector<std::string>& segments) { return !segments.empty() && is_ucs_root(segments[0]); }

Result<std::vector<std::string>, MutError> ucs_path_names(const std::vector<std::string>& given) {
  std::vector<std::string> segments = given;
  // "AIR - BLOW" (the way UCS writes a category with its subcategory) stands
  // for the two levels AIR/BLOW.
  if (segments.size() == 2 && !vocabulary().categories.count(to_lower(segments[1]))) {
    const std::size_t dash = segments[1].find('-');
    if (dash != std::string::npos) {
      std::string category = trim(std::string_view(segments[1]).substr(0, dash));
      std::string sub = trim(std::string_view(segments[1]).substr(dash + 1));
      // With nothing on one side of the hyphen the segment stays whole, and the category lookup
      // below refuses it.
      if (!category.empty() && !sub.empty()) segments = {segments[0], category, sub};
    }
  }
  if (segments.size() > 3) return unexpected(ucs_refusal("UCS のパスは 3 段 (UCS / カテゴリ / サブカテゴリ) まで", segments.size()));
  std::vector<std::string> names{"UCS"};
  if (segments.size() >= 2) {
    auto category = vocabulary().categories.find(to_lower(segments[1]));
    if (category == vocabulary().categories.end()) {
      return unexpected(ucs_refusal("UCS の語彙に無いカテゴリ", given.size()));
    }
    // The vocabulary's spelling replaces the caller's, so differences in case do not lead to
    // separate UCS tags.
    names.push_back(category->second.text);
    if (segments.size() == 3) {
      auto sub = category->second.subcategories.find(to_lower(segments[2]));
      if (sub == category->second.subcategories.end()) {
        return unexpected(ucs_refusal("UCS の語彙に無いサブカテゴリ", given.size()));
      }
      names.push_back(sub->second);
    }
  }
  return names;
}

// The lenient counterpart of ucs_path_names: an unknown name is returned as given instead of being
// refused. path[0] is neither checked nor changed, so the caller has to know that the path is a
// UCS one.
std::vector<std::string> canonical_ucs_tag_path(std::vector<std::string> path) {
  if (path.size() < 2) return path;
  auto category = vocabulary().categories.find(to_lower(path[1]));
  if (category == vocabulary().categories.end()) return path;
  path[1] = category->second.text;
  if (path.size() >= 3) {
    auto sub = category->second.subcategories.find(to_lower(path[2]));
    if (sub != category->second.subcategories.end()) path[2] = sub->second;
  }
  return path;
}

Result<CreatedPath, MutError> create_tag_path(Db& database, const OwnTagLookup& own_tag_uuid, std::string_view path,
                                              const TagPredictionHook& hook) {
  const auto segments = split_tag_path(path);
  for (const auto& s : segments) {
    if (s.empty()) {
      return unexpected(MutError{MutErrorKind::Invalid,
                                 "path must be non-empty tag names separated by \"/\" (no empty segments)", {}});
    }
  }
  CreatedPath result;
  result.ucs = is_ucs_path(segments);
  std::vector<std::string> names = segments;
  // `names` can be longer than `segments`, as "UCS/AIR - BLOW" has two segments but can give three
  // names, so everything below counts by `names`.
  if (result.ucs) {
    auto canonical = ucs_path_names(segments);
    ORVANE_TRY(canonical);
    names = std::move(*canonical);
  }
  // The transaction body can only fail with a DbError, so a refusal is carried out through this
  // variable while the body returns success before its commit.
  std::optional<MutError> refusal;
  auto done = db::with_core_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(infra::database::TransactionKind::Deferred));
    std::optional<std::int64_t> parent;
    std::optional<std::string> parent_uuid;
    std::size_t next = 0;
    // `next` ends at the first name that is missing. For A/B/C with only A present it is 1, so B
    // and C are created under A.
    for (; next < names.size(); ++next) {
      ORVANE_TRY_ASSIGN(auto found, find_child(c, parent, names[next]));
      if (!found) break;
      // Ownership is not asked for in the UCS tree, so its existing tags can be passed through or
      // be the whole answer.
      if (!result.ucs) {
        const auto own = own_tag_uuid ? own_tag_uuid(static_cast<std::uint32_t>(found->id)) : std::nullopt;
        // The id alone is not enough: the uuid the lookup gives for it must equal the row's own
        // non-empty uuid. Without a lookup no tag counts as the caller's.
        const bool mine = found->uuid && !found->uuid->empty() && own && *own == *found->uuid;
        // An existing last tag is a conflict the caller may hear about only if it is theirs;
        // otherwise the general refusal does not reveal that the tag exists.
        if (next + 1 == names.size()) {
          refusal = mine ? mut_error_with_echo(MutErrorKind::Conflict, "a tag with this name already exists", names[next])
                         : MutError{MutErrorKind::Refused, kRefused, std::nullopt};
          return {};
        }
        // New tags may not be hung below a tag that is not the caller's.
        if (!mine) {
          refusal = MutError{MutErrorKind::Refused, kRefused, std::nullopt};
          return {};
        }
      }
      parent = found->id;
      parent_uuid = found->uuid;
      result.leaf_id = static_cast<std::uint32_t>(found->id);
    }
    if (next == names.size()) {
      ORVANE_TRY(tx.commit());
      return {};
    }

    std::vector<OpRecord> predicted;
    std::vector<std::string> uuids;
    for (std::size_t i = next; i < names.size(); ++i) {
      uuids.push_back(new_uuid());
      // The first new tag hangs from the last existing one, or from none at the top. Each later
      // tag takes the uuid before its own, which is at size - 2 because its own has just been
      // pushed.
      predicted.push_back(NodeCreate{"tag", uuids.back(), names[i], i == next ? parent_uuid : uuids[uuids.size() - 2],
                                     std::nullopt, std::nullopt});
    }
    // The hook has to succeed before the first insert, so the uuids are on record before the rows
    // that carry them.
    if (auto h = hook(predicted); !h) {
      refusal = h.error();
      return {};
    }
    // A first child gets sort_order 0 (-1 + 1), and one placed after 3 gets 4. `IS` also matches a
    // null parent, which `=` would not, so top-level tags are numbered as well.
    ORVANE_TRY_ASSIGN(auto insert, c.prepare("INSERT INTO tags (name, parent_id, color, created_at, sort_order, uuid) "
                                         "VALUES (?1, ?2, NULL, ?3, (SELECT COALESCE(MAX(sort_order), -1) + 1 FROM tags "
                                         "WHERE parent_id IS ?2), ?4)"));
    ORVANE_TRY_ASSIGN(auto last, c.prepare("SELECT last_insert_rowid()"));
    for (std::size_t i = next; i < names.size(); ++i) {
      insert.reset();
      ORVANE_TRY(insert.bind(1, std::string_view(names[i])));
      ORVANE_TRY(insert.bind(2, parent));
      // A clock set before 1970 is stored as 0.
      ORVANE_TRY(insert.bind(3, std::max<std::int64_t>(0, now_unix_secs())));
      ORVANE_TRY(insert.bind(4, std::string_view(uuids[i - next])));
      ORVANE_TRY(insert.execute());
      last.reset();
      ORVANE_TRY(last.step());
      ORVANE_TRY_ASSIGN(auto row_id, last.get_i64(0));
      // Tag ids are 32-bit outside the catalogue, so a row id that does not fit ends the creation
      // before the commit instead of being cut short.
      if (row_id < 0 || row_id > std::int64_t{UINT32_MAX})
        return unexpected(DbError::other("tag id overflow: out of range integral type conversion attempted"));
      const auto id = static_cast<std::uint32_t>(row_id);
      result.created.push_back({names[i], uuids[i - next],
                                parent ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*parent)) : std::nullopt,
                                id});
      // The next name becomes a child of this row.
      parent = id;
      result.leaf_id = id;
    }
    ORVANE_TRY(tx.commit());
    return {};
  });
  if (!done) {
    // Fail closed: a name that could not be checked is not created.
    logging::record(logging::Level::Warn, kLog, "変更系: タグ作成に失敗", {{"error", done.error().display()}});
    // A busy or damaged catalogue gets its own error; all other database failures share the
    // general refusal.
    if (auto busy = mut_busy_error(done.error())) return unexpected(*busy);
    if (auto damaged = mut_damage_error(done.error().display())) return unexpected(*damaged);
    return unexpected(MutError{MutErrorKind::Refused, kRefused, std::nullopt});
  }
  if (refusal) return unexpected(*refusal);
  return result;
}

Result<void, MutError> create_tag_in_index(search_index::SearchIndexState& index,
                                           const std::vector<CreatedTag>& created) {
  if (created.empty()) return {};
  auto inserted = search_index::edit_tag_tree(index, [&](search_index::TagIndex& tags) {
    std::map<std::uint32_t, std::string> paths;
    for (const CreatedTag& t : created) {
      std::string path = t.name;
      if (t.parent_id) {
        // A parent may belong to the same batch, so its path is sought there before the index.
        // This relies on `created` listing parents before children. If neither has the parent, the
        // path is the bare name.
        if (auto it = paths.find(*t.parent_id); it != paths.end()) {
          path = it->second + "/" + t.name;
        } else if (const auto* parent = tags.node(*t.parent_id)) {
          path = parent->path + "/" + t.name;
        }
      }
      paths[t.id] = path;
      search_index::TagNode node;
      node.id = t.id;
      node.name = t.name;
      node.parent_id = t.parent_id;
      node.path = std::move(path);
      tags.insert_tag(std::move(node));
    }
  });
  if (!inserted) return unexpected(mut_internal_error("tag create failed", inserted.error()));
  return {};
}

bool is_official_ucs_tag(const std::unordered_map<std::uint32_t, search_index::TagNode>& tags, std::uint32_t tag_id) {
  std::vector<std::string> chain;  // leaf first
  std::optional<std::uint32_t> at = tag_id;
  while (at) {
    auto it = tags.find(*at);
    // A fourth level cannot be official, and stopping there also ends the walk if the parent links
    // form a loop.
    if (it == tags.end() || chain.size() == 3) return false;
    chain.push_back(it->second.name);
    at = it->second.parent_id;
  }
  std::reverse(chain.begin(), chain.end());
  // The chain holds at least the tag itself, since an unknown id has already returned false.
  if (!is_ucs_root(chain[0])) return false;
  if (chain.size() == 1) return true;
  auto category = vocabulary().categories.find(to_lower(chain[1]));
  if (category == vocabulary().categories.end()) return false;
  return chain.size() == 2 || category->second.subcategories.count(to_lower(chain[2])) > 0;
}

}  // namespace orvane::domain::mutation
