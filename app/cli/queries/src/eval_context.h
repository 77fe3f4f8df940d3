#pragma once
// The state of one query evaluation: the program's services, the caches that
// every node shares (libraries, scratch list, universe) and what the reply
// reports besides the sounds (warnings, unmatched references, path matches).
#include <set>
#include <type_traits>
#include <unordered_set>

#include "cli_queries/evaluation.h"
#include "cli_queries/smart_selection.h"
#include "cli_queries/tree_names.h"
#include "cli_queries/where_tests.h"
#include "database/errors.h"
#include "domain_search/library_reach.h"
#include "search_index/column_store.h"
#include "search_index/row_set.h"

namespace orvane::cli::queries {

struct SoundSet {
  search_index::RowSet rows;
  std::set<std::uint32_t> scratch;  // scratch item ids

  void unite(const SoundSet& other) {
    rows |= other.rows;
    scratch.insert(other.scratch.begin(), other.scratch.end());
  }
  void intersect(const SoundSet& other);
  void subtract(const SoundSet& other);
};

struct LibraryInfo {
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;
  std::string root;
};

CmdError internal_error(const std::string& text);

// What each smart collection named as a range selects (by uuid), computed
// before the evaluation takes the index's guard.
using SmartMembers = std::map<std::string, SmartSelection>;
Result<SmartMembers, CmdError> prefetch_smart_members(const QueryServices& services, const SelectExpr& tree,
                                                     bool by_keys = false);
// The sounds the rules of these smart collections (by uuid) select now, on one
// pinned lease, as its rows (or `by_keys`); a rule that cannot be read or
// names something gone selects nothing. The caller holds no index guard.
Result<SmartMembers, CmdError> smart_members_of(const QueryServices& services, const std::vector<std::string>& uuids,
                                                bool by_keys = false);
// The collections, plain and smart, whose path runs through `folder`: the
// ones in it and in every folder below it.
std::vector<const TreeItem*> collections_in_folder(const std::vector<TreeItem>& collections, const TreeItem& folder);
// selection: named where no window can be asked.
CmdError no_window_error();

class EvalContext {
 public:
  EvalContext(const QueryServices& services, search_index::IndexParts& parts) : services_(services), parts_(parts) {}

  const QueryServices& services() const { return services_; }
  infra::database::Db& db() const { return *services_.db; }

  // Read once per evaluation.
  Result<const std::vector<LibraryInfo>*, CmdError> libraries();
  Result<const std::vector<ScratchSound>*, CmdError> scratch_items();
  // Every row of the index without the libraries being deleted.
  Result<const search_index::RowSet*, CmdError> universe_rows();
  Result<SoundSet, CmdError> universe_set();

  // Runs f(IndexView&) with every index part locked; released on return.
  // The view's text search reads only the fields of `mask` (none: all).
  template <typename F>
  auto with_view(F&& f) -> Result<std::invoke_result_t<F, search_index::IndexView&>, CmdError> {
    static const search_index::FieldMask every_field;
    return with_view(every_field, std::forward<F>(f));
  }
  template <typename F>
  auto with_view(const search_index::FieldMask& mask, F&& f)
      -> Result<std::invoke_result_t<F, search_index::IndexView&>, CmdError> {
    auto locked = search_index::LockedView::lock(parts_, mask);
    if (!locked) return unexpected(internal_error(locked.error()));
    if constexpr (std::is_void_v<std::invoke_result_t<F, search_index::IndexView&>>) {
      f(locked->view());
      return {};
    } else {
      return f(locked->view());
    }
  }
  // The text step of `query`, its keyword text matched holding no part.
  Result<search_index::TextStageResult, CmdError> text_stage(const search_index::IndexQuery& query) {
    auto text = search_index::text_stage(parts_, query);
    if (!text) return unexpected(internal_error(text.error()));
    return std::move(*text);
  }
  Result<search_index::RowSet, CmdError> rows_of_keys(const SoundKeys& keys);
  // The same with the position in `keys` of each row's key: one walk of the rows.
  Result<search_index::RowsForKeys, CmdError> rows_for_keys(const std::vector<search_index::FileKey>& keys);
  // "cancelled" once the reader has gone or asked to stop; long steps ask
  // between their chunks of work.
  Result<void, CmdError> check_stop() const;
  // The window's selection, asked once per evaluation (or handed in before
  // the index was locked, so the window is never waited on under its guard).
  Result<const SoundKeys*, CmdError> window_selection();
  // The program has its window: only then is there a selection to ask for,
  // and only then do the window's verbs (show similar, show sound) work.
  bool window_open() const { return static_cast<bool>(services_.selection); }
  void set_window_selection(SoundKeys keys) { selection_ = std::move(keys); }

  void mark_activity() const {
    if (services_.activity) services_.activity->store(true);
  }
  // Each text once, in the order first said: a set beside the list keeps a
  // list of 100,000 references that name nothing linear.
  void warn(std::string text) {
    if (warned_.insert(text).second) warnings.push_back(std::move(text));
  }
  // Whether a reference evaluated on this side decides what a change or an
  // export leaves alone, drops or writes: left out (below an odd number of
  // nots), or in a keep.
  bool on_refusing_side(bool positive) const {
    return (services_.changing || services_.exporting) && (!positive || services_.keeping);
  }
  // What a reference that selects no sound stands for.
  enum class Standing {
    NamesNothing,  // a typo, a folder renamed on disk, a path or id no library holds, scratch:#<n> past the end
    Empty,         // it exists and holds no sound today
  };
  // The one judgement of a reference that selects no sound. One that names
  // nothing is refused on the refusing side (everything else would be
  // changed, dropped or written), said elsewhere; `listed` puts a positive
  // one in `unmatched` (the references of a list), else among the warnings.
  // One that exists and is empty is the empty set it is: left out it changes
  // the rest, kept it empties, and every reply says it holds no sound.
  Result<void, CmdError> selects_nothing(const std::string& reference, Standing standing, bool positive, bool listed = false);
  // A condition (a search text, a --where rule, --untagged) that matches no
  // sound where it decides what a change keeps or leaves out: the empty set
  // it is, said.
  void condition_selects_nothing(const std::string& condition, bool positive);
  // Sounds of these libraries that a range stands for cannot be read (a
  // damaged catalogue, one another program holds): refused on the refusing
  // side, naming the range and the library (elsewhere
  // leave_out_unreadable_libraries says them).
  Result<void, CmdError> unreadable_libraries_in(const std::string& reference, const std::vector<std::uint32_t>& ids,
                                                 bool positive);
  // The refusal of `refusal` where this side is the refusing one; nothing elsewhere.
  Result<void, CmdError> refused_where_deciding(CmdError refusal, bool positive) const;
  // How many references named nothing past the first few said, said as one
  // warning: a list of 100,000 typos answers with a few lines, not 100,000.
  void finish_warnings();

  std::vector<std::string> warnings;
  std::vector<std::string> unmatched;
  std::vector<domain::search::UnreadLibrary> unread_libraries;
  // The libraries each range evaluated covers, by its written form.
  std::map<std::string, domain::search::LibraryReach> range_reach;
  std::map<SoundKey, PathMatch> path_matches;
  std::uint64_t vanished = 0;
  std::optional<std::uint64_t> not_similar_removed;
  SmartMembers smart_members;
  bool scratch_in_play = false;
  bool refresh = false;
  std::uint32_t token_depth = 0;
  std::optional<search_index::UiSearchFields> field_override;

 private:
  const QueryServices& services_;
  search_index::IndexParts& parts_;
  std::optional<std::vector<LibraryInfo>> libraries_;
  std::optional<std::vector<ScratchSound>> scratch_;
  std::optional<search_index::RowSet> universe_;
  std::optional<SoundKeys> selection_;
  std::unordered_set<std::string> warned_;
  std::size_t names_nothing_said_ = 0, names_nothing_more_ = 0;
  std::optional<std::map<std::uint32_t, infra::database::DbError>> unavailable_;
};

// The library sounds a file path names, sorted: by its place under the
// libraries' roots (exact, then ignoring case), else by the file's name
// (ignoring case), size and modification time. None: no library sound.
struct PathKeys {
  SoundKeys keys;
  bool by_identity = false;
};
Result<std::optional<PathKeys>, CmdError> resolve_seed_path(EvalContext& context, const std::string& path);

// The seeds of --similar-to / --not-similar-to (`option` without dashes):
// 1 to 100 distinct keys, sounds named one by one before those of sets.
Result<SoundKeys, CmdError> resolve_similarity_seeds(EvalContext& context, const std::vector<SoundRef>& refs,
                                                     std::string_view option);

struct SimilarRanking {
  SoundKeys keys;  // rank order, at most the limit
  SimilarReport report;
};
// Ranks the candidate rows by closeness to the seeds.
Result<SimilarRanking, CmdError> rank_similar_to(EvalContext& context, const std::vector<SoundRef>& seeds,
                                                 std::optional<std::uint32_t> min_seed_hits, std::uint32_t limit,
                                                 bool all, const search_index::RowSet& candidates);
// Removes from `rows` the sounds close to the condition's seeds; scratch items
// are never examined. Counts into `not_similar_removed`.
Result<void, CmdError> apply_not_similar_to(EvalContext& context, const SelectExpr& condition, search_index::RowSet& rows);

// scratch:#<n> counted in a list that has changed since it was printed.
CmdError stale_position_error(const ScratchRef& ref);
// The checked list's sounds.
Result<SoundKeys, CmdError> checked_list_keys(EvalContext& context);

// Every reference of a list together (a Refs leaf); unmatched ones are noted
// when `positive`.
Result<SoundSet, CmdError> evaluate_refs(EvalContext& context, const std::vector<SoundRef>& refs, bool positive);
// The sounds of a result token (run again with --refresh).
Result<SoundSet, CmdError> evaluate_token(EvalContext& context, const std::string& token);

// One range (--in, the in leaf of --select); `positive` as for evaluate_refs.
Result<SoundSet, CmdError> evaluate_range(EvalContext& context, const RangeRef& range, bool positive);

// The one rule of libraries whose catalogue cannot be read now: their rows
// are left out of `set` (a library damaged while the program runs is still in
// the index), and each that `condition` covers is said and listed among the
// unread libraries, which a change counts as libraries it could not change.
Result<void, CmdError> leave_out_unreadable_libraries(EvalContext& context, const std::optional<SelectExpr>& condition,
                                                      SoundSet& set);

// One --where condition over every library and the scratch list.
Result<SoundSet, CmdError> eval_where_leaf(EvalContext& context, const WhereCondition& condition);

}  // namespace orvane::cli::queries
