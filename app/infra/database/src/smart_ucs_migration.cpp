// Smart-collection UCS conditions to tag conditions, once, inside core step 15.
#include "database/smart_ucs_migration.h"

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "base/logging.h"
#include "base/unicode.h"
#include "db_state.h"
#include "tag_write.h"
#include "text.h"
#include "base/result.h"

namespace orvane::infra::database {

namespace {

using json = nlohmann::json;
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kPrefix = "スマコレの UCS 条件の移行:";

using MigrationTagCache = std::map<std::pair<std::optional<std::uint32_t>, std::string>, std::uint32_t>;

// Stops at 4294967295 instead of wrapping to 0, so a count that was ever raised still reads as
// nonzero when the final log tests it.
void add_saturating(std::uint32_t& count) {
  if (count < kU32Max) ++count;
}

void log_skip(std::int64_t list_id, std::string_view kind, std::string_view message) {
  logging::record(logging::Level::Warn, kLog, std::string(kPrefix) + std::string(message),
                  {{"list_id", std::to_string(list_id)}, {"kind", std::string(kind)}});
}

// The catalogue path of one UCS value, or nothing when the value lies outside it.
std::optional<std::vector<std::string>> catalogue_path(const UcsCatalog& catalog,
                                                       const std::string& value) {
  const auto& entries = catalog.entries();
  // The split is at the first separator, so "A - B - C" gives the category "A" and the subcategory
  // "B - C". A value with a separator is judged as a pair only: if the pair is unknown, it is not
  // tried as a category or a cat_id.
  if (auto sep = value.find(" - "); sep != std::string::npos) {
    auto category_part = trim(std::string_view(value).substr(0, sep));
    auto sub_part = trim(std::string_view(value).substr(sep + 3));
    const UcsEntry* category = nullptr;
    const UcsEntry* both = nullptr;
    for (const auto& e : entries) {
      // The spelling comes from the first entry of the category, not from the query, so "a - b"
      // and "A - B" yield the same path.
      if (!category && equals_ignore_ascii_case(e.category, category_part)) category = &e;
      if (!both && equals_ignore_ascii_case(e.category, category_part) &&
          equals_ignore_ascii_case(e.subcategory, sub_part)) {
        both = &e;
      }
    }
    // A known category with an unknown subcategory is refused as a whole rather than shortened to
    // the category.
    if (!category || !both) return std::nullopt;
    return std::vector<std::string>{"UCS", category->category, both->subcategory};
  }
  // Categories are tried before cat_ids, so a text that is both becomes the two-level category
  // path. If no entry matches in the ASCII comparison below, control falls through to the cat_id
  // lookup.
  if (catalog.is_category(value)) {
    for (const auto& e : entries) {
      if (equals_ignore_ascii_case(e.category, value)) {
        return std::vector<std::string>{"UCS", e.category};
      }
    }
  }
  if (auto entry = catalog.entry_by_catid(value)) {
    return std::vector<std::string>{"UCS", entry->first, entry->second};
  }
  // An empty catalogue sends every value here, and then no UCS condition is converted.
  return std::nullopt;
}

// Finds a tag by name in any ASCII case under `parent` (lowest id first) or creates it.
Result<std::uint32_t, DbError> find_or_create(Connection& conn, MigrationTagCache& cache,
                                              std::optional<std::uint32_t> parent,
                                              const std::string& name) {
  // NOCASE in the query below folds ASCII letters only, and the key is folded the same way, so the
  // cache and the table agree on which names are equal.
  auto key = std::pair{parent, ascii_lower(name)};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // IS matches NULL with NULL, which "=" does not. With "=" a root tag would never be found and
  // "UCS" would be inserted again beside an existing one.
  ORVANE_TRY_ASSIGN(auto find, conn.prepare(
      "SELECT id FROM tags WHERE parent_id IS ?1 AND name = ?2 COLLATE NOCASE ORDER BY id LIMIT 1"));
  ORVANE_TRY(find.bind(1, parent));
  ORVANE_TRY(find.bind(2, std::string_view(name)));
  ORVANE_TRY_ASSIGN(bool found, find.step());
  std::uint32_t id = 0;
  if (found) {
    ORVANE_TRY_ASSIGN(id, find.get_u32(0));
  } else {
    ORVANE_TRY_ASSIGN(id, insert_tag_row(conn, name, parent));
  }
  // Found and newly inserted ids are both remembered, so a later value with the same parent and
  // name needs no query.
  cache.emplace(std::move(key), id);
  return id;
}

// Whether every id lies under a root tag named "UCS" (at most 4 reads upward).
bool all_under_ucs(Connection& conn, const std::vector<std::uint32_t>& ids) {
  // An empty list passes. Any failed read returns false instead of an error, so the caller falls
  // back to asking for a review and the migration goes on.
  for (auto id : ids) {
    std::optional<std::uint32_t> current = id;
    bool qualifies = false;
    // A tag at UCS/A/B needs three reads: B, A, then UCS. The fourth allows one level more; a
    // deeper tag or a parent cycle uses up the reads and does not qualify.
    for (int reads = 0; reads < 4 && current; ++reads) {
      auto stmt = conn.prepare("SELECT name, parent_id FROM tags WHERE id = ?1");
      if (!stmt || !stmt->bind(1, static_cast<std::int64_t>(*current))) return false;
      auto row = stmt->step();
      // An id without a row in tags counts as lying outside UCS.
      if (!row || !*row) return false;
      auto name = stmt->get_text(0);
      auto parent = stmt->get_opt_i64(1);
      if (!name || !parent) return false;
      if (!*parent) {
        qualifies = equals_ignore_ascii_case(*name, "ucs");
        break;
      }
      current = static_cast<std::uint32_t>(**parent);
    }
    if (!qualifies) return false;
  }
  return true;
}

bool is_text(const json& v, std::string_view text) {
  return v.is_string() && v.get_ref<const std::string&>() == text;
}

// The saved query of every smart collection that has one.
Result<std::vector<std::pair<std::int64_t, std::string>>, DbError> read_smart_queries(Connection& conn) {
  // The rows are copied out in full before the caller starts rewriting lists, so no UPDATE runs
  // beneath a half-read SELECT on the same table.
  std::vector<std::pair<std::int64_t, std::string>> rows;
  ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
      "SELECT id, query FROM lists WHERE kind = 'smart' AND query IS NOT NULL"));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto query, stmt.get_text(1));
    rows.emplace_back(id, std::move(query));
  }
  return rows;
}

// The query, when it is an object with a list of conditions; a query that
// cannot be read so is logged and counted for review (no conditions at all:
// nothing to do, silently).
std::optional<json> query_with_conditions(std::int64_t list_id, const std::string& query_text,
                                          SmartUcsMigrationReport& report) {
  // With exceptions turned off, bad JSON comes back as a discarded value, so one broken row is
  // skipped and does not end the whole run.
  json doc = json::parse(query_text, nullptr, false);
  if (doc.is_discarded()) {
    log_skip(list_id, "invalid_json", "スマコレの query JSON を読めないため変換をスキップします");
    add_saturating(report.needs_review);
    return std::nullopt;
  }
  if (!doc.is_object()) {
    log_skip(list_id, "not_an_object", "query JSON がオブジェクトでないため変換をスキップします");
    add_saturating(report.needs_review);
    return std::nullopt;
  }
  auto conditions_it = doc.find("conditions");
  if (conditions_it == doc.end() || conditions_it->is_null()) return std::nullopt;
  if (!conditions_it->is_array()) {
    log_skip(list_id, "conditions_not_array", "conditions が配列でないため変換をスキップします");
    add_saturating(report.needs_review);
    return std::nullopt;
  }
  return doc;
}

// A query's conditions sorted into those that stay and the UCS conditions
// that can become tags, with the reasons a UCS condition could not.
struct SortedConditions {
  // Starts as an empty array because a default json value is null. A query whose conditions all
  // become tags is thus stored with an empty list.
  json kept = json::array();
  std::vector<json> convertible;
  // The values of all convertible conditions in one flat list, in query order. They succeed or
  // fail together, since a single value outside the catalogue sends every convertible condition
  // back to kept.
  std::vector<std::string> values;
  std::vector<std::string> reasons;
  bool has_ucs = false;
  // Set by conditions on other fields and by UCS conditions that must stay. It matters only when
  // matchMode is "any".
  bool has_other_or_unconvertible = false;
};

SortedConditions sort_conditions(const json& conditions) {
  SortedConditions out;
  for (const auto& cond : conditions) {
    // The order of the tests matters: indexing a const json object with a missing key is
    // undefined, so contains must come first. The value checks below rely on the same order.
    bool is_ucs = cond.is_object() && cond.contains("field") && is_text(cond["field"], "ucsCategory");
    if (!is_ucs) {
      out.kept.push_back(cond);
      out.has_other_or_unconvertible = true;
      continue;
    }
    out.has_ucs = true;
    auto op = cond.find("operator");
    // "in" and "eq" are handled alike, so an "eq" with several values contributes all of them.
    if (op == cond.end() || !(is_text(*op, "in") || is_text(*op, "eq"))) {
      out.reasons.emplace_back("unsupported_operator");
      out.kept.push_back(cond);
      out.has_other_or_unconvertible = true;
      continue;
    }
    auto value = cond.find("value");
    bool well_formed = value != cond.end() && value->is_object() && value->contains("type") &&
                       is_text((*value)["type"], "stringList") && value->contains("value") &&
                       (*value)["value"].is_array() && !(*value)["value"].empty();
    std::vector<std::string> texts;
    if (well_formed) {
      for (const auto& v : (*value)["value"]) {
        // One entry that is blank or no string rejects the whole condition. For ["A", " "] the
        // text "A" was already gathered, but it is dropped with the local list and never reaches
        // values.
        if (!v.is_string() || trim(v.get_ref<const std::string&>()).empty()) {
          well_formed = false;
          break;
        }
        texts.emplace_back(trim(v.get_ref<const std::string&>()));
      }
    }
    if (!well_formed) {
      out.reasons.emplace_back("malformed_value");
      out.kept.push_back(cond);
      out.has_other_or_unconvertible = true;
      continue;
    }
    // From here on the condition is in convertible and not in kept; tags_for_conditions has to
    // move it back if it cannot become tags.
    out.convertible.push_back(cond);
    for (auto& t : texts) out.values.push_back(std::move(t));
  }
  return out;
}

// The tags the convertible conditions become, found or created; none when
// the conditions must stay (they are then moved back among the kept ones).
Result<std::vector<std::uint32_t>, DbError> tags_for_conditions(Connection& conn, const UcsCatalog& catalog,
                                                                 MigrationTagCache& cache, bool any_of,
                                                                 SortedConditions& sorted) {
  std::vector<std::uint32_t> new_ids;
  // Under "any" the conditions are alternatives to one another. Moving some to tagIds while others
  // stay would part those alternatives, so all of them stay. If every condition is convertible,
  // "any" is no obstacle.
  if (any_of && !sorted.convertible.empty() && sorted.has_other_or_unconvertible) {
    sorted.reasons.emplace_back("match_mode_any");
    for (auto& c : sorted.convertible) sorted.kept.push_back(std::move(c));
  } else if (!sorted.values.empty()) {
    // Values are taken in order: one outside the catalogue keeps the row's
    // conditions and drops its ids, while the tags made for the values
    // before it stay (they are real UCS tags, reused by later rows).
    for (const auto& v : sorted.values) {
      auto path = catalogue_path(catalog, v);
      if (!path) {
        sorted.reasons.emplace_back("outside_vocabulary");
        for (auto& c : sorted.convertible) sorted.kept.push_back(std::move(c));
        new_ids.clear();
        break;
      }
      // Walks from the root down: each segment's id is the parent of the next, and the last id
      // stands for the value. For UCS, A, B that is the id of B. A path has at least two segments,
      // so parent is set when it is read after the loop.
      std::optional<std::uint32_t> parent;
      for (const auto& segment : *path) {
        ORVANE_TRY_ASSIGN(auto id, find_or_create(conn, cache, parent, segment));
        parent = id;
      }
      // Two values can lead to the same tag, for instance a cat_id and the pair it stands for; the
      // first one fixes the position.
      if (std::find(new_ids.begin(), new_ids.end(), *parent) == new_ids.end()) new_ids.push_back(*parent);
    }
  }
  return new_ids;
}

// The query's own tag ids that a tag id can be.
std::vector<std::uint32_t> listed_tag_ids(const json& doc) {
  // Entries that are negative, fractional, textual or above 4294967295 are left out: [5, -1, "7",
  // 4294967296] gives just 5. Duplicates are kept. As the caller writes tagIds from this list,
  // left-out entries vanish from the query once a tag is added.
  std::vector<std::uint32_t> existing;
  if (auto tag_ids = doc.find("tagIds"); tag_ids != doc.end() && tag_ids->is_array()) {
    for (const auto& v : *tag_ids) {
      if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        auto n = v.get<std::uint64_t>();
        if (n <= kU32Max) existing.push_back(static_cast<std::uint32_t>(n));
      }
    }
  }
  return existing;
}

Result<void, DbError> store_query(Connection& conn, std::int64_t list_id, const json& doc) {
  std::string text;
  // dump throws on strings that are not valid UTF-8. Catching it here turns that into a DbError,
  // which stops the migration in the same way as a failed statement.
  try {
    text = doc.dump();
  } catch (const json::exception& e) {
    return unexpected(DbError::other(std::string("query JSON を再構築できません: ") + e.what()));
  }
  ORVANE_TRY_ASSIGN(auto update, conn.prepare("UPDATE lists SET query = ?1 WHERE id = ?2"));
  ORVANE_TRY(update.bind(1, std::string_view(text)));
  ORVANE_TRY(update.bind(2, list_id));
  ORVANE_TRY(update.execute());
  return {};
}

void log_review(std::int64_t list_id, std::vector<std::string> reasons) {
  // unique removes only neighbouring duplicates, so the sort must come first. It also makes the
  // text independent of condition order, as in "malformed_value,unsupported_operator".
  std::sort(reasons.begin(), reasons.end());
  reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
  std::string joined;
  for (const auto& r : reasons) joined += (joined.empty() ? "" : ",") + r;
  logging::record(logging::Level::Warn, kLog,
                  std::string(kPrefix) + "意味を保てない条件があるため旧行を残しました (要確認)",
                  {{"list_id", std::to_string(list_id)}, {"reasons", joined}});
}

// One smart collection's UCS conditions turned into tag conditions where
// that keeps their meaning; the row is rewritten when tags were added or a
// condition needs the user's review.
Result<void, DbError> migrate_query(Connection& conn, const UcsCatalog& catalog, MigrationTagCache& cache,
                                    std::int64_t list_id, const std::string& query_text,
                                    SmartUcsMigrationReport& report) {
  auto parsed = query_with_conditions(list_id, query_text, report);
  if (!parsed) return {};
  json& doc = *parsed;
  bool any_of = false;
  // A missing matchMode, or one that is not a string, counts as not "any".
  if (auto mm = doc.find("matchMode"); mm != doc.end() && mm->is_string()) {
    any_of = equals_ignore_ascii_case(mm->get_ref<const std::string&>(), "any");
  }

  SortedConditions sorted = sort_conditions(doc["conditions"]);
  // Without a UCS condition the row keeps its stored text byte for byte and is not counted.
  if (!sorted.has_ucs) return {};
  // This call can add reasons and move conditions back into kept, so both may be read only after
  // it.
  ORVANE_TRY_ASSIGN(auto new_ids, tags_for_conditions(conn, catalog, cache, any_of, sorted));

  std::vector<std::uint32_t> existing = listed_tag_ids(doc);
  // The listed ids keep their place and new ones follow: [7, 9] with new ids 9 and 12 becomes [7,
  // 9, 12]. If no id is new, added stays false and tagIds and tagMode are left alone.
  std::vector<std::uint32_t> merged = existing;
  bool added = false;
  for (auto id : new_ids) {
    if (std::find(merged.begin(), merged.end(), id) == merged.end()) {
      merged.push_back(id);
      added = true;
    }
  }

  bool review = !sorted.reasons.empty();
  if (added) {
    // Tests the ids listed before this run; the new ones lie under UCS by construction. With none
    // listed the answer is true, so no review arises from it.
    bool ucs_only = all_under_ucs(conn, existing);
    auto mode = doc.find("tagMode");
    bool mode_text = mode != doc.end() && mode->is_string() &&
                     !mode->get_ref<const std::string&>().empty();
    if (mode_text) {
      // A tagMode that is already set is never changed. With "and", new tags beside tags from
      // outside UCS only raise the review flag.
      if (equals_ignore_ascii_case(mode->get_ref<const std::string&>(), "and") && !ucs_only) {
        review = true;
      }
    } else {
      // "or" lets one tag suffice, just as one value of the list did. Listed tags from outside UCS
      // fall under the same mode, hence the review.
      doc["tagMode"] = "or";
      if (!ucs_only) review = true;
    }
    doc["tagIds"] = merged;
  }
  // kept also holds the conditions that were moved back, so a UCS condition leaves the query only
  // when its tags were resolved. Those moved back now stand after the ones that never left.
  doc["conditions"] = std::move(sorted.kept);

  if (added || review) {
    ORVANE_TRY(store_query(conn, list_id, doc));
    // Counted only after the row was stored. One row can raise both counts, for example when one
    // UCS condition became a tag and another has an unsupported operator.
    if (added) add_saturating(report.converted);
    if (review) {
      // The reasons can be empty here, when the review comes from tagMode alone.
      log_review(list_id, std::move(sorted.reasons));
      add_saturating(report.needs_review);
    }
  }
  return {};
}

}  // namespace

// Reads all smart queries first and then migrates them one by one. The first database error ends
// the run and is returned in place of the report. No transaction is opened here, so undoing the
// rows already rewritten is up to the caller.
Result<SmartUcsMigrationReport, DbError> migrate_smart_ucs_conditions(Connection& conn,
                                                                      const UcsCatalog& catalog) {
  SmartUcsMigrationReport report;
  ORVANE_TRY_ASSIGN(auto rows, read_smart_queries(conn));
  // One cache serves the whole run, so tags made for one collection are reused by the next without
  // a query.
  MigrationTagCache cache;
  for (const auto& [list_id, query_text] : rows) {
    ORVANE_TRY(migrate_query(conn, catalog, cache, list_id, query_text, report));
  }
  // Silent when no row was converted or flagged.
  if (report.converted || report.needs_review) {
    logging::record(logging::Level::Warn, kLog,
                    std::string(kPrefix) +
                        "スマコレの UCS 条件をタグ指定へ変換しました (UCS 自動タグ付けの実行が必要)",
                    {{"converted", std::to_string(report.converted)},
                     {"needs_review", std::to_string(report.needs_review)}});
  }
  return report;
}

}  // namespace orvane::infra::database
