// --similar-to rankings and --not-similar-to filters over the similarity index.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "audio_core/decoder_library.h"
#include "base/logging.h"
#include "eval_context.h"
#include "search_index/column_store.h"

namespace orvane::cli::queries {
namespace {

constexpr std::size_t kMaxSeeds = 100;

// Who a refusal speaks of: the sounds of an option, or the one sound named.
struct SeedSubject {
  std::string what;  // "the --similar-to sounds", "this sound"
  bool plural = true;
};
SeedSubject option_seeds(std::string_view flag) { return {"the --" + std::string(flag) + " sounds", true}; }

// The seeds are compressed and the decoder libraries cannot be loaded here:
// their analysis can never finish, so no retry is offered.
CmdError decoder_missing(const SeedSubject& seeds) {
  return CmdError::make("unreadable", seeds.what + (seeds.plural ? " are" : " is") +
                                          " compressed and cannot be analyzed here: the decoder libraries "
                                          "(FFmpeg: " + std::string(audio_core::kDecoderLibraryNames) +
                                          ") cannot be loaded; " + (seeds.plural ? "the files are" : "the file is") +
                                          " fine")
      .with_hint(std::string("install the decoder libraries and restart Orvane: the analysis takes ") +
                 (seeds.plural ? "those sounds" : "it") + " then");
}

// The analysis could not read the seeds' files: no wait helps.
CmdError analysis_failed(const SeedSubject& seeds) {
  return CmdError::make("unreadable", seeds.what + " could not be analyzed, so a similar search cannot start from " +
                                          (seeds.plural ? "them: their files may be damaged" : "it: the file may be damaged"))
      .with_hint("check the file (orvane probe files <path>); once it reads again, rescan its library");
}
// The database's words of a seed whose analysis results could not be stored.
std::optional<std::string> unstored_words(std::string_view error) {
  // Nullopt means the error is of another kind; an empty string means it is this kind with no
  // detail, which in_parentheses turns into no text. Callers must therefore test the optional and
  // not the string.
  const std::string prefix = std::string(kSeedUnstoredText) + ": ";
  if (error.substr(0, prefix.size()) != prefix) return std::nullopt;
  return std::string(error.substr(prefix.size()));
}

std::string in_parentheses(const std::string& words) { return words.empty() ? "" : " (" + words + ")"; }

// The seeds were not analysed because the database would not take the
// results: waiting does not help while the disk stays full; the analysis
// tries again by itself once there is space.
CmdError results_unstored(const SeedSubject& seeds, const std::string& words) {
  return CmdError::make("writeFailed", seeds.what + (seeds.plural ? " have" : " has") +
                                           " not been analyzed: the analysis could not store its results" +
                                           in_parentheses(words) + "; it tries again by itself once there is space")
      .with_hint("free some space on the drive of the data folder, then retry once the analysis has stored its "
                 "results (see the app's status)");
}

// The seeds a search could not start from, by why: still waiting, never to be
// analysed here (no decoder library), their files could not be read, their
// results could not be stored, or gone.
struct SkippedSeeds {
  std::uint64_t waiting = 0, undecodable = 0, failed = 0, gone = 0, unstored = 0;
  std::string store_words;  // the first unstored seed's

  // False for an error that is not a seed's own.
  bool count(const std::string& error) {
    // Matched by prefix, since this error carries the database's words after it; the other reasons
    // are compared as whole texts.
    if (auto words = unstored_words(error)) {
      if (unstored++ == 0) store_words = std::move(*words);
    } else if (error == kSeedDecoderMissingText) ++undecodable;
    else if (error == kSeedAnalysisFailedText) ++failed;
    else if (error == kSeedNotReadyText) ++waiting;
    else if (error == kSeedMissingText) ++gone;
    else return false;
    return true;
  }
  std::uint64_t total() const { return waiting + undecodable + failed + gone + unstored; }
  // Whether some of them may still be analysed (so a missing model is the reason to give).
  bool waits() const { return waiting + gone + unstored > 0 || total() == 0; }

  // Why none of them could be used: what is wrong with their files when no
  // seed waits, that the results could not be stored, else that they wait
  // (the model is known to be there).
  CmdError refusal(std::string_view flag) const {
    // The order decides which reason is named when several apply. Two damaged files and one
    // undecodable give the damaged-file refusal. Add one seed still waiting and waits() is true,
    // so the answer becomes notReady; add an unstored one instead and it is writeFailed.
    if (!waits() && failed > 0) return analysis_failed(option_seeds(flag));
    if (!waits() && undecodable > 0) return decoder_missing(option_seeds(flag));
    if (unstored > 0) return results_unstored(option_seeds(flag), store_words);
    return CmdError::make("notReady", "none of the --" + std::string(flag) + " sounds has been analyzed yet")
        .with_hint("wait until the analysis finishes (see the app's status), then retry");
  }

  // One warning per reason, for the seeds left out of a search that ran.
  void warn(EvalContext& context, std::string_view flag) const {
    const std::string of = " of the --" + std::string(flag) + " sounds ";
    if (failed > 0)
      context.warn(std::to_string(failed) + of + "could not be analyzed (their files may be damaged) and were not used");
    if (undecodable > 0)
      context.warn(std::to_string(undecodable) + of +
                   "are compressed and cannot be analyzed here (the decoder libraries cannot be loaded) and were not used");
    if (unstored > 0)
      context.warn(std::to_string(unstored) + of + "have not been analyzed (the analysis could not store its results" +
                   (store_words.empty() ? "" : ": " + store_words) + ") and were not used");
    if (waiting > 0) context.warn(std::to_string(waiting) + of + "have not been analyzed yet and were not used");
    if (gone > 0) context.warn(std::to_string(gone) + of + "no longer exist and were not used");
  }
};

// The largest --limit, and also the search depth per seed when all is set.
constexpr std::uint32_t kMaxSimilarLimit = 5000;
// Hits asked of each seed when there are several; with one seed it is the lower bound of the
// depth.
constexpr std::size_t kMultiSeedDepth = 200;
// The largest number of candidates the embedding comparison takes; exactly 50000 still runs.
constexpr std::uint64_t kNotSimilarCap = 50000;

// The way into the scratch is the window's show similar; a program without
// its window refuses that verb, and a scratch add from the command line
// brings the file in there.
CmdError not_registered(const EvalContext& context, std::string_view option, const std::string& what) {
  const std::string_view bring_in = context.window_open() ? "orvane show similar <path>"
                                                          : "orvane update collection scratch: --add <path>";
  return CmdError::make("notRegistered", "--" + std::string(option) + " takes a registered or scratch sound, not: " + what)
      .with_hint("add the file to the scratch first (" + std::string(bring_in) + " brings it in), then use scratch:#<n>");
}

// The keys among `keys` that the search index holds.
Result<std::set<SoundKey>, CmdError> existing_keys(EvalContext& context, const SoundKeys& keys) {
  // The set is built from the index columns, so what a caller finds missing is what the index
  // lacks. Scratch keys are not passed in here: they are checked against the scratch list instead.
  std::set<SoundKey> out;
  if (keys.empty()) return out;
  auto rows = context.rows_of_keys(keys);
  ORVANE_TRY(rows);
  auto mapped = context.with_view([&](search_index::IndexView& view) {
    for (auto r : *rows) out.insert({view.column_store.library_id[r], view.column_store.file_id[r]});
  });
  ORVANE_TRY(mapped);
  return out;
}

// (row, key) of every candidate row.
Result<std::vector<std::pair<std::uint32_t, SoundKey>>, CmdError> candidate_keys(EvalContext& context,
                                                                               const search_index::RowSet& rows) {
  return context.with_view([&](search_index::IndexView& view) {
    std::vector<std::pair<std::uint32_t, SoundKey>> out;
    out.reserve(rows.cardinality());
    for (auto r : rows) out.push_back({r, {view.column_store.library_id[r], view.column_store.file_id[r]}});
    return out;
  });
}

Result<SimilaritySource*, CmdError> loaded_source(EvalContext& context) {
  auto* source = context.services().similarity.get();
  if (!source)
    return unexpected(CmdError::make("notReady", "the similarity index is not available yet")
                          .with_hint("wait until the app has finished loading, then retry"));
  context.mark_activity();
  auto loaded = source->load();
  context.mark_activity();
  ORVANE_TRY(loaded);
  return source;
}

// High leaves the switch and gets 0.4, as would any value outside the enumerators. Medium gives
// 0.5 and Low 0.6; close_to_any receives the number as it is.
float threshold_of(Strength strength) {
  switch (strength) {
    case Strength::Medium: return 0.5f;
    case Strength::Low: return 0.6f;
    case Strength::High: break;
  }
  return 0.4f;
}

}  // namespace

// Tells whether one sound must be refused as a seed. Nullopt means no refusal, which covers a
// usable embedding but also errors not named here, and a seed that is merely waiting when the
// model has no problem. A failed load is returned as it is.
std::optional<CmdError> seed_refusal(SimilaritySource& source, const SoundKey& seed, bool ask_model) {
  if (auto loaded = source.load(); !loaded) return std::move(loaded.error());
  auto embedding = source.seed_embedding(seed);
  if (embedding) return std::nullopt;
  const SeedSubject one{"this sound", false};
  if (embedding.error() == kSeedAnalysisFailedText) return analysis_failed(one);
  if (embedding.error() == kSeedDecoderMissingText) return decoder_missing(one);
  const auto words = unstored_words(embedding.error());
  // A waiting or unstored seed may have a deeper cause: if the model itself has a problem, that is
  // the reason to give, so it comes ahead of results_unstored. Without ask_model a waiting seed
  // gives nullopt and an unstored one still gets its refusal.
  if ((words || embedding.error() == kSeedNotReadyText) && ask_model)
    if (auto problem = source.model_problem()) return problem;
  if (words) return results_unstored(one, *words);
  return std::nullopt;
}

// Sounds named one by one must exist, or the whole command is refused; members of sets (the
// checked list, the window selection, a result token) that are gone are dropped with a warning.
// direct and sets keep the two apart until both are checked. The result has no duplicates, is
// never empty and holds at most 100 keys.
Result<SoundKeys, CmdError> resolve_similarity_seeds(EvalContext& context, const std::vector<SoundRef>& refs,
                                                     std::string_view option) {
  auto libraries = context.libraries();
  ORVANE_TRY(libraries);
  SoundKeys direct, sets;
  // Library files named by id, with the text to quote if they turn out missing. They are looked up
  // together after the loop, with one index query instead of one per reference.
  std::vector<std::pair<SoundKey, std::string>> check;
  for (const auto& ref : refs) {
    if (auto* file = std::get_if<FileRef>(&ref)) {
      auto library = std::find_if((*libraries)->begin(), (*libraries)->end(),
                                  [&](const LibraryInfo& l) { return l.uuid == file->library_uuid; });
      if (library == (*libraries)->end()) return unexpected(not_registered(context, option, sound_ref_text(ref)));
      SoundKey key{static_cast<std::int32_t>(library->id), file->file_id};
      direct.push_back(key);
      check.emplace_back(key, sound_ref_text(ref));
    } else if (auto* scratch = std::get_if<ScratchRef>(&ref)) {
      auto items = context.scratch_items();
      ORVANE_TRY(items);
      // A position only means something in the list it was counted in, so a differing mark is
      // refused before the number is used. A reference without a mark is taken against the present
      // list.
      if (!scratch->list_mark.empty() && scratch->list_mark != scratch_list_mark_of(**items))
        return unexpected(stale_position_error(*scratch));
      // Numbers start at 1: with three items, 1 to 3 are valid. 0 has to be caught here because
      // number - 1 is the index used below.
      if (scratch->number == 0 || scratch->number > (*items)->size())
        return unexpected(CmdError::make("notFound", "there is no scratch:#" + std::to_string(scratch->number)));
      // Stored by the item's own id, not its position, under library id 0, which stands for the
      // scratch.
      direct.push_back({0, (**items)[scratch->number - 1].id});
    } else if (auto* path = std::get_if<PathRef>(&ref)) {
      auto found = resolve_seed_path(context, path->path);
      ORVANE_TRY(found);
      if (!*found) return unexpected(not_registered(context, option, path->path));
      direct.insert(direct.end(), (*found)->keys.begin(), (*found)->keys.end());
    } else if (auto* app = std::get_if<AppSetRef>(&ref)) {
      if (app->checked) {
        auto keys = checked_list_keys(context);
        ORVANE_TRY(keys);
        sets.insert(sets.end(), keys->begin(), keys->end());
      } else {
        auto keys = context.window_selection();
        ORVANE_TRY(keys);
        sets.insert(sets.end(), (*keys)->begin(), (*keys)->end());
      }
    } else {
      // This branch takes the one remaining alternative. A new kind of SoundRef needs its own
      // branch above, or std::get throws here.
      const auto& token = std::get<ResultRef>(ref).token;
      auto hit = context.services().tokens->lookup(token, context.services().now);
      if (!hit) return unexpected(bad_token_error(hit.error(), token));
      sets.insert(sets.end(), hit->keys->begin(), hit->keys->end());
    }
  }

  SoundKeys checked_direct;
  for (const auto& c : check) checked_direct.push_back(c.first);
  auto existing = existing_keys(context, checked_direct);
  ORVANE_TRY(existing);
  for (const auto& [key, text] : check)
    if (!existing->count(key))
      return unexpected(CmdError::make("notFound", "--" + std::string(option) + ": no sound " + text)
                            .with_hint("check the id (see: orvane search sounds)"));

  if (!sets.empty()) {
    auto items = context.scratch_items();
    ORVANE_TRY(items);
    std::set<std::uint32_t> scratch_ids;
    for (const auto& item : **items) scratch_ids.insert(item.id);
    SoundKeys library_sets;
    for (const auto& k : sets)
      if (k.library_id != 0) library_sets.push_back(k);
    auto present = existing_keys(context, library_sets);
    ORVANE_TRY(present);
    SoundKeys kept;
    for (const auto& k : sets) {
      // The range test guards the cast: without it a file id of 4294967301 would become 5 and
      // match scratch item 5.
      const bool exists = k.library_id == 0
                              ? k.file_id >= 0 && k.file_id <= std::int64_t{UINT32_MAX} &&
                                    scratch_ids.count(static_cast<std::uint32_t>(k.file_id)) > 0
                              : present->count(k) > 0;
      if (exists) kept.push_back(k);
    }
    if (const auto gone = sets.size() - kept.size(); gone > 0) {
      logging::warn("orvane::cli", "CLI: シードの集合のうち消えた音を除きました flag={} gone={}", option, gone);
      context.warn(std::to_string(gone) + " of the --" + std::string(option) + " sounds no longer exist and were not used");
    }
    direct.insert(direct.end(), kept.begin(), kept.end());
  }
  if (direct.empty()) return unexpected(CmdError::make("badArgs", "--" + std::string(option) + " resolved to no sounds"));
  SoundKeys seeds;
  std::set<SoundKey> seen;
  // The set filters and the vector keeps the order of first appearance; sounds named directly come
  // before those from sets.
  for (const auto& k : direct)
    if (seen.insert(k).second) seeds.push_back(k);
  // Tested after the duplicates are gone, so 120 references to 90 sounds pass.
  if (seeds.size() > kMaxSeeds)
    return unexpected(CmdError::make("badArgs", "--" + std::string(option) + " resolved to " + std::to_string(seeds.size()) +
                                                    " sounds; up to " + std::to_string(kMaxSeeds) + " can be used"));
  return seeds;
}

// Each seed is searched on its own and the hit lists are merged: a sound ranks by how many seeds
// found it, then by its mean score. Seeds that cannot be used are skipped with a warning and the
// ranking goes on with the rest; with none left it is refused.
Result<SimilarRanking, CmdError> rank_similar_to(EvalContext& context, const std::vector<SoundRef>& seed_refs,
                                                 std::optional<std::uint32_t> min_seed_hits, std::uint32_t limit,
                                                 bool all, const search_index::RowSet& candidates) {
  if (limit > kMaxSimilarLimit)
    return unexpected(CmdError::make("badArgs", "--limit with --similar-to is at most " + std::to_string(kMaxSimilarLimit) +
                                                    " (the app's similar search limit)"));
  auto seeds = resolve_similarity_seeds(context, seed_refs, "similar-to");
  ORVANE_TRY(seeds);
  auto triples = candidate_keys(context, candidates);
  ORVANE_TRY(triples);
  SoundKeys candidate_list;
  candidate_list.reserve(triples->size());
  std::map<SoundKey, std::uint32_t> row_of;
  for (const auto& [row, key] : *triples) {
    candidate_list.push_back(key);
    row_of.emplace(key, row);
  }
  auto source = loaded_source(context);
  ORVANE_TRY(source);

  SimilarRanking out;
  // Counted over the candidates, before any search, so it reports on the sounds searched among and
  // not on the seeds.
  out.report.unanalyzed = (*source)->count_not_analyzed(candidate_list);
  // One seed with limit 50 searches 200 deep, and with limit 1000 it searches 1000 deep. Two or
  // more seeds use 200 each whatever the limit, and all uses 5000.
  const std::size_t depth = all ? kMaxSimilarLimit : seeds->size() >= 2 ? kMultiSeedDepth
                                                                        : std::max<std::size_t>(limit, kMultiSeedDepth);
  std::vector<std::vector<SimilarityHit>> lists;
  SkippedSeeds skipped;
  (*source)->set_candidates(candidate_list);
  for (const auto& seed : *seeds) {
    context.mark_activity();
    auto hits = (*source)->find_similar(seed, depth);
    context.mark_activity();
    if (!hits) {
      // count returns false for an error that is not about the seed, and that ends the command
      // instead of passing as a skipped seed.
      if (skipped.count(hits.error())) continue;
      return unexpected(internal_error("similar search failed: " + hits.error()));
    }
    lists.push_back(std::move(*hits));
  }
  out.report.seeds_skipped = skipped.total();
  if (lists.empty()) {
    context.mark_activity();
    // The model is asked about only when some seed could still be analysed. Its problem then
    // explains the wait, and it has to be ruled out first because refusal takes the model to be
    // there.
    if (skipped.waits())
      if (auto problem = (*source)->model_problem()) return unexpected(std::move(*problem));
    return unexpected(skipped.refusal("similar-to"));
  }
  skipped.warn(context, "similar-to");
  // A list as long as the depth may have been cut there, so the index could hold more matches and
  // the total may be too low. That marks the report as capped.
  const bool saturated = std::any_of(lists.begin(), lists.end(), [&](const auto& l) { return l.size() >= depth; });
  const std::uint32_t minimum = min_seed_hits.value_or(1);

  struct Aggregate {
    std::uint32_t hits = 0;
    float score_sum = 0;
  };
  std::map<SoundKey, Aggregate> aggregate;
  const std::set<SoundKey> seed_set(seeds->begin(), seeds->end());
  for (const auto& list : lists)
    for (const auto& hit : list) {
      // One seed may be found by another; seeds are not results, so they are left out of every
      // count below.
      if (seed_set.count(hit.key)) continue;
      auto& a = aggregate[hit.key];
      ++a.hits;
      a.score_sum += hit.score;
    }
  // Sounds found by 3, 2, 2 and 1 seeds give the pairs (3,1), (2,2), (1,1), most hits first. Built
  // before the minimum is applied, so it shows what another min_seed_hits would give.
  std::map<std::uint32_t, std::uint64_t, std::greater<>> by_hits;
  for (const auto& [key, a] : aggregate) ++by_hits[a.hits];
  out.report.seed_hits.assign(by_hits.begin(), by_hits.end());

  struct Ranked {
    SoundKey key;
    std::uint32_t hits;
    float mean;
  };
  std::vector<Ranked> ranked;
  // An entry is made only when a hit is counted, so hits is at least 1 and the division never
  // meets zero. Scores of 0.8 and 0.6 give a mean of 0.7.
  for (const auto& [key, a] : aggregate)
    if (a.hits >= minimum) ranked.push_back({key, a.hits, a.score_sum / static_cast<float>(a.hits)});
  out.report.total = ranked.size();
  // A sound with two hits and a mean of 0.5 stands before one with a single hit of 0.9. The key as
  // the last tie-break gives equal sounds a fixed order.
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.hits != b.hits) return a.hits > b.hits;
    if (a.mean != b.mean) return a.mean > b.mean;
    return a.key < b.key;  // library id, then file id
  });
  if (limit > 0 && ranked.size() > limit) ranked.resize(limit);
  for (const auto& r : ranked)
    if (row_of.count(r.key)) out.keys.push_back(r.key);
  out.report.capped = saturated || out.report.total > limit;
  return out;
}

// Removes from rows the sounds close to any of the seeds. A condition of another kind returns at
// once with rows and the counter untouched. Seeds are resolved and their embeddings read before
// rows is looked at, so unusable seeds are refused even when nothing is left to filter.
Result<void, CmdError> apply_not_similar_to(EvalContext& context, const SelectExpr& condition, search_index::RowSet& rows) {
  if (condition.kind != SelectExpr::Kind::NotSimilarTo) return {};
  auto seeds = resolve_similarity_seeds(context, condition.refs, "not-similar-to");
  ORVANE_TRY(seeds);
  const float threshold = threshold_of(condition.strength);
  auto source = loaded_source(context);
  ORVANE_TRY(source);
  std::vector<std::vector<float>> embeddings;
  SkippedSeeds skipped;
  for (const auto& seed : *seeds) {
    context.mark_activity();
    auto embedding = (*source)->seed_embedding(seed);
    context.mark_activity();
    if (embedding) {
      embeddings.push_back(std::move(*embedding));
      continue;
    }
    logging::warn("orvane::cli", "CLI: --not-similar-to のシードの埋め込みを引けず飛ばしました library_id={} file_id={} error={}",
                  seed.library_id, seed.file_id, embedding.error());
    // A database error's text counts with the seeds still waiting, as before.
    if (!skipped.count(embedding.error())) ++skipped.waiting;
  }
  if (embeddings.empty()) {
    context.mark_activity();
    if (skipped.waits())
      if (auto problem = (*source)->model_problem()) return unexpected(std::move(*problem));
    return unexpected(skipped.refusal("not-similar-to"));
  }
  skipped.warn(context, "not-similar-to");
  std::uint64_t removed = 0;
  if (!rows.isEmpty()) {
    const std::uint64_t n = rows.cardinality();
    if (n > kNotSimilarCap)
      return unexpected(CmdError::make("badArgs", "--not-similar-to can check up to " + std::to_string(kNotSimilarCap) +
                                                      " sounds, but the other conditions leave " + std::to_string(n))
                            .with_hint("narrow the search with --in, --q, --tag or --where first"));
    auto triples = candidate_keys(context, rows);
    ORVANE_TRY(triples);
    SoundKeys candidates;
    candidates.reserve(triples->size());
    for (const auto& [row, key] : *triples) candidates.push_back(key);
    context.mark_activity();
    const auto close = (*source)->close_to_any(candidates, embeddings, threshold);
    context.mark_activity();
    // Loops over the copied pairs, not over rows, because rows is changed inside the loop.
    for (const auto& [row, key] : *triples)
      if (close.count(key)) {
        rows.remove(row);
        ++removed;
      }
  }
  // Adds to the count of earlier calls. The value is set even when nothing was removed, so a zero
  // here differs from an empty optional, which this function leaves alone when it returns early.
  context.not_similar_removed = context.not_similar_removed.value_or(0) + removed;
  return {};
}

}  // namespace orvane::cli::queries
