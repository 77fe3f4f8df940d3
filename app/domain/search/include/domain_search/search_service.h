#pragma once
// The search of the front-end and what hangs on it: running a request on the
// live index with an ensured sound, keeping the newest search for re-sorting,
// re-sorting it, and counting facets. One instance per process.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "domain_search/catalogue_port.h"
#include "domain_search/index_port.h"
#include "domain_search/index_query.h"
#include "domain_search/search_request.h"
#include "domain_search/search_response.h"

namespace orvane::domain::search {

// How a search treats the last search context and an ensured sound.
struct SearchMode {
  bool keeps_context = false;                // the two search modes; the plain mode does not
  std::optional<EnsureIncludedDto> ensure;   // the mode with an ensured sound
  std::optional<std::uint64_t> run_id;
  static SearchMode plain() { return {}; }
  static SearchMode search(std::optional<EnsureIncludedDto> ensure,
                           std::optional<std::uint64_t> run_id) {
    return {true, std::move(ensure), run_id};
  }
};

// The newest search: its rows as positions of the index it ran on, the keys
// those positions held (to notice an index that changed under them), and the
// query to run again when it did. A first page orders only its own rows: until
// a later page or a re-sort needs the rest, `rows` holds that page and
// `unordered_hits` every match, ordered then without matching again.
// `resorted` is the newest re-sort of `rows`, kept for the pages after its
// first: its first `ordered` rows are in its order, the rest in none yet. It
// holds while the index's edit epoch stays where it was when it was sorted.
struct ResortedRows {
  SortOrder order;
  std::uint64_t edit_epoch = 0;
  std::vector<std::uint32_t> rows;
  std::size_t ordered = 0;
};
// The rows of an order read at once from place `from` to its end by the first
// later page that was not its last (the window asks for every page to the end
// as soon as that one is in), for the pages after it: each row with its
// ordinal and its place in that order, `resorted`, or the search's own order
// when that is null. They are the catalogue's while its mark over `libraries`
// is still `mark`, taken before they were read. A page's reply borrows its
// rows from `rows`; once every row has been lent, `rows` is let go (under
// `lending`), so the last page's reply frees them, not the next search: a
// page asked after that reads its rows anew.
struct ReadAheadRows {
  std::shared_ptr<const ResortedRows> resorted;
  std::size_t from = 0;
  std::vector<std::uint32_t> ordinals;
  std::vector<std::size_t> places;
  std::vector<std::uint32_t> libraries;
  CatalogueMark mark;
  mutable std::mutex lending;
  mutable std::shared_ptr<const std::vector<FileRow>> rows;
  mutable std::size_t lent = 0;
};
// `index_token` names the index the keys were read on (see
// SearchIndexPort::index_token): while it is still the one installed, the
// positions name the same sounds and need no look at their keys.
struct LastSearchContext {
  std::vector<std::uint32_t> rows;
  std::vector<std::optional<FileKey>> keys;
  std::optional<std::uint64_t> run_id;  // absent: the search carried no run id
  std::uint64_t generation = 0;
  IndexQuery query;
  std::shared_ptr<const RowSet> unordered_hits;
  std::shared_ptr<const ResortedRows> resorted;
  std::shared_ptr<const void> index_token;
  std::shared_ptr<const ReadAheadRows> read_ahead;
};

// The slot of the newest search, shared by every search and re-sort of the
// process (a state of its own, so a command can build a SearchService per call).
// A stored context is never changed: a page takes it shared, without copying
// its rows, and a change stores a new one in its place.
struct LastSearchStore {
  PoisonableMutex<std::shared_ptr<const LastSearchContext>> slot;
};

struct SortRequestDto {
  SortDto sort;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> trace_id;
  // With an offset the reply is one page of the kept result, `limit` rows from
  // there (to the end without a limit); without one the limit is only logged.
  std::optional<std::uint32_t> offset;
};
Result<SortRequestDto, std::string> sort_request_from_value(const Json& value);

// "ライブラリセットを確認できなかったため検索を中止しました (" + reason + ")。セット..."
std::string library_set_stop_text(std::string_view reason);

// A trace id recorded only when 1 to 32 characters of A-Z a-z 0-9 _ -.
bool is_recordable_trace_id(const std::optional<std::string>& trace_id);

class SearchService {
 public:
  using PendingSnapshot = std::function<std::vector<std::uint32_t>()>;

  SearchService(SearchIndexPort& index, CataloguePort& catalogue, PendingSnapshot pending,
                LastSearchStore& last);

  // The request, limited to 5000 rows, as the index query of a search: with the
  // active library set's members, unless `skip_library_set`.
  Result<IndexQuery, std::string> resolve_library_set_scope(UiSearchRequestDto request,
                                                            std::uint32_t limit);

  // Runs one search (see SearchMode). Errors are the display texts. A search
  // that keeps its context and asks for fewer rows than the cap still keeps
  // every hit up to the cap, and replies with its first rows only: the rest
  // are read as pages of the kept result, without searching again. Only the
  // replied rows are ordered at once; the rest when first needed.
  Result<SearchResponse, std::string> run_ui_search(UiSearchRequestDto request,
                                                    std::optional<SmartConditionSet> conditions,
                                                    const SearchMode& mode, bool skip_library_set);

  // search_files: run_ui_search in a search mode, with the span and phase log.
  Result<SearchResponse, std::string> search_files(UiSearchRequestDto request,
                                                   std::optional<EnsureIncludedDto> ensure,
                                                   std::optional<std::uint64_t> run_id);

  // sort_search_results: the last search in a new order. When the index changed
  // since that search, the search runs again on the current index first, so the
  // reply never mistakes stale positions for an empty result. Asked in the
  // search's own order the kept rows are not sorted again, so pages read after
  // a first page continue it exactly.
  Result<SearchResponse, std::string> sort_last_search(const SortRequestDto& request);

  // get_facet_counts: counts of the request by library, folder and tag.
  Result<OrderedJson, std::string> facet_counts(UiSearchRequestDto request);

  // A copy of the stored context as later pages see it (a first page's rest
  // ordered), for tests and diagnostics.
  std::optional<LastSearchContext> last_search_context();

 private:
  using SharedContext = std::shared_ptr<const LastSearchContext>;
  // The context with the rest of a first page ordered, stored in its place
  // unless a newer search replaced it meanwhile.
  Result<SharedContext, std::string> complete_context(IndexReadLease& lease, SharedContext context);
  // The context's rows in `order`, at least the first `needed` of them: the
  // kept re-sort when it still holds and reaches that far, else sorted now
  // (once past a first page, the rest at once) and kept for the next page
  // (`context` then names the context stored with it).
  Result<std::shared_ptr<const ResortedRows>, std::string> resorted_rows(IndexReadLease& lease,
                                                                         SharedContext& context,
                                                                         const SortOrder& order,
                                                                         std::size_t needed);
  // The rows of `rows`, in their order, with their ordinals; with `places`,
  // also each fetched row's index in `rows`.
  Result<void, std::string> load_result_rows(const std::vector<std::uint32_t>& rows,
                                             const std::vector<std::optional<FileKey>>& keys,
                                             SearchResponse& response,
                                             std::vector<std::size_t>* places = nullptr);
  // The page of `ordered` (rows `from` to `from + count`, cut from `resorted`,
  // or from the search's own order when null): from the rows an earlier page
  // read ahead while they hold; else read now, with the rest of the order
  // when the page is a later one that is not the last, kept for the pages
  // after it (`context` then names the context stored with them).
  Result<void, std::string> load_page_rows(IndexReadLease& lease, SharedContext& context,
                                           const std::shared_ptr<const ResortedRows>& resorted,
                                           const std::vector<std::uint32_t>& ordered,
                                           std::size_t from, std::size_t count,
                                           SearchResponse& response);

  SearchIndexPort& index_;
  CataloguePort& catalogue_;
  PendingSnapshot pending_;
  PoisonableMutex<SharedContext>& last_;
};

}  // namespace orvane::domain::search
