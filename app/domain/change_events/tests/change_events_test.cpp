// The change broadcasts, the outside-change state and the operation index,
// against a real catalogue and a host that records every event.
#include <gtest/gtest.h>

#include "domain_change_events/data_changed.h"
#include "domain_change_events/mutation_state.h"
#include "domain_change_events/op_index.h"
#include "domain_change_events_testing/op_index_told.h"
#include "domain_change_events_testing/recording_host.h"
#include "domain_search_testing/db_fixture.h"

namespace orvane::domain::change_events {
namespace {

using json::Json;
using testing::fold_op_index_events;
using testing::RecordingHost;

// Drives the broadcast functions against a catalogue database and checks what a recording host was
// sent. The fixture registers the database and the epoch; the operation index joins through
// switch_index_on, and the mutation state in the one test that uses it. Index tests edit rows with
// plain SQL and then broadcast, because the edit itself tells nobody. The labels helper replays
// the index events from the start, so clearing the host midway would leave a later patch without
// the generation it follows.
class ChangeEvents : public search::testing::CatalogueTest {
 protected:
  ChangeEvents() {
    // The deleter does nothing because the fixture's `db` keeps ownership; the registry merely
    // shares the pointer.
    registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
    registry->manage(epoch);
  }
  void switch_index_on() {
    // Both rows count: with 'ai_integration_enabled' at '0' no index event is sent, as a later
    // test checks.
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
         "('mcp_op_index_enabled', '1')");
    registry->manage(op_index);
    // The state is constructed disabled, and resolving a reference is refused while this flag is
    // false, whatever the rows say.
    op_index->enabled = true;
  }
  // `parent` goes into the SQL as it stands, so it is an id as text or the word NULL. The uuid
  // follows from the id: tag 1 gets 'u1', which the reference test expects back.
  void add_tag(int id, const std::string& name, const std::string& parent = "NULL", int order = 0) {
    core("INSERT INTO tags (id, name, parent_id, created_at, sort_order, uuid) VALUES (" + std::to_string(id) +
         ", '" + name + "', " + parent + ", 0, " + std::to_string(order) + ", 'u" + std::to_string(id) + "')");
  }
  // label by front-end id in one tree, as a window holds them after every event sent.
  std::map<std::string, std::string> labels(const std::string& tree) {
    const auto told = fold_op_index_events(host->payloads("op-index-changed"));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(told.faults.empty()) << told.faults.front();
    return told.labels(tree);
  }

  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  shell::AppHandle app{registry, host};
  std::shared_ptr<DataEpoch> epoch = std::make_shared<DataEpoch>();
  std::shared_ptr<OpIndexState> op_index = std::make_shared<OpIndexState>(false);
};

TEST_F(ChangeEvents, RatingEventsComeInChunksOfTwentyThousandKeys) {
  struct Case { const char* name; std::size_t keys; std::vector<std::size_t> chunks; };
  const Case cases[] = {{"none: epoch only", 0, {}}, {"exactly one chunk", 20000, {20000}},
                        {"one key over", 20001, {20000, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host->clear();
    // The epoch carries over between cases, so each case is measured from its own start.
    const auto before = epoch->value();
    std::vector<SoundKey> keys;
    // File ids count from 0, so with 20001 keys the last one, 20000, falls alone into the second
    // event.
    for (std::size_t i = 0; i < c.keys; ++i) keys.emplace_back(3, static_cast<std::int64_t>(i));
    broadcast_rating_changed(app, keys, 4, 77);
    // One step per call, not per event: the same for no event at all as for two.
    EXPECT_EQ(epoch->value(), before + 1);
    auto events = host->payloads("rating-changed");
    ASSERT_EQ(events.size(), c.chunks.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i]["keys"].size(), c.chunks[i]);
      EXPECT_EQ(events[i]["rating"], 4);
      EXPECT_EQ(events[i]["indexGeneration"], 77);
    }
    if (c.keys == 20001) {
      EXPECT_EQ(events[1]["keys"][0], (Json{{"libraryId", 3}, {"fileId", 20000}}));
      EXPECT_EQ(events[1]["keys"][0].begin().key(), "libraryId");
    }
  }
}

TEST_F(ChangeEvents, DataChangedKeepsTheCallersOrderAndRepeats) {
  broadcast_data_changed(app, {DataDomain::Tags, DataDomain::Tags, DataDomain::History});
  // Three domains in one call advance the epoch once.
  EXPECT_EQ(epoch->value(), 1u);
  auto events = host->payloads("data-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Json{{"domains", {"tags", "tags", "history"}}}));
}

TEST_F(ChangeEvents, MutationEffectsSendOneChangeEventThenRatingsLowestFirst) {
  MutationEffects effects;
  effects.tags_changed = effects.collections_changed = effects.libraries_changed = true;
  // Rating 5 is filled in before 2, so the ascending order checked below cannot come from the
  // order of insertion.
  effects.ratings[5] = {{1, 10}};
  effects.ratings[2] = {{1, 11}};
  effects.ratings[3] = {};  // advances the epoch, sends nothing
  effects.index_generation = 9;
  broadcast_mutation_effects(app, effects);
  EXPECT_EQ(host->names(), (std::vector<std::string>{"data-changed", "rating-changed", "rating-changed"}));
  EXPECT_EQ(host->payloads("data-changed")[0]["domains"], (Json{"tags", "collections", "libraries"}));
  auto ratings = host->payloads("rating-changed");
  EXPECT_EQ(ratings[0]["rating"], 2);
  EXPECT_EQ(ratings[1]["rating"], 5);
  // One step for the data change and one for each of the ratings 2, 3 and 5 make 4, although three
  // events were sent.
  EXPECT_EQ(epoch->value(), 4u);
}

TEST_F(ChangeEvents, AFailedSendStillPatchesTheIndexAndAdvancesTheEpoch) {
  switch_index_on();
  add_tag(1, "A");
  host->fail_sends = true;
  broadcast_data_changed(app, {DataDomain::Tags});
  EXPECT_EQ(epoch->value(), 1u);
  // Checked in the state itself: the host records an event before it fails the send, so the
  // recorded list would not show the difference.
  auto inner = op_index->inner.lock();
  ASSERT_TRUE(inner);
  EXPECT_TRUE((*inner)->built);
  EXPECT_EQ((*inner)->generation, 1u);
}

TEST_F(ChangeEvents, MutationStateSendsOnlyWhenThePictureChanges) {
  registry->manage(std::make_shared<MutationUiState>());
  auto states = [&] { return host->payloads("mcp-mutation-state"); };
  auto st = [](bool active, const char* source) { return Json{{"active", active}, {"source", source}}; };
  {
    auto mcp = enter_mutation_state(app, MutationSource::Mcp);
    // At the closing brace `second` is destroyed first, which is silent because `mcp` is still
    // active; the end of `mcp` then sends the inactive event.
    auto second = enter_mutation_state(app, MutationSource::Mcp);  // no event
  }
  EXPECT_EQ(states(), (std::vector<Json>{st(true, "mcp"), st(false, "mcp")}));
  host->clear();
  {
    auto cli = enter_mutation_state(app, MutationSource::Cli);
    {
      auto mcp = enter_mutation_state(app, MutationSource::Mcp);  // source stays "mcp": no event at start
    }  // the command line outlives it: "cli" from now on
  }
  // In order: the command line enters alone, the assistant joins and takes over the source, the
  // assistant leaves and the source falls back to "cli", then the command line leaves. The closing
  // event names "mcp" even though the command line was the last to go.
  EXPECT_EQ(states(), (std::vector<Json>{st(true, "cli"), st(true, "mcp"), st(true, "cli"), st(false, "mcp")}));
  host->clear();
  leave_mutation_state(app, MutationSource::Cli);  // without an enter: stays 0, silent
  EXPECT_TRUE(states().empty());
}

TEST_F(ChangeEvents, TheIndexIsBuiltOnFirstUseThenPatchedWithoutReusingNumbers) {
  switch_index_on();
  add_tag(1, "A", "NULL", 0);
  add_tag(2, "B", "NULL", 1);
  add_tag(3, "A1", "1", 0);
  broadcast_data_changed(app, {DataDomain::Tags});  // first use: a full build
  // Numbers run depth first: A is 1, its child A1 is 2, and B comes after the whole subtree with
  // 3.
  EXPECT_EQ(labels("tag"), (std::map<std::string, std::string>{{"tag:1", "1"}, {"tag:3", "2"}, {"tag:2", "3"}}));
  core("DELETE FROM tags WHERE id = 3");
  add_tag(4, "C", "NULL", 2);
  broadcast_data_changed(app, {DataDomain::Tags});
  // B keeps 3 although A1 is gone, the freed 2 is not handed out again, and C takes the next
  // unused number, 4.
  EXPECT_EQ(labels("tag"), (std::map<std::string, std::string>{{"tag:1", "1"}, {"tag:2", "3"}, {"tag:4", "4"}}));
  broadcast_data_changed(app, {DataDomain::Check});  // no tree: still a new generation
  auto snaps = host->payloads("op-index-changed");
  ASSERT_EQ(snaps.size(), 3u);
  EXPECT_EQ(snaps[0]["generation"], 1);
  EXPECT_FALSE(snaps[0].contains("since")) << "the first build is sent whole";
  // A patch names only the badges that changed, for the generation before it.
  EXPECT_EQ(snaps[1]["since"], 1);
  // Compared as text, so the order of the keys inside the patch is fixed as well.
  EXPECT_EQ(snaps[1]["changes"].dump(), R"({"tag":{"set":[{"id":"tag:4","label":"4"}],"gone":["tag:3"]}})");
  EXPECT_FALSE(snaps[1].contains("tag"));
  EXPECT_EQ(snaps[2]["generation"], 3);
  EXPECT_EQ(snaps[2]["since"], 2);
  EXPECT_EQ(snaps[2]["changes"], Json::object());
  EXPECT_EQ(snaps[2].begin().key(), "enabled");
  EXPECT_EQ(labels("tag"), (std::map<std::string, std::string>{{"tag:1", "1"}, {"tag:2", "3"}, {"tag:4", "4"}}));
}

// A change of more badges than a window is told one by one comes whole.
TEST_F(ChangeEvents, AChangeOfManyBadgesIsSentWhole) {
  switch_index_on();
  add_tag(1, "A", "NULL", 0);
  broadcast_data_changed(app, {DataDomain::Tags});
  // The recursion runs i from 2 to kMaxOpIndexChanges + 2, which adds kMaxOpIndexChanges + 1 tags,
  // one more than the limit.
  core("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
       std::to_string(kMaxOpIndexChanges + 2) +
       ") INSERT INTO tags (id, name, parent_id, created_at, sort_order, uuid) SELECT i, 'T' || i, NULL, 0, i, 'u' || i FROM n");
  broadcast_data_changed(app, {DataDomain::Tags});
  auto snaps = host->payloads("op-index-changed");
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_FALSE(snaps[1].contains("since"));
  // The whole list also carries tag 1, whose label did not change, hence limit + 2 entries.
  EXPECT_EQ(snaps[1]["tag"].size(), kMaxOpIndexChanges + 2);
  EXPECT_EQ(labels("tag").size(), kMaxOpIndexChanges + 2);
}

TEST_F(ChangeEvents, TheOperationIndexSwitchIsOnOnlyForExactlyOne) {
  EXPECT_FALSE(read_op_index_setting(*db)) << "no row";
  // "01" and " 1" would pass as numbers and "1 " would pass after trimming; the setting accepts
  // none of them.
  for (const char* v : {"1", "true", "01", " 1", "0", "1 ", ""}) {
    SCOPED_TRACE(v);
    core(std::string("INSERT OR REPLACE INTO app_config (key, value) VALUES ('mcp_op_index_enabled', '") + v + "')");
    EXPECT_EQ(read_op_index_setting(*db), std::string(v) == "1");
  }
}

TEST_F(ChangeEvents, NothingIsPatchedWhileAiIntegrationIsOff) {
  switch_index_on();
  // Only this row is switched off. The index setting stays '1' and the state's own flag stays
  // true, so the row alone has to stop the event.
  core("UPDATE app_config SET value = '0' WHERE key = 'ai_integration_enabled'");
  broadcast_data_changed(app, {DataDomain::Tags});
  EXPECT_TRUE(host->payloads("op-index-changed").empty());
}

TEST_F(ChangeEvents, LibraryFoldersAreNumberedInsideTheirLibrary) {
  switch_index_on();
  add_library(1);
  // Names are padded to d01 through d10, so sorting them as text gives the numeric order.
  for (int i = 1; i <= 10; ++i) add_file(1, i, "d" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "/x.wav");
  add_file(1, 20, "d01/sub/y.wav");
  // Foreign keys are switched off around this insert so that a folder naming the absent parent 99
  // can be stored.
  core("PRAGMA foreign_keys = OFF; INSERT INTO organizing_folders (id, name, parent_folder_id, sort_order, "
       "uuid, created_at) VALUES (5, 'orphan', 99, 0, 'of5', 0); PRAGMA foreign_keys = ON");
  broadcast_data_changed(app, {DataDomain::Libraries});
  auto l = labels("library");
  EXPECT_EQ(l["lib:1"], "1");
  EXPECT_EQ(l["dir:1:d01"], "1-01");
  EXPECT_EQ(l["dir:1:d01/sub"], "1-02");  // a folder, then its subfolders
  EXPECT_EQ(l["dir:1:d02"], "1-03");
  // d10 is the tenth top folder, and d01/sub ahead of it pushes it to 11.
  EXPECT_EQ(l["dir:1:d10"], "1-11");
  // Uses count because operator[] would insert the id with an empty label.
  EXPECT_EQ(l.count("of:5"), 0u);  // its parent does not exist
}

TEST_F(ChangeEvents, ReferencesResolveOnlyInTheirCanonicalForm) {
  switch_index_on();
  add_library(1);
  add_file(1, 1, "a/x.wav");
  add_tag(1, "A");
  core("INSERT INTO lists (id, uuid, name, kind, query, created_at, updated_at) VALUES (7, 'L7', 'Smart', 'smart', '{}', 0, 0)");
  broadcast_data_changed(app, {DataDomain::Libraries});
  using K = OpIndexTarget::Kind;
  // An empty `want` means the reference must be refused.
  struct Case { const char* ref; OpIndexTree tree; std::optional<OpIndexTarget> want; };
  // The folder part is padded to two digits, so "1-01" resolves while "1-1" and "1-001" do not.
  // The leading number takes no zero, sign or space, and "2" is well formed but names no library
  // here. The same text "1" leads to a different target in each tree.
  const Case cases[] = {
      {"1", OpIndexTree::Library, OpIndexTarget{K::Library, "", ""}},
      {"1-01", OpIndexTree::Library, OpIndexTarget{K::Folder, "", "a"}},
      {"1-1", OpIndexTree::Library, std::nullopt},
      {"1-001", OpIndexTree::Library, std::nullopt},
      {"1-", OpIndexTree::Library, std::nullopt},
      {"01", OpIndexTree::Library, std::nullopt},
      {"+1", OpIndexTree::Library, std::nullopt},
      {" 1", OpIndexTree::Library, std::nullopt},
      {"2", OpIndexTree::Library, std::nullopt},
      {"1", OpIndexTree::Tag, OpIndexTarget{K::Tag, "u1", ""}},
      {"1-01", OpIndexTree::Tag, std::nullopt},
      {"1", OpIndexTree::Collection, OpIndexTarget{K::SmartCollection, "L7", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    auto got = resolve_op_index_ref(*db, *op_index, c.tree, c.ref);
    if (!c.want) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "op-index-not-found");
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->kind, c.want->kind);
    // Library and folder rows leave the uuid blank in the table, since the fixture generates it. A
    // folder answers with the uuid of its library plus its path.
    if (c.want->kind == K::Library || c.want->kind == K::Folder) {
      EXPECT_EQ(got->uuid, search::testing::lib_uuid(1));
    } else {
      EXPECT_EQ(got->uuid, c.want->uuid);
    }
    EXPECT_EQ(got->path, c.want->path);
  }
  // The same reference resolved in the loop above; with the flag off the error is a different one
  // from that for an unknown reference.
  op_index->enabled = false;
  EXPECT_EQ(resolve_op_index_ref(*db, *op_index, OpIndexTree::Tag, "1").error(), "op-index-disabled");
}

}  // namespace
}  // namespace orvane::domain::change_events
