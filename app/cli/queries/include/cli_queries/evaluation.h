#pragma once
// Evaluating a sound query inside the program: its references, ranges and
// conditions over the search index, the catalogues and the scratch list, into
// the matched sounds in result order with the warnings met on the way.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/result_tokens.h"
#include "cli_queries/similarity_source.h"
#include "cli_queries/sound_query.h"
#include "database/db.h"
#include "domain_search/search_settings.h"
#include "domain_search/unread_libraries.h"
#include "search_index/state.h"

namespace orvane::cli::queries {

// One item of the scratch list as queries see it.
struct ScratchSound {
  std::uint32_t id = 0;
  std::string file_name;
  std::string path;  // the copy in the scratch area; empty when unknown
  std::int64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::optional<std::string> format_type;
  std::optional<std::uint32_t> sample_rate, bit_depth, channels, bit_rate;
  std::optional<std::int64_t> duration_ms;
  bool is_float = false;
  bool has_loop = false;  // both loop points are known
  std::map<std::string, std::string> metadata;  // title, artist, description, genre, ucs, ...
};

// The scratch list with each item's metadata, in list order.
using ScratchSource = std::function<Result<std::vector<ScratchSound>, CmdError>()>;

// What a query reads of the program. The functions may be empty: no scratch
// store, no home-scope state, no window to ask.
struct QueryServices {
  infra::database::Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  ResultTokenStore* tokens = nullptr;
  std::function<std::vector<std::uint32_t>()> pending_deletions;  // libraries being deleted
  ScratchSource scratch;                                                   // in list order
  std::function<std::optional<domain::search::HomeScope>()> home;
  std::function<Result<SoundKeys, CmdError>()> selection;  // the app window's selection
  std::shared_ptr<SimilaritySource> similarity;            // none: the similarity index is not there
  search_index::UiSearchFields search_fields;              // what --q searches without --q-fields
  std::shared_ptr<std::atomic<bool>> activity;             // set while long steps run
  std::function<bool()> stopped;                           // the reader has gone or asked to stop
  std::int64_t now_seconds = 0;                            // the command's clock, for now-<n>d
  TokenClock::time_point now{};                            // the command's start, for token ages
  std::uint32_t token_depth_limit = 8;                     // result tokens run again, nested
  // A changing command: home: that is unset or names what no longer exists
  // is refused instead of standing for every library.
  bool changing = false;
  // A changing command's keep: what the condition matches stays and the rest
  // goes, so every reference in it is on the side that decides what goes.
  bool keeping = false;
  // An export: what it leaves out is judged as a change's is, since
  // everything else would be written.
  bool exporting = false;
  // Runs once the smart rules named as ranges ran (and those a caller ran
  // before the evaluation, as get stats does for its groups), before the
  // evaluation reads the index: where a rebuild may swap the index between
  // the two reads. Tests swap it there; empty in the program.
  std::function<void()> after_smart_rules;
};

// A --similar-to ranking's bookkeeping for the reply.
struct SimilarReport {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> seed_hits;  // (seeds, files), seeds descending
  std::uint64_t total = 0;
  std::uint64_t unanalyzed = 0;
  std::uint64_t seeds_skipped = 0;
  bool capped = false;
};

struct Evaluation {
  SoundKeys keys;  // library sounds by name (or in the --sort order), then scratch items (library id 0)
  std::vector<std::string> warnings;
  std::vector<std::string> unmatched;  // references that matched no sound
  // Libraries a collection range holds sounds of whose catalogue cannot be
  // read: those sounds are left out, and a change says which and why.
  std::vector<domain::search::UnreadLibrary> unread_libraries;
  std::map<SoundKey, PathMatch> path_matches;
  std::uint64_t vanished = 0;  // sounds of result tokens that no longer exist
  std::optional<std::uint64_t> excluded_by_similarity;  // with --not-similar-to
  std::optional<SimilarReport> similar;                 // with --similar-to
  bool ordered = false;
};

// What a verb reads of the index about the matched sounds before the
// evaluation lets the index go: `rows` are the rows of the matched library
// sounds (the sounds of `evaluation.keys`) in the index the evaluation read,
// valid only while it is held. It reads through search_index/live_reads.h.
using WhileIndexHeld = std::function<Result<void, CmdError>(search_index::IndexAccess& access, const search_index::RowSet& rows,
                                                            const Evaluation& evaluation)>;

// Evaluates the query. Takes the index's rebuild guard shared for its whole
// work, `while_held` included; library connections and index parts one at a
// time. Errors: badArgs, notFound, ambiguous, badToken, notReady, internal,
// and those of `while_held`. Blocks; one thread.
Result<Evaluation, CmdError> evaluate_sound_query(const QueryServices& services, const SoundQuery& query,
                                                  const WhileIndexHeld& while_held = {});

// selection: for a changing command: the selection its request carried in
// (a copy each time), the window's refusal then, or the refusal of a
// request that carried none.
Result<SoundKeys, CmdError> prefetched_selection(const std::shared_ptr<const PrefetchedSelection>& fetched);

// Remainder of `path` below `root` (POSIX: exact bytes after NFC, "/" only;
// a backslash is a name character), or none when it is not inside.
std::optional<std::string> relative_under_root(std::string_view path, std::string_view root);

// The mark of the scratch list as it is now (item ids in list order).
std::string scratch_list_mark_of(const std::vector<ScratchSound>& items);

// "could not read library #{} while evaluating --where; ..." once per text.
void push_unique_text(std::vector<std::string>& list, std::string text);

// How many references that name nothing a reply names one by one; the rest
// are counted in one line.
inline constexpr std::size_t kUnmatchedShown = 5;
// "no sound matches: <reference>" for the first few of `unmatched`, then
// "<n> more references match no sound".
std::vector<std::string> unmatched_warnings(const std::vector<std::string>& unmatched);
std::string more_unmatched_warning(std::size_t more);

// The evaluation's warnings, then those of its unmatched references, for
// verbs that act on the sounds rather than list them: a path that matches
// nothing must not pass unnoticed.
std::vector<std::string> warnings_with_unmatched(const Evaluation& evaluation);

// "<reference> holds no sound": a reference to something that exists and is
// empty today, the empty set it is.
std::string holds_no_sound_warning(const std::string& reference);

// The refusal of a change (or, `exporting`, an export) in which a reference
// that is left out or kept names nothing (a path, an id, a folder, a
// position): what it stood for would be judged as if it were not there.
CmdError unmatched_reference_refusal(const std::string& reference, bool exporting = false);

}  // namespace orvane::cli::queries
