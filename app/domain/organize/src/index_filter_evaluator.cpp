/*
 * Decides which sounds an item op's filter selects, working on row sets of the search index.
 * Candidate keys become rows, are intersected with the rows that meet the conditions and those
 * that carry the UCS tags, and are turned back into keys. A smart collection is first evaluated by
 * the shared search code, and its members then take the same path when the op has a filter of its
 * own. Failures come back as codes, and a refused UCS entry is kept in a member so that the caller
 * can name it.
 */
#include "domain_organize/index_filter_evaluator.h"

#include "base/logging.h"
#include "base/result.h"
#include "domain_mutation/tag_paths.h"
#include "domain_search/index_query.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/smart_members.h"
#include "domain_search/smart_query.h"
#include "domain_search/text_util.h"
#include "domain_tags/ucs.h"
#include "key_rows.h"
#include "search_index/column_store.h"
#include "search_index/live_reads.h"
#include "search_index/search.h"

namespace orvane::domain::organize {

namespace {

namespace si = search_index;
using Code = OrganizeErrorCode;
constexpr std::string_view kLog = "orvane::domain::mutation::conditions";

bool ascii_iequal(std::string_view a, std::string_view b) {
  return search::ascii_lowercase(a) == search::ascii_lowercase(b);
}

// "CATEGORY" or "CATEGORY/SubCategory" to the official UCS tag, if the tag
// tree holds it.
std::optional<std::uint32_t> resolve_ucs_tag(const si::TagIndex& tags, std::string_view entry) {
  // Splits at each slash and trims the pieces: " A / B " gives "A" and "B". Three pieces, or an
  // empty one as in "A/", name no tag.
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    std::size_t slash = entry.find('/', at);
    pieces.push_back(search::trim_unicode_whitespace(entry.substr(at, slash == entry.npos ? entry.npos : slash - at)));
    if (slash == entry.npos) break;
    at = slash + 1;
  }
  if (pieces.size() > 2 || pieces[0].empty() || (pieces.size() == 2 && pieces[1].empty())) return std::nullopt;
  // Finds a direct child by name. The length test skips most names before any lower-casing, and a
  // child of the right name that is_official_ucs_tag rejects is passed over, so a look-alike tag
  // is not taken.
  auto child_named = [&](std::uint32_t parent, std::string_view name) -> std::optional<std::uint32_t> {
    auto node = tags.tags.find(parent);
    if (node == tags.tags.end()) return std::nullopt;
    for (std::uint32_t child : node->second.children) {
      auto found = tags.tags.find(child);
      if (found != tags.tags.end() && found->second.name.size() == name.size() &&
          ascii_iequal(found->second.name, name) && mutation::is_official_ucs_tag(tags.tags, child)) {
        return child;
      }
    }
    return std::nullopt;
  };
  // A UCS root without the category lets the search go on to the next root. Once a category is
  // found, the subcategory is looked for under that one alone.
  for (std::uint32_t root : tags.root_tag_ids) {
    auto node = tags.tags.find(root);
    if (node == tags.tags.end() || !ascii_iequal(node->second.name, "UCS")) continue;
    auto category = child_named(root, pieces[0]);
    if (!category) continue;
    if (pieces.size() == 1) return category;
    return child_named(*category, pieces[1]);
  }
  return std::nullopt;
}

// Whether the built-in UCS vocabulary has the entry ("CATEGORY" or
// "CATEGORY/SubCategory", by name, in any case): one it has whose tag was
// never made holds no sound; one it lacks names nothing.
bool in_ucs_vocabulary(std::string_view entry) {
  const auto slash = entry.find('/');
  // Without a slash, the npos length takes the whole entry as the category.
  const std::string_view category = search::trim_unicode_whitespace(entry.substr(0, slash));
  if (category.empty() || !tags::ucs_category_name(category)) return false;
  if (slash == entry.npos) return true;
  const std::string_view sub = entry.substr(slash + 1);
  if (sub.find('/') != sub.npos) return false;
  const std::string_view name = search::trim_unicode_whitespace(sub);
  return !name.empty() && tags::ucs_subcategory_name(category, name).has_value();
}

// Absent stays absent and blank text becomes an empty string; evaluate treats both as the default
// mode.
std::optional<std::string> trimmed(const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  return std::string(search::trim_unicode_whitespace(*word));
}

}  // namespace

IndexFilterEvaluator::IndexFilterEvaluator(infra::database::Db& db, si::SearchIndexState& state,
                                           si::IndexAccess& access, std::function<std::int64_t()> now_ms)
    : db_(db), state_(state), access_(access), now_ms_(std::move(now_ms)) {}

Result<std::vector<ItemKey>, Code> IndexFilterEvaluator::matching(const std::vector<ItemKey>& candidates,
                                                                  const ItemFilter& filter) {
  // A filter that selects nothing narrows nothing: the candidates return unchanged and in order,
  // even those the index has no row for. Through evaluate, those would be dropped.
  if (!filter.selects_something()) return candidates;
  return evaluate(candidates, filter);
}

Result<std::vector<ItemKey>, Code> IndexFilterEvaluator::evaluate(const std::vector<ItemKey>& candidates,
                                                                  const ItemFilter& filter) {
  const auto match_mode = trimmed(filter.match_mode);
  if (match_mode && !match_mode->empty() && *match_mode != "all" && *match_mode != "any") {
    return unexpected(Code::InvalidArguments);
  }
  const auto tag_mode = trimmed(filter.ucs_tag_mode);
  if (tag_mode && !tag_mode->empty() && *tag_mode != "any" && *tag_mode != "all") {
    return unexpected(Code::InvalidArguments);
  }
  const bool tags_all = tag_mode && *tag_mode == "all";

  std::optional<search::SmartConditionSet> conditions;
  if (filter.conditions && filter.conditions->is_array() && !filter.conditions->empty()) {
    // Wrapping the conditions as a whole smart rule puts them through the same parser and
    // validation as a saved one. The query is "*", so the conditions alone decide, and an empty
    // match mode becomes "all".
    Json document = {{"version", 2},
                     {"query", "*"},
                     {"matchMode", match_mode && !match_mode->empty() ? *match_mode : std::string("all")},
                     {"conditions", *filter.conditions}};
    auto query = search::parse_smart_query(document.dump());
    if (!query) return unexpected(Code::InvalidArguments);
    auto checked = search::validate_smart_query(*query, now_ms_());
    if (!checked) return unexpected(Code::InvalidArguments);
    conditions = std::move(*checked);
  }

  // The UCS entries first, under the tag index's own lock. One the
  // vocabulary has whose tag was never made is carried by no sound; one it
  // lacks is refused, named.
  std::vector<std::uint32_t> tag_ids;
  // Remembers an entry that gives no id. Without it, a filter naming only such entries would look
  // like one without tags and keep every candidate.
  bool an_entry_on_no_sound = false;
  // Cleared before the entries are read, so a name left by an earlier call is not reported for
  // this one.
  unknown_ucs_tag_.reset();
  auto read = si::read_tag_tree(access_, [&](const si::TagIndex& tags) {
    for (const std::string& entry : filter.ucs_tags) {
      if (auto id = resolve_ucs_tag(tags, entry)) {
        // Entries that differ only in case or spacing resolve to the same tag, so each id is kept
        // once.
        if (std::find(tag_ids.begin(), tag_ids.end(), *id) == tag_ids.end()) tag_ids.push_back(*id);
      } else if (in_ucs_vocabulary(entry)) {
        an_entry_on_no_sound = true;
      } else {
        unknown_ucs_tag_ = entry;
        return;
      }
    }
  });
  if (!read) return unexpected(Code::EvaluationUnavailable);
  if (unknown_ucs_tag_) return unexpected(Code::UcsTagUnknown);
  const bool by_tags = !tag_ids.empty() || an_entry_on_no_sound;
  if (!conditions && !by_tags && filter.selects_something()) {
    return unexpected(Code::InvalidArguments);
  }

  auto locked = si::LockedView::lock(access_.parts(), si::FieldMask{});
  if (!locked) {
    // The message depends on what needed the index. A filter whose only entries are carried by no
    // sound fails with the same code but logs nothing.
    if (conditions) {
      logging::record(logging::Level::Warn, kLog, "conditions の評価に失敗 (evaluation_unavailable)",
                      {{"error", locked.error()}});
    } else if (!tag_ids.empty()) {
      logging::record(logging::Level::Warn, kLog, "tag_index のロックに失敗 (evaluation_unavailable)",
                      {{"error", locked.error()}});
    }
    return unexpected(Code::EvaluationUnavailable);
  }
  // A reference into the locked view, so locked must outlive every use of the columns and the tag
  // index below.
  si::IndexView& view = locked->view();

  // The working set: the candidates' rows.
  si::RowSet working;
  // A candidate the index has no row for is left out here and so counts as not matching.
  for (const auto& row : rows_of_keys(view.column_store, candidates)) {
    if (row) working.add(*row);
  }
  if (conditions) {
    search::IndexQuery query;
    query.conditions = conditions;
    si::IndexQuery q = search::to_index_query(query);
    // The pipeline is not given the candidates; the intersection confines its hits to them.
    working &= si::run_pipeline(view, q, si::PipelineMode::Normal).hits;
  }
  if (by_tags) {
    // Starts from the first tag's rows, or from none when no entry has an id. With tags on rows
    // {1, 2} and {2, 3}, "all" leaves {2} and any other mode {1, 2, 3}. In "any" mode an entry on
    // no sound adds nothing; in "all" mode it empties the set, and the intersections that follow
    // keep it empty.
    si::RowSet tagged = tag_ids.empty() ? si::RowSet() : view.tag_index.files_with_tag_deep(tag_ids[0]);
    // All of them, one carried by no sound among them: nothing.
    if (tags_all && an_entry_on_no_sound) tagged = si::RowSet();
    for (std::size_t i = 1; i < tag_ids.size(); ++i) {
      si::RowSet more = view.tag_index.files_with_tag_deep(tag_ids[i]);
      if (tags_all) {
        tagged &= more;
      } else {
        tagged |= more;
      }
    }
    working &= tagged;
  }
  std::vector<ItemKey> out;
  si::for_each_row(working, [&](std::uint32_t row) {
    // Rows past the end of the column store have no values to read. The keys come out in the order
    // the rows are visited, not that of the candidates.
    if (row >= view.column_store.row_count) return;
    si::ColumnRow values = view.column_store.row(row);
    out.push_back({values.library_id, values.file_id});
  });
  return out;
}

Result<std::optional<std::string>, Code> IndexFilterEvaluator::saved_rule(std::int32_t list_id) {
  auto text = infra::database::db::with_core(
      db_, [&](infra::database::Connection& c) -> Result<std::optional<std::string>, infra::database::DbError> {
        ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT query FROM lists WHERE id = ?1 AND kind = 'smart'"));
        ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(list_id)));
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        // No smart collection with this id is an empty answer, not an error; only a database
        // failure becomes evaluation_unavailable.
        if (!row) return std::optional<std::string>();
        ORVANE_TRY_ASSIGN(auto query, stmt.get_opt_text(0));
        return query;
      });
  if (!text) return unexpected(Code::EvaluationUnavailable);
  return *text;
}

Result<std::vector<ItemKey>, Code> IndexFilterEvaluator::smart_items(std::int32_t list_id, const ItemFilter& filter) {
  // What the collection selects is the one evaluation of every face, on the
  // access this run holds; the op's own filter then narrows it.
  search::LiveIndex held(state_, access_);
  search::DbCatalogue catalogue(db_);
  search::SmartDeps deps{db_, held, catalogue, now_ms_};
  auto outcome = search::evaluate_smart_list(deps, static_cast<std::uint32_t>(list_id));
  if (!outcome) {
    logging::record(logging::Level::Warn, kLog, "スマコレの評価に失敗 (evaluation_unavailable)",
                    {{"error", outcome.error()}});
    return unexpected(Code::EvaluationUnavailable);
  }
  if (outcome->kind == search::SmartOutcomeKind::NotFound) return unexpected(Code::NotFound);
  // A rule that cannot be read or names something gone is refused: through
  // it a change would change nothing, or everything.
  unselecting_.reset();
  if (!outcome->selects()) {
    unselecting_ = outcome->kind;
    return unexpected(Code::EvaluationUnavailable);
  }
  std::vector<ItemKey> members;
  {
    // The inner block releases this view before evaluate runs, since evaluate takes its own lock
    // on the same parts.
    auto locked = si::LockedView::lock(access_.parts(), si::FieldMask{});
    if (!locked) return unexpected(Code::EvaluationUnavailable);
    const si::ColumnStore& columns = locked->view().column_store;
    si::for_each_row(outcome->rows, [&](std::uint32_t row) {
      if (row >= columns.row_count) return;
      si::ColumnRow values = columns.row(row);
      members.push_back({values.library_id, values.file_id});
    });
  }
  // Without a filter the members are the answer; otherwise evaluate maps their keys back to rows
  // and narrows them.
  if (!filter.selects_something()) return members;
  return evaluate(members, filter);
}

// Entries are resolved inside the tag tree read and their files looked up after it, through
// access_ again. An entry outside the vocabulary is skipped here, because evaluate is what refuses
// it.
Result<std::vector<std::string>, Code> IndexFilterEvaluator::ucs_tags_on_no_sound(const ItemFilter& filter) {
  std::vector<std::pair<std::string, std::uint32_t>> resolved;
  std::vector<std::string> out;
  auto read = si::read_tag_tree(access_, [&](const si::TagIndex& tags) {
    for (const std::string& entry : filter.ucs_tags) {
      if (auto id = resolve_ucs_tag(tags, entry)) resolved.emplace_back(entry, *id);
      else if (in_ucs_vocabulary(entry)) out.push_back(entry);  // its tag was never made
    }
  });
  if (!read) return unexpected(Code::EvaluationUnavailable);
  // Entries whose tag was never made are already in the list, so they precede those whose tag
  // exists but has no files: for A (empty tag) and B (never made) the answer is B, A.
  for (const auto& [entry, id] : resolved) {
    auto carried = si::files_with_tag_deep(access_, id);
    if (!carried) return unexpected(Code::EvaluationUnavailable);
    if (carried->isEmpty()) out.push_back(entry);
  }
  return out;
}

std::vector<search::UnreadLibrary> IndexFilterEvaluator::unreadable_libraries() {
  return search::unreadable_libraries(db_);
}

}  // namespace orvane::domain::organize
