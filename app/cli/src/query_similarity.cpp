// --similar-to and --not-similar-to over the program's similarity index.
#include "query_similarity.h"

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "domain_scratch/similarity_seeds.h"
#include "domain_similarity/index_loader.h"
#include "domain_similarity/seed_search.h"
#include "infra_models/audio_embedder.h"
#include "platform/process.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace q = queries;
namespace ds = domain::similarity;

// The domain's seed texts reach the queries unchanged.
static_assert(ds::kSeedUnstored == q::kSeedUnstoredText);
static_assert(ds::kSeedNotReady == q::kSeedNotReadyText);

ds::IndexKey index_key(const q::SoundKey& k) { return {k.library_id, k.file_id}; }

// Adapts the program's shared similarity state to what a query asks of it. The index lives in
// state_ and is shared with the analysis worker, while scope_ belongs to this object, so
// find_similar searches with whatever set_candidates stored last.
class ProgramSimilarity final : public q::SimilaritySource {
 public:
  ProgramSimilarity(std::shared_ptr<infra::database::Db> db, std::shared_ptr<ds::SimilarityState> state,
                    std::shared_ptr<domain::scratch::ScratchStore> scratch)
      : db_(std::move(db)), state_(std::move(state)) {
    // Without a store scratch_ stays empty, and scratch_seeds() then passes null to the domain
    // searches.
    if (scratch) scratch_.emplace(std::move(scratch));
  }

  Result<void, CmdError> load() override {
    // The index is loaded into the shared state, not into this object, so other holders of that
    // state see the result too.
    auto loaded = ds::load_similarity_index(*db_, *state_);
    if (!loaded) return unexpected(CmdError::make("internal", "internal error: " + loaded.error().display()));
    return {};
  }

  // The places and the test the analysis worker uses: the model file beside
  // the program, else in the data folder, opened as the worker would.
  std::optional<CmdError> model_problem() override {
    // If the program's own path is unknown, resources stays empty and the data folder is the one
    // place left to name.
    auto exe = platform::executable_path();
    const fs::path resources = exe ? exe->parent_path() : fs::path();
    // The models folder sits beside the database folder: with a data_dir of /a/db, data is /a and
    // the model is reported under /a/models/clap.
    const fs::path data = db_->data_dir().parent_path();
    auto model = infra::models::clap_model_path(resources, data);
    if (!model) {
      std::string places;
      for (const auto& base : {resources, data}) {
        // An empty base would turn into a relative path in the message, which tells the user
        // nothing about where to put the file.
        if (base.empty()) continue;
        if (!places.empty()) places += ", ";
        places += (base / "models" / "clap" / infra::models::kAudioModelFile).string();
      }
      return CmdError::make("unreadable",
                            "similar-sound search needs the audio model, which is not installed (looked for: " + places + ")")
          .with_hint("put the model file in one of those places (see \"Model files\" in the README), then search again: "
                     "the analysis starts then, without a restart");
    }
    // Opened only as a test and dropped on return. A file that exists can still fail here, so this
    // case gets its own message.
    auto opened = infra::models::open_audio_embedder(*model, 1);
    if (!opened)
      return CmdError::make("unreadable", "the audio model " + model->string() + " cannot be opened (" + opened.error() +
                                              "); it may be damaged or incomplete")
          .with_hint("replace it with a complete copy (see \"Model files\" in the README), then search again: "
                     "the analysis starts then, without a restart");
    return std::nullopt;
  }

  std::uint64_t count_not_analyzed(const q::SoundKeys& keys) override {
    // The shared lock is held for the whole count, so the number describes a single state of the
    // index.
    std::shared_lock lock(state_->index_lock());
    std::uint64_t missing = 0;
    for (const auto& k : keys)
      if (!state_->index().indexed_embedding(k.library_id, k.file_id)) ++missing;
    return missing;
  }

  void set_candidates(const q::SoundKeys& candidates) override {
    // Each call replaces the earlier scope; candidates do not add up across calls.
    scope_.clear();
    scope_.reserve(candidates.size());
    for (const auto& k : candidates) scope_.insert(index_key(k));
  }

  Result<std::vector<q::SimilarityHit>, std::string> find_similar(const q::SoundKey& seed, std::size_t depth) override {
    // The id is cast to unsigned below, where -1 would become 4294967295, so a negative one is
    // answered as a missing seed first.
    if (seed.library_id < 0) return unexpected(std::string(ds::kSeedMissing));
    auto hits = ds::find_similar_by_seed(*db_, *state_, scratch_seeds(), static_cast<std::uint32_t>(seed.library_id), seed.file_id,
                                         static_cast<std::uint32_t>(depth), &scope_);
    if (!hits) return unexpected(std::move(hits.error()));
    std::vector<q::SimilarityHit> out;
    out.reserve(hits->size());
    for (const auto& h : *hits) out.push_back({{h.library_id, h.file_id}, h.score});
    return out;
  }

  Result<std::vector<float>, std::string> seed_embedding(const q::SoundKey& seed) override {
    if (seed.library_id < 0) return unexpected(std::string(ds::kSeedMissing));
    auto values = ds::seed_embedding(*db_, *state_, scratch_seeds(), static_cast<std::uint32_t>(seed.library_id), seed.file_id);
    if (!values) return unexpected(std::move(values.error()));
    // The caller gets its own copy, so the values can be kept and passed to close_to_any later
    // without holding the index lock.
    return std::vector<float>(values->begin(), values->end());
  }

  std::set<q::SoundKey> close_to_any(const q::SoundKeys& candidates, const std::vector<std::vector<float>>& seeds,
                                     float threshold) override {
    std::set<q::SoundKey> out;
    // One read lock for the whole check, so the worker cannot change the index in between.
    std::shared_lock lock(state_->index_lock());
    for (const auto& k : candidates) {
      // Sounds of library 0 are skipped before the lookup, so they are never in the result.
      if (k.library_id == 0) continue;
      auto values = state_->index().indexed_embedding(k.library_id, k.file_id);
      // A sound without an embedding cannot be scored and is left out, which means absence from
      // the result does not prove that it is unlike the seeds.
      if (!values) continue;
      for (const auto& seed : seeds) {
        float score = 0;
        // A plain dot product over the shorter of the two lengths: {0.6, 0.8} with {0.8, 0.6}
        // gives 0.48 + 0.48 = 0.96. It equals the cosine only when both vectors have length one.
        for (std::size_t i = 0; i < values->size() && i < seed.size(); ++i) score += (*values)[i] * seed[i];
        // A score equal to the threshold counts as close. One matching seed is enough, so the rest
        // are not scored; with no seeds the result is empty.
        if (score >= threshold) {
          out.insert(k);
          break;
        }
      }
    }
    return out;
  }

 private:
  // The Scratch's items as seeds, as the window's and the assistant's searches
  // read them (an analysis that failed is said, not waited for).
  ds::ScratchSeeds* scratch_seeds() { return scratch_ ? &*scratch_ : nullptr; }

  std::shared_ptr<infra::database::Db> db_;
  std::shared_ptr<ds::SimilarityState> state_;
  std::optional<domain::scratch::ScratchStoreSeeds> scratch_;
  // The index lock does not cover this set, so set_candidates and find_similar must not run at the
  // same time on one object.
  ds::KeySet scope_;
};

}  // namespace

// db and state must not be null, since the methods dereference them unchecked; only scratch may
// be.
std::shared_ptr<q::SimilaritySource> program_similarity_source(std::shared_ptr<infra::database::Db> db,
                                                              std::shared_ptr<ds::SimilarityState> state,
                                                              std::shared_ptr<domain::scratch::ScratchStore> scratch) {
  return std::make_shared<ProgramSimilarity>(std::move(db), std::move(state), std::move(scratch));
}

}  // namespace orvane::cli
