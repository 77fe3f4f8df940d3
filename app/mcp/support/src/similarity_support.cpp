// Scope, errors, ranking and result handles of the similarity tools.
#include "mcp_support/similarity_support.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/logging.h"
#include "domain_search/text_util.h"
#include "domain_similarity/seed_search.h"
#include "mcp_support/library_scope.h"
#include "mcp_support/query_evaluation.h"
#include "search_index/live_reads.h"
#include "search_index/text.h"

namespace orvane::mcp_support {

namespace dsim = domain::similarity;

// Sent word for word as the error's message by check_seed_embedding, with no data field beside it,
// so each of these texts has to hold both the reason and the next step.
const std::string_view kSeedMissingMessage =
    "the seed sound no longer exists - it was removed from wherever you named it (a library file that is gone, "
    "or a scratch sound the user deleted). Numbers are re-read from the screen each time, so ask for the current "
    "one rather than reusing a number from earlier in this conversation";

// Used only while the audio model is present; without it the same failure gets
// kAudioModelMissingMessage. A test pins the last 18 characters, "instead of waiting".
const std::string_view kSeedNotReadyMessage =
    "the seed has no audio embedding available. It may still be computing, or this file may not be analyzable "
    "at all - the server cannot tell which, and the app has no screen that reports it. Retrying immediately will "
    "NOT help, and do not promise a time estimate. Other files added in the same library batch are likely in the "
    "same state, so do not try them one by one. Run one control experiment instead: an orvane_search over a "
    "different part of the library (library_scope home or others, or a scope_index node the user gave you) "
    "followed by orvane_similar on an item of that result. If that works, only this seed's library lacks "
    "embeddings, so continue from the library that answered; if it fails too, embeddings are unavailable "
    "everywhere for now - say so plainly and switch to keyword and UCS based searching instead of waiting";

const std::string_view kSeedDecoderMissingMessage =
    "the seed is a compressed file (MP3, FLAC, AAC/M4A or Ogg) that cannot be analyzed on this machine: the decoder "
    "libraries (FFmpeg: libavutil, libavcodec, libavformat) cannot be loaded. The file itself is fine. Retrying will "
    "NOT help: every compressed sound is in the same state until the user installs those libraries and restarts "
    "Orvane. Tell the user so, and meanwhile search from a WAV or AIFF sound, or by keywords and UCS categories";

const std::string_view kSeedAnalysisFailedMessage =
    "the seed could not be analyzed: the analysis could not read its audio, so the file may be damaged (cut off, "
    "or not audio at all). Retrying will NOT help while the file stays as it is. Tell the user that this sound could "
    "not be analyzed and to check whether the file is damaged, and start the similar search from another sound "
    "meanwhile";

// The "{}" is filled in by check_seed_embedding with find and replace, not by a formatting call.
// Keep exactly one: without it find gives npos and replace throws std::out_of_range.
const std::string_view kSeedUnstoredMessage =
    "the seed has no audio embedding yet: the analysis could not store its results ({}) - the disk of the data "
    "folder is full. It tries again by itself once there is space; retrying now will NOT help while the disk stays "
    "full, and every sound not analyzed yet is in the same state. Tell the user that the data folder's disk is full "
    "and to free some space on it, and meanwhile search from sounds that answered before, or by keywords and UCS "
    "categories";

const std::string_view kAudioModelMissingMessage =
    "similar-sound search needs the audio model, which is not installed: no sound has an audio embedding, and none "
    "will until the file models/clap/audio_model_quantized.onnx is put beside the program or in its data folder "
    "(see \"Model files\" in the README). Retrying will NOT help. Tell the user so; once the file is in place the "
    "analysis starts without a restart. Meanwhile search by keywords and UCS categories instead";

// Turns a library scope into the population a similar search may draw from. The result is a
// default Population when nothing restricts it, Empty when the restriction names nothing, and
// otherwise the library and file ids of the live index rows that fall within it. A failing step
// ends the call with an internal error.
Result<Population, mcp::McpError> resolve_similar_scope(infra::database::Db& db, search_index::IndexAccess& index,
                                                        const domain::search::HomeScope& home, LibraryScope scope) {
  constexpr std::string_view kFailed = "similar scope resolution failed";
  auto restriction = library_set_member_scope(db, home, scope);
  if (!restriction) return unexpected(mcp::internal_error(kFailed, restriction.error()));
  Population out;
  // An unset restriction and an empty one are opposites: the first lets everything through, the
  // second nothing. Testing them as one would turn a scope without libraries into the whole index.
  if (!*restriction) return out;
  if ((*restriction)->empty()) {
    out.kind = Population::Kind::Empty;
    return out;
  }
  out.kind = Population::Kind::Keys;
  std::unordered_set<std::uint32_t> wanted((*restriction)->begin(), (*restriction)->end());
  auto live = search_index::every_indexed_row(index);
  if (!live) return unexpected(mcp::internal_error(kFailed, live.error()));
  auto sounds = search_index::sounds_of_row_set(index, *live, &wanted);
  if (!sounds) return unexpected(mcp::internal_error(kFailed, sounds.error()));
  // The row number is dropped and only the library and file ids are kept. The kind stays Keys even
  // if no live row matched, so keys may be empty here too.
  for (const auto& [row, key] : *sounds) out.keys.insert({key.library_id, key.file_id});
  return out;
}

// Sorts a failure text by exact comparison: the known seed failures become invalid params with
// advice, and everything else an internal error. A single extra trailing space is enough to land
// in the internal branch.
mcp::McpError check_seed_embedding(std::string_view failure, bool audio_model_present) {
  if (failure == dsim::kSeedMissing) return mcp::invalid_params(std::string(kSeedMissingMessage));
  if (failure == dsim::kSeedNotReady)
    return mcp::invalid_params(std::string(audio_model_present ? kSeedNotReadyMessage : kAudioModelMissingMessage));
  // The model flag is not looked at here or for a missing decoder: these failures get the same
  // text whether or not the model is installed.
  if (failure == dsim::kSeedAnalysisFailed) return mcp::invalid_params(std::string(kSeedAnalysisFailedMessage));
  if (failure == dsim::kSeedDecoderMissing) return mcp::invalid_params(std::string(kSeedDecoderMissingMessage));
  // The condition tests whether words came back, not whether they hold text, so a storing failure
  // with an empty reason still enters this branch.
  if (auto words = dsim::seed_unstored_words(failure)) {
    if (!audio_model_present) return mcp::invalid_params(std::string(kAudioModelMissingMessage));
    std::string message(kSeedUnstoredMessage);
    message.replace(message.find("{}"), 2, words->empty() ? "the database would not take them" : *words);
    return mcp::invalid_params(std::move(message));
  }
  // The raw failure text goes to the log only; the caller gets the fixed sentence below.
  logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP similar: 内部エラー",
                  {{"error", std::string(failure)}});
  return mcp::McpError{mcp::kInternalError, "similar search failed", std::nullopt};
}

// Must accept the same failures that check_seed_embedding answers with invalid params. A new seed
// failure has to be added to both, or the two will disagree about whose error it is.
bool is_seed_failure(std::string_view failure) {
  return failure == dsim::kSeedMissing || failure == dsim::kSeedNotReady || failure == dsim::kSeedDecoderMissing ||
         failure == dsim::kSeedAnalysisFailed || dsim::seed_unstored_words(failure).has_value();
}

// Returns one of five fixed labels, so the caller's own text never gets into the result. Absent
// gives "-", " Scratch " gives "scratch", and an empty string counts as given and gives "invalid".
std::string parse_system_collection(const std::optional<std::string>& text) {
  if (!text) return "-";
  std::string t = domain::search::ascii_lowercase(domain::search::trim_unicode_whitespace(*text));
  if (t == "scratch" || t == "check" || t == "history") return t;
  return "invalid";
}

// Merges one hit list per seed into a single ranking: first by how many seeds found a file, then
// by its average score. A file found by three seeds at 0.5 comes before one found by two at 0.9.
// Each list should name a file once, as every appearance adds one to seed_hits.
RankedHits rank_seed_hits(const std::vector<std::vector<dsim::SimilarHit>>& lists, const MemberSet& members,
                          std::uint32_t min_seed_hits, std::size_t limit) {
  struct Tally {
    std::uint32_t seed_hits = 0;
    double score_sum = 0;
  };
  std::unordered_map<std::pair<std::uint32_t, std::int64_t>, Tally, KeyPairHash> tallies;
  for (const auto& list : lists) {
    for (const auto& hit : list) {
      std::pair<std::uint32_t, std::int64_t> key{static_cast<std::uint32_t>(hit.library_id), hit.file_id};
      // Skipped before the tally, so a member shows up neither in the hits nor in the histogram.
      if (members.contains(key)) continue;
      auto& t = tallies[key];
      t.seed_hits += 1;
      t.score_sum += hit.score;
    }
  }
  RankedHits out;
  // Ordered by std::greater, so the highest seed count comes first.
  std::map<std::uint32_t, std::uint32_t, std::greater<>> histogram;
  struct Candidate {
    std::uint32_t library_id;
    std::int64_t file_id;
    std::uint32_t seed_hits;
    float average;
  };
  std::vector<Candidate> kept;
  for (const auto& [key, t] : tallies) {
    // Counted before the filter and the cut, so neither min_seed_hits nor limit changes it. With a
    // minimum of 4 and no file above three seeds, hits is empty but the histogram is still full.
    histogram[t.seed_hits] += 1;
    if (t.seed_hits < min_seed_hits) continue;
    // No division by zero: a tally exists only once a hit has been added to it.
    kept.push_back({key.first, key.second, t.seed_hits, static_cast<float>(t.score_sum / t.seed_hits)});
  }
  // The ids settle the last ties. As each key occurs once, this order is total, and the arbitrary
  // order of the unordered_map never reaches the reply.
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    if (a.seed_hits != b.seed_hits) return a.seed_hits > b.seed_hits;
    if (a.average != b.average) return a.average > b.average;
    if (a.library_id != b.library_id) return a.library_id < b.library_id;
    return a.file_id < b.file_id;
  });
  // Cut only after sorting, so the best remain. A limit of 0 leaves no hits.
  if (kept.size() > limit) kept.resize(limit);
  for (const auto& c : kept) out.hits.push_back({static_cast<std::int32_t>(c.library_id), c.file_id, c.average});
  out.histogram.assign(histogram.begin(), histogram.end());
  return out;
}

// Turns hits into a stored result handle with a count and a summary. The scores and the ranking
// are not passed on to the store, only the keys.
Result<SearchReply, mcp::McpError> aggregate_similar_results(infra::database::Db& db, search_index::IndexAccess& index,
                                                             ResultHandleStore& store,
                                                             const std::vector<dsim::SimilarHit>& hits) {
  constexpr std::string_view kFailed = "similarity result aggregation failed";
  std::vector<FileKey> wanted;
  wanted.reserve(hits.size());
  for (const auto& h : hits) wanted.push_back({static_cast<std::uint32_t>(h.library_id), h.file_id});
  auto rows = rows_for_keys(index, wanted);
  if (!rows) return unexpected(mcp::internal_error(kFailed, rows.error()));
  // The keys again from the rows, so a file the index no longer holds is
  // neither counted nor stored.
  auto keys = keys_for_rows(index, *rows);
  if (!keys) return unexpected(mcp::internal_error(kFailed, keys.error()));
  auto summary = build_result_summary(db, index, *rows, *keys);
  if (!summary) return unexpected(mcp::internal_error(kFailed, summary.error()));
  SearchReply reply;
  // Clamped before narrowing, as a larger size would wrap around to a small count. The count has
  // to be read before the keys are moved into the store below.
  reply.total_count = static_cast<std::uint32_t>(std::min<std::size_t>(keys->size(), 0xFFFFFFFFu));
  reply.summary = std::move(*summary);
  reply.handle = store.store({}, std::move(*keys), {}, index.generation(), HandleKind::Snapshot);
  return reply;
}

}  // namespace orvane::mcp_support
