// The shared state of one query evaluation.
#include <algorithm>
#include <unordered_set>

#include "base/unicode.h"
#include "cli/scratch_marks.h"
#include "cli_queries/library_unavailable.h"
#include "database/libraries.h"
#include "database/held_database.h"
#include "eval_context.h"
#include "search_index/column_store.h"
#include "search_index/search.h"

namespace orvane::cli::queries {

namespace dbns = infra::database;
using search_index::RowSet;
using Kind = SelectExpr::Kind;

CmdError internal_error(const std::string& text) { return CmdError::make("internal", "internal error: " + text); }

// The mark is computed from the ids in list order, so other details of an item do not enter it.
std::string scratch_list_mark_of(const std::vector<ScratchSound>& items) {
  std::vector<std::uint32_t> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.push_back(item.id);
  return scratch_list_mark(ids);
}

// Keeps the order in which texts were first added. Each call scans the whole list, which suits
// short lists only.
void push_unique_text(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// Indexed rows and scratch ids are two separate halves and both must be narrowed. The scratch half
// relies on std::set being sorted, as set_intersection requires: {1,2,5} with {2,5,9} leaves
// {2,5}. It is built aside because the old set is still being read meanwhile.
void SoundSet::intersect(const SoundSet& other) {
  rows &= other.rows;
  std::set<std::uint32_t> kept;
  std::set_intersection(scratch.begin(), scratch.end(), other.scratch.begin(), other.scratch.end(),
                        std::inserter(kept, kept.end()));
  scratch = std::move(kept);
}

void SoundSet::subtract(const SoundSet& other) {
  rows -= other.rows;
  // Erasing an id that this set does not hold does nothing, so `other` need not be a subset.
  for (auto id : other.scratch) scratch.erase(id);
}

CmdError no_window_error() {
  return cli::window_unavailable_error("selection:", "select the sounds with a search instead, or use checked:");
}

// Tells three cases apart: a null pointer means the selection was never received, a held error is
// passed on unchanged, and a held list, even an empty one, becomes keys in the same order.
Result<SoundKeys, CmdError> prefetched_selection(const std::shared_ptr<const PrefetchedSelection>& fetched) {
  if (!fetched)
    return unexpected(CmdError::make("internal", "selection: was not received from the app before the change")
                          .with_hint("retry; if it repeats, see the app's log"));
  if (!*fetched) return unexpected(fetched->error());
  SoundKeys keys;
  keys.reserve((*fetched)->size());
  for (const auto& k : **fetched) keys.push_back({static_cast<std::int32_t>(k.library_id), k.file_id});
  return keys;
}

// Asked for once and then kept, so every selection: in one query sees the same sounds. A failure
// is not kept, and the next call asks again. The pointer leads into this context and must not
// outlive it.
Result<const SoundKeys*, CmdError> EvalContext::window_selection() {
  if (!selection_) {
    if (!window_open()) return unexpected(no_window_error());
    auto keys = services_.selection();
    if (!keys) return unexpected(std::move(keys.error()));
    selection_ = std::move(*keys);
  }
  return &*selection_;
}

Result<const std::vector<LibraryInfo>*, CmdError> EvalContext::libraries() {
  if (!libraries_) {
    // The roots alone: the full list opens and counts every library's catalogue.
    auto list = dbns::load_library_roots(db());
    if (!list) return unexpected(internal_error(list.error().display()));
    std::vector<LibraryInfo> out;
    // A library without a stored root gets an empty one, which relative_under_root answers with
    // none.
    for (const auto& e : *list) out.push_back({e.id, e.uuid, e.display_name, e.root_path.value_or("")});
    libraries_ = std::move(out);
  }
  return &*libraries_;
}

Result<const std::vector<ScratchSound>*, CmdError> EvalContext::scratch_items() {
  if (!scratch_) {
    if (!services_.scratch) {
      // Without a scratch source the list counts as empty rather than as an error, and that answer
      // is kept too.
      scratch_.emplace();
    } else {
      auto items = services_.scratch();
      if (!items) return unexpected(std::move(items.error()));
      scratch_ = std::move(*items);
    }
  }
  return &*scratch_;
}

// Every indexed row except those of libraries waiting to be deleted. It is worked out once, so a
// deletion that starts later does not change the scope halfway through the evaluation.
Result<const RowSet*, CmdError> EvalContext::universe_rows() {
  if (!universe_) {
    auto pending = services_.pending_deletions ? services_.pending_deletions() : std::vector<std::uint32_t>{};
    auto rows = with_view([&](search_index::IndexView& view) {
      // A copy, so that the subtraction below leaves the shared index as it was.
      RowSet all = view.trigram_index.all_rows;
      for (auto id : pending) all -= view.scope_index.library_files(id);
      return all;
    });
    ORVANE_TRY(rows);
    universe_ = std::move(*rows);
  }
  return &*universe_;
}

Result<SoundSet, CmdError> EvalContext::universe_set() {
  auto rows = universe_rows();
  ORVANE_TRY(rows);
  SoundSet set;
  // Copied as well: callers may intersect or subtract on their set without touching the kept
  // universe.
  set.rows = **rows;
  if (scratch_in_play) {
    auto items = scratch_items();
    ORVANE_TRY(items);
    for (const auto& item : **items) set.scratch.insert(item.id);
  }
  return set;
}

// Keys with library id 0 are not looked up in the index. A list holding only such keys therefore
// gives no rows, through the empty check in rows_for_keys.
Result<RowSet, CmdError> EvalContext::rows_of_keys(const SoundKeys& keys) {
  if (keys.empty()) return RowSet();
  std::vector<search_index::FileKey> index_keys;
  index_keys.reserve(keys.size());
  for (const auto& k : keys)
    if (k.library_id != 0) index_keys.push_back({k.library_id, k.file_id});
  auto found = rows_for_keys(index_keys);
  ORVANE_TRY(found);
  return std::move(found->rows);
}

Result<search_index::RowsForKeys, CmdError> EvalContext::rows_for_keys(const std::vector<search_index::FileKey>& keys) {
  if (keys.empty()) return search_index::RowsForKeys{};
  return with_view([&](search_index::IndexView& view) { return search_index::rows_for_keys(view.column_store, keys); });
}

// With no stop callback the evaluation is never cancelled here.
Result<void, CmdError> EvalContext::check_stop() const {
  if (services_.stopped && services_.stopped()) return unexpected(CmdError::make("cancelled", "cancelled"));
  return {};
}

std::vector<std::string> unmatched_warnings(const std::vector<std::string>& unmatched) {
  std::vector<std::string> out;
  // At most kUnmatchedShown references are named and one closing line counts the rest, hence the
  // extra place reserved. Three references beyond the limit end the list with "3 more references
  // match no sound".
  const std::size_t shown = std::min(unmatched.size(), kUnmatchedShown);
  out.reserve(shown + 1);
  for (std::size_t i = 0; i < shown; ++i) out.push_back("no sound matches: " + unmatched[i]);
  if (unmatched.size() > shown) out.push_back(more_unmatched_warning(unmatched.size() - shown));
  return out;
}

std::string more_unmatched_warning(std::size_t more) {
  return std::to_string(more) + (more == 1 ? " more reference matches no sound" : " more references match no sound");
}

std::vector<std::string> warnings_with_unmatched(const Evaluation& evaluation) {
  std::vector<std::string> out = evaluation.warnings;
  // Seeded with the warnings already present, because selects_nothing can have put the same "no
  // sound matches" text there. The evaluation's own warnings come first and keep their order.
  std::unordered_set<std::string> said(out.begin(), out.end());
  for (auto& text : unmatched_warnings(evaluation.unmatched))
    if (said.insert(text).second) out.push_back(std::move(text));
  return out;
}

std::string holds_no_sound_warning(const std::string& reference) { return reference + " holds no sound"; }

CmdError unmatched_reference_refusal(const std::string& reference, bool exporting) {
  return CmdError::make("notFound", "no sound matches: " + reference)
      .with_hint(std::string(exporting ? "nothing was written" : "nothing was changed") +
                 ": what is left out or kept must name something that exists; check the path, id, folder or name");
}

// Off the refusing side the refusal is dropped and the call succeeds without a warning.
Result<void, CmdError> EvalContext::refused_where_deciding(CmdError refusal, bool positive) const {
  if (on_refusing_side(positive)) return unexpected(std::move(refusal));
  return {};
}

Result<void, CmdError> EvalContext::selects_nothing(const std::string& reference, Standing standing, bool positive,
                                                    bool listed) {
  // Tested before the refusing side: a reference that exists but holds no sound only warns,
  // wherever it stands.
  if (standing == Standing::Empty) {
    warn(holds_no_sound_warning(reference));
    return {};
  }
  if (on_refusing_side(positive)) return unexpected(unmatched_reference_refusal(reference, services_.exporting));
  if (positive && listed) {
    // Listed positive references are gathered without a limit here; unmatched_warnings shortens
    // them when they are printed. The other references are warned about directly, under the same
    // limit with their own counters.
    unmatched.push_back(reference);
  } else if (names_nothing_said_ < kUnmatchedShown) {
    ++names_nothing_said_;
    warn("no sound matches: " + reference);
  } else {
    ++names_nothing_more_;
  }
  return {};
}

void EvalContext::condition_selects_nothing(const std::string& condition, bool positive) {
  if (on_refusing_side(positive)) warn(holds_no_sound_warning("the condition " + condition));
}

// Call it after the last selects_nothing, or references counted past the limit go unmentioned. The
// reset keeps a second call from repeating the line.
void EvalContext::finish_warnings() {
  if (names_nothing_more_ > 0) warn(more_unmatched_warning(names_nothing_more_));
  names_nothing_more_ = 0;
}

Result<void, CmdError> EvalContext::unreadable_libraries_in(const std::string& reference,
                                                            const std::vector<std::uint32_t>& ids, bool positive) {
  // Elsewhere the library is said, and a change counts it as failed, once the
  // whole query is evaluated (leave_out_unreadable_libraries).
  if (ids.empty() || !on_refusing_side(positive)) return {};
  // Read at most once per context, and only when a deciding reference touches some library.
  if (!unavailable_) {
    auto refused = infra::database::unavailable_libraries(db());
    unavailable_ = refused ? std::move(*refused) : std::map<std::uint32_t, infra::database::DbError>{};
  }
  for (auto id : ids) {
    auto it = unavailable_->find(id);
    if (it == unavailable_->end()) continue;
    const std::string reason = library_unavailable_reason(it->second);
    // The id stands in for the name when the library list cannot be read or lacks this library.
    std::string name = "#" + std::to_string(id);
    if (auto libraries = this->libraries())
      for (const auto& l : **libraries)
        if (l.id == id) name = l.name;
    // Left out or kept, the sounds it cannot read would be judged as if the
    // library held none: refused, as a smart collection it cannot evaluate is.
    const bool held = infra::database::held_database(it->second).has_value();
    return unexpected(
        CmdError::make(held ? "busy" : "unreadable", reference + ": library " + name + " cannot be searched, as " + reason)
            .with_hint(std::string(services_.exporting ? "nothing was written" : "nothing was changed") +
                       ": what is left out or kept must be readable; " +
                       (held ? "retry once the other program has let the catalogue go"
                             : "repair the library (orvane get libraries says which), or leave it out of the selection")));
  }
  return {};
}

// For root "/a/lib/" the path "/a/lib/x.wav" gives "x.wav", while "/a/lib2/x.wav" gives none
// because "2" stands where a slash must.
std::optional<std::string> relative_under_root(std::string_view path, std::string_view root) {
  auto trimmed = [](std::string_view s) {
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    // Both sides are composed, so accents stored decomposed still compare equal. The returned text
    // is therefore in NFC and may differ in bytes from the path passed in.
    return to_nfc(s);
  };
  std::string p = trimmed(path), r = trimmed(root);
  if (r.empty() || p.size() < r.size() || p.compare(0, r.size(), r) != 0) return std::nullopt;
  // The root itself gives an empty text, which is distinct from none.
  if (p.size() == r.size()) return std::string();
  // The root "/" keeps its slash when trimmed, so the separator test below would look one
  // character too far: for "/x.wav" it would find "x".
  if (r == "/") return p.substr(1);
  if (p[r.size()] != '/') return std::nullopt;  // a sibling whose name begins like the root
  return p.substr(r.size() + 1);
}

}  // namespace orvane::cli::queries
