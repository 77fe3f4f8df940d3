// The exclusion stage of a search evaluation and its errors.
#include "mcp_support/acoustic_exclusion.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <limits>
#include <shared_mutex>
#include <unordered_set>

#include "domain_search/catalogue_lookups.h"
#include "domain_search/text_util.h"
#include "domain_similarity/index_loader.h"
#include "mcp_support/query_evaluation.h"
#include "search_index/live_reads.h"

namespace orvane::mcp_support {

namespace dsim = domain::similarity;

// Takes out of a search's row set the sounds that resemble given references. Reference keys become
// embeddings, rows become file keys, each distinct key is scored in parallel, and the rows of
// matching files are dropped in one step at the end, so an error on the way leaves the rows as
// they were. Failures travel as plain strings, and check_exclusion_limits later recognises the
// limit ones by their exact text, so callers must hand them on unchanged.
const std::string_view kTooManySeedsMessage =
    "exclude_similar_to resolves to more than 100 items; narrow it down (use a smaller collection, a "
    "reference_index node that holds fewer files, or result_handle + indexes to name the specific sounds to "
    "exclude by)";

// Covers both an empty reference list and a list where no key gave an embedding. Both raise the
// same error, so the text has to name unfinished analysis as well as references that are gone.
const std::string_view kSeedsUnavailableMessage =
    "none of the items you asked to exclude by have an audio embedding available, so nothing can be compared "
    "against them. They may still be computing, or these files may not be analyzable at all - the server cannot "
    "tell which, and the app has no screen that reports it. Retrying immediately will NOT help, and do not "
    "promise a time estimate. Re-run the search WITHOUT exclude_similar_to and say plainly that the acoustic "
    "exclusion could not be applied, or pick exclusion seeds from a library whose material has finished "
    "analyzing. The references can also have gone away entirely since you named them - a scratch sound the user "
    "removed, a collection they deleted - and a number that pointed at one then points at something else or at "
    "nothing, so re-read the current numbers or name a different reference rather than reusing the ones from "
    "earlier in this conversation";

namespace {

// The 50000 is written out in the text and does not follow kMaxExclusionCandidates by itself.
constexpr std::string_view kTooManyCandidatesMessage =
    "too many candidates to apply the acoustic exclusion to (the limit is 50000). Narrow the search first - add "
    "search terms, a UCS category, format/duration/rating filters, a scope_index node, or base_handle - and "
    "re-run with exclude_similar_to on the smaller result";

// A plain sum of products with no division by the lengths, so it is a cosine only for embeddings
// of unit length. The thresholds are compared with this raw value.
float dot(const dsim::Embedding& a, const dsim::Embedding& b) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// Unequal keys may share a hash. Where std::hash leaves integers unchanged, file 1 of library 32
// and file 2 of library 1 both give 63, and only the key comparison tells them apart.
struct KeyHash {
  std::size_t operator()(const FileKey& k) const noexcept {
    return std::hash<std::int64_t>()(k.file_id) * 31u + k.library_id;
  }
};

}  // namespace

// A stronger exclusion has a lower threshold, because less likeness is then enough to drop a
// sound. Absent and blank both mean high, " Medium " gives 0.5, and an unknown word gives none,
// which the caller must tell apart from the default.
std::optional<float> exclusion_threshold(const std::optional<std::string>& strength) {
  if (!strength) return 0.4f;
  std::string t = domain::search::ascii_lowercase(domain::search::trim_unicode_whitespace(*strength));
  if (t.empty() || t == "high") return 0.4f;
  if (t == "medium") return 0.5f;
  if (t == "low") return 0.6f;
  return std::nullopt;
}

// Returns the number of rows removed, not of distinct files. refs.nodes is not read here: the
// files of tree nodes take part only if the caller has put them into refs.keys.
Result<std::uint32_t, std::string> apply_acoustic_exclusion(infra::database::Db& db,
                                                            search_index::IndexAccess& index,
                                                            search_index::RowSet& rows, const ExclusionRefs& refs,
                                                            const ExclusionSources& sources) {
  // No exclusion asked for is a success with 0 removed. One that was asked for but has no keys is
  // an error, so an unfiltered result is never passed off as a filtered one.
  if (!refs.given) return 0u;
  if (refs.keys.empty()) return unexpected(std::string(kSeedsUnavailable));
  // Counts the keys as given, duplicates included, before an embedding is read.
  if (refs.keys.size() > kMaxExclusionSeeds) return unexpected(std::string(kTooManySeeds));
  if (sources.similarity == nullptr) return unexpected(std::string("similarity index not available"));
  // Must come before the seed lookups and the scoring below, which both read this index.
  if (auto loaded = dsim::load_similarity_index(db, *sources.similarity); !loaded) {
    return unexpected(loaded.error().display());
  }
  // A reference without a usable embedding narrows the group without a word.
  std::vector<dsim::Embedding> references;
  for (const auto& key : refs.keys) {
    auto embedding = dsim::seed_embedding(db, *sources.similarity, sources.scratch, key.library_id, key.file_id);
    if (embedding) references.push_back(*embedding);
  }
  // One usable reference is enough to go on.
  if (references.empty()) return unexpected(std::string(kSeedsUnavailable));
  // Checked after the references, so a search that fails on both counts reports the references
  // first.
  if (rows.cardinality() > kMaxExclusionCandidates) return unexpected(std::string(kTooManyCandidates));

  // Each row with its file; rows past the columns' end have none and stay.
  std::vector<std::pair<std::uint32_t, FileKey>> mapped;
  {
    auto sounds = search_index::sounds_of_row_set(index, rows);
    if (!sounds) return unexpected(std::move(sounds).error());
    mapped.reserve(sounds->size());
    for (const auto& [row, key] : *sounds)
      mapped.push_back({row, FileKey{static_cast<std::uint32_t>(key.library_id), key.file_id}});
  }
  // Should several rows carry the same key, it is scored once and the outcome applies to all of
  // them.
  std::unordered_set<FileKey, KeyHash> candidates;
  for (const auto& [row, key] : mapped) candidates.insert(key);
  std::vector<FileKey> unique(candidates.begin(), candidates.end());

  // One list per thread, so matches are collected without a lock and merged after the loop.
  tbb::combinable<std::vector<FileKey>> found;
  {
    // Held by the calling thread for the whole loop. parallel_for returns only when its workers
    // are done, so they read the index under this lock.
    std::shared_lock lock(sources.similarity->index_lock());
    const auto& sim = sources.similarity->index();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, unique.size(), 256),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        auto& mine = found.local();
                        for (std::size_t i = range.begin(); i < range.end(); ++i) {
                          const FileKey& k = unique[i];
                          // Library 0 stands for scratch items, and an id above the signed 32-bit
                          // maximum would not survive the cast below. Such rows are never scored
                          // and stay in the result.
                          if (k.library_id == 0 ||
                              k.library_id > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
                            continue;
                          }
                          auto vector = sim.indexed_embedding(static_cast<std::int32_t>(k.library_id), k.file_id);
                          if (!vector) continue;  // not analysed yet: never similar
                          // The first reference that reaches the threshold settles it, and
                          // equality counts. At 0.5, scores of 0.3 and 0.5 against two references
                          // drop the sound.
                          for (const auto& reference : references) {
                            if (dot(*vector, reference) >= refs.threshold) {
                              mine.push_back(k);
                              break;
                            }
                          }
                        }
                      });
  }
  std::unordered_set<FileKey, KeyHash> similar;
  found.combine_each([&](const std::vector<FileKey>& part) { similar.insert(part.begin(), part.end()); });

  std::uint32_t removed = 0;
  search_index::RowSet drop;
  // Goes over rows rather than keys: if two rows share one similar file, both go and the count
  // rises by 2.
  for (const auto& [row, key] : mapped) {
    if (!similar.contains(key)) continue;
    drop.add(row);
    if (removed < std::numeric_limits<std::uint32_t>::max()) ++removed;
  }
  rows -= drop;
  return removed;
}

// Limit errors become messages the client can act on. Any other text, such as "similarity index
// not available", is an internal error, the one case where the context is used.
mcp::McpError check_exclusion_limits(std::string_view context, std::string_view error) {
  if (error == kTooManySeeds) return mcp::invalid_params(std::string(kTooManySeedsMessage));
  if (error == kTooManyCandidates) return mcp::invalid_params(std::string(kTooManyCandidatesMessage));
  if (error == kSeedsUnavailable) return mcp::invalid_params(std::string(kSeedsUnavailableMessage));
  return mcp::internal_error(context, error);
}

}  // namespace orvane::mcp_support
