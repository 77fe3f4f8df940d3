/*
 * Seeds a catalogue and its index, then drives sound updates in two stages: a request becomes a
 * plan, and the plan is run against the database, the index and the undo history. The history and
 * the steps live in the fixture, so several runs in one test share one undo history, and a test
 * swaps a step before calling run to make it fail. The readers at the end look at the catalogue,
 * the index and the journal separately, so a test can tell when they disagree.
 */
#pragma once
// The two-library catalogue of the query tests with a small tag tree, an
// undo history and the run's states: SFX > Door, Delivery > Approved; the
// door already carries SFX.
#include "cli_verbs/sound_update_run.h"
#include "database/write_gate.h"
#include "domain_mutation/journal_store.h"
#include "domain_tags/ratings.h"
#include "query_fixture.h"
#include "search_index/live_reads.h"

namespace orvane::cli_verbs::testing {

namespace q = cli::queries;

class SoundUpdateTest : public q::testing::QueryFixture {
 protected:
  SoundUpdateTest() {
    core("INSERT INTO tags (id, name, parent_id, created_at, sort_order, uuid) VALUES "
         "(1, 'SFX', NULL, 0, 0, 'u1'), (2, 'Door', 1, 0, 0, 'u2'), (3, 'Delivery', NULL, 0, 1, 'u3'), "
         "(4, 'Approved', 3, 0, 0, 'u4')");
    // File 2 is the door and tag 1 is SFX. The index is rebuilt after the inserts, because they go
    // straight to the database.
    run_lib(q::testing::kFoley, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (2, 1)");
    rebuild();
  }

  Result<PreparedSoundUpdate, CmdError> prepare(std::string target, std::vector<std::string> refs, FlagMap flags) {
    CmdRequest r;
    r.verb = "update";
    r.target = target;
    r.refs = std::move(refs);
    r.flags = std::move(flags);
    ServicesSource source = [this]() -> Result<q::QueryServices, CmdError> { return services(); };
    // Any target other than "sound" takes the path for several sounds.
    return target == "sound" ? prepare_update_sound(source, r) : prepare_update_sounds(source, r);
  }
  SoundUpdatePlan plan_of(std::string target, std::vector<std::string> refs, FlagMap flags) {
    auto p = prepare(std::move(target), std::move(refs), std::move(flags));
    // A refused request throws here, so tests of refusals call prepare instead.
    if (!p) throw std::runtime_error(p.error().message);
    return std::move(p->plan);
  }
  RunStates states() {
    RunStates s;
    s.db = db.get();
    s.index = state.get();
    s.history = &history;
    // The steps are copied at this moment; a fault set after states() does not reach that run.
    s.steps = steps;
    return s;
  }
  SoundUpdateRun run(std::string target, std::vector<std::string> refs, FlagMap flags, bool dry_run = false) {
    return run_sound_update(states(), plan_of(std::move(target), std::move(refs), std::move(flags)), dry_run);
  }

  // The catalogue's rating of one sound.
  int stored_rating(const char* uuid, std::int64_t file) {
    const std::int32_t library = std::string(uuid) == q::testing::kFoley ? 1 : 2;
    auto r = domain::tags::read_ratings(*db, {{library, file}});
    // -1 means the read failed or gave no row; a sound without a rating gives 0.
    return r && !r->empty() ? r->front().rating : -1;
  }
  // The index's rating of one sound.
  int indexed_rating(std::int32_t library, std::int64_t file) {
    auto access = state->read();
    const std::vector<search_index::FileKey> keys{
        {library, file}};
    auto found = search_index::indexed_sounds(*access, keys);
    if (!found || !found->front()) return -1;
    return found->front()->rating;
  }
  std::optional<domain::mutation::JournalState> journal_state() {
    auto s = domain::mutation::read_journal_state(*db);
    // A failed read looks the same as no journal state: both give nullopt.
    return s ? *s : std::nullopt;
  }
  std::size_t journal_records() {
    auto loaded = domain::mutation::load_journal_ops(*db);
    return loaded ? loaded->ops.size() : 0;
  }

  domain::mutation::UndoHistory history;
  SoundUpdateSteps steps = real_sound_update_steps();
};

}  // namespace orvane::cli_verbs::testing
