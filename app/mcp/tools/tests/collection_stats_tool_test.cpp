// orvane_collection_stats over a real catalogue and index, and the Scratch
// tab's counting on item records: per-axis tallies in their fixed order,
// unresolved members, and the refusals of the numbered form.
#include "collection_stats.h"
#include "collection_tools_fixture.h"
#include "domain_change_events/op_index.h"

namespace orvane::mcp_tools::testing {
namespace {

// Drives the stats tool through real tool calls: a test writes rows straight into the databases,
// calls the tool and compares the JSON reply. Tests that ask by number seed first, then call
// number_trees, then look up each number with number_of, because the numbers are worked out from
// the rows present at that moment. The fixture and the registry share one index state, so both see
// the same numbers. The two CollectionStatsScratch tests skip the fixture and call the counting
// functions on plain values.
class CollectionStatsToolTest : public CollectionToolsTest {
 protected:
  void number_trees() {
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
         "('mcp_op_index_enabled', '1')");
    // Registered only once, so a test may call this helper again to renumber after further
    // inserts.
    if (!registry->try_get<domain::change_events::OpIndexState>()) registry->manage(op_index_state);
    auto inner = op_index_state->inner.lock();
    // A failed ASSERT returns from this helper only; the calling test carries on, and its lookups
    // would then fail.
    ASSERT_TRUE(inner);
    ASSERT_TRUE(domain::change_events::rebuild_op_index(*db, **inner));
  }
  // The identity is a prefix plus the row's uuid, such as "list#ul-Mine" for a collection or
  // "lfolder#uf-Box" for a folder. An unnumbered row gives "?" instead of throwing, so the mistake
  // shows up in the tool's answer.
  std::string number_of(const std::string& identity) {
    auto inner = op_index_state->inner.lock();
    const auto& numbers =
        (*inner)->numbering[static_cast<std::size_t>(domain::change_events::OpIndexTree::Collection)].numbers;
    auto it = numbers.find(identity);
    return it == numbers.end() ? std::string("?") : std::to_string(it->second);
  }
  Answer stats(Json args) { return call("orvane_collection_stats", args); }
  std::shared_ptr<domain::change_events::OpIndexState> op_index_state =
      std::make_shared<domain::change_events::OpIndexState>(true);
};

TEST_F(CollectionStatsToolTest, PlayHistoryIsTalliedPerAxisWithItsUnresolvedEntries) {
  // Kicks 1-3 (999, 1998, 2997 ms; ratings 0-2; mono 48 kHz 24-bit), rain 1-2
  // (60 s, rating 5, stereo 44.1 kHz) and a sound no library holds.
  core("INSERT INTO history_entries (library_id, file_id, played_at) VALUES (1, 1, 1), (1, 2, 2), (1, 3, 3), "
       "(2, 1, 4), (2, 2, 5), (1, 999, 6)");
  // The spaces and capitals are deliberate: the name is accepted in this form and comes back as
  // plain "history".
  Answer a = stats(Json{{"system_collection", " HISTORY "}});
  ASSERT_TRUE(a.ok) << a.message;
  const Json& e = a.reply["collections"][0];
  EXPECT_EQ(e["system_collection"], "history");
  EXPECT_FALSE(e.contains("index"));
  EXPECT_FALSE(e.contains("kind"));
  EXPECT_EQ(e["total_files"], 6);
  // File 999 stays in total_files but reaches no axis, so the counts of format, channels, sample
  // rates, length and rating each add up to 5, not 6.
  EXPECT_EQ(e["unresolved"], 1);
  EXPECT_EQ(e["format"].dump(), R"([{"value":"wav","count":5}])");
  EXPECT_EQ(e["channels"].dump(), R"([{"value":"1","count":3},{"value":"2","count":2}])");
  EXPECT_EQ(e["sample_rates"].dump(), R"([{"value":"48000","count":3},{"value":"44100","count":2}])");
  // 999 ms is short, 1998 and 2997 ms are medium, and the two 60 s files are very_long. The larger
  // counts come first, and the tie at 2 is settled by name.
  EXPECT_EQ(e["length"].dump(),
            R"([{"value":"medium","count":2},{"value":"very_long","count":2},{"value":"short","count":1}])");
  EXPECT_EQ(e["rating"].dump(),
            R"([{"value":"5","count":2},{"value":"0","count":1},{"value":"1","count":1},{"value":"2","count":1}])");
  EXPECT_EQ(e["ucs_tags"], Json::array());
  EXPECT_EQ(e["status"], "ok");
  // The keys in the order the reply promises.
  std::vector<std::string> keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"system_collection", "total_files", "unresolved", "format", "channels",
                                            "bit_depths", "sample_rates", "has_loop", "length", "rating", "ucs_tags",
                                            "status"}));
}

TEST_F(CollectionStatsToolTest, NumberedCollectionsAreMeasuredInRequestOrder) {
  std::int64_t mine = user_collection("Mine");
  core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (" + std::to_string(mine) +
       ", 2, 1, 1, 0), (" + std::to_string(mine) + ", 2, 2, 2, 0)");
  std::int64_t empty = user_collection("Empty");
  // Needed only for its number, which the refusals below use as one of the wrong kind.
  user_folder("Box");
  // A smart collection whose stored rule no longer reads.
  core("INSERT INTO lists (uuid, kind, name, sort_order, query, created_at, updated_at) VALUES ('ul-Broken', "
       "'smart', 'Broken', 3, '{\"queries\":', 0, 0)");
  number_trees();
  const std::string n_mine = number_of("list#ul-Mine");
  const std::string n_empty = number_of("list#ul-Empty");
  const std::string n_box = number_of("lfolder#uf-Box");
  const std::string n_broken = number_of("list#ul-Broken");
  (void)empty;

  // The padded number must be trimmed, and the repeated one must get its own entry, so four inputs
  // give four entries.
  Answer a = stats(Json{{"indexes", {" " + n_mine + " ", n_empty, n_mine, n_broken}}});
  ASSERT_TRUE(a.ok) << a.message;
  const Json& list = a.reply["collections"];
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]["kind"], "smart");
  // A rule that cannot be read spoils only its own entry; the call succeeds and the other
  // collections are still measured.
  EXPECT_EQ(list[3]["status"], "evaluation_unavailable");
  EXPECT_EQ(list[3]["total_files"], 0);
  EXPECT_EQ(list[3]["rating"], Json::array());
  EXPECT_EQ(list[0]["index"], n_mine);
  EXPECT_EQ(list[0]["kind"], "collection");
  EXPECT_EQ(list[0]["total_files"], 2);
  // Compares whole entries, so the padded request must also report the trimmed index.
  EXPECT_EQ(list[0], list[2]);
  EXPECT_EQ(list[1]["total_files"], 0);
  EXPECT_EQ(list[1]["rating"], Json::array());
  EXPECT_EQ(list[1]["status"], "ok");

  struct Refusal {
    Json args;
    std::string start;
  };
  // One over the limit of 20. All 21 are the same number, so repeats count towards the limit.
  std::vector<std::string> too_many(21, n_mine);
  // An empty list is refused with the same code as an overlong one.
  const Refusal refusals[] = {
      {Json{{"indexes", {n_mine, n_box}}}, "collection-wrong-kind"},
      {Json{{"indexes", {"9999"}}}, "collection-index-not-found"},
      {Json{{"indexes", Json::array()}}, "collection-too-many-indexes"},
      {Json{{"indexes", too_many}}, "collection-too-many-indexes"},
      {Json{{"indexes", {n_mine}}, {"system_collection", "check"}}, "pass exactly ONE of indexes"},
      {Json{{"system_collection", "checked"}}, "system_collection must be one of"},
      {Json{{"system_collection", "scratch"}}, "the Scratch tab is unavailable"},
      {Json{{"system_collection", "check"}}, "Checked is empty"},
  };
  for (const auto& r : refusals) {
    Answer refused = stats(r.args);
    EXPECT_EQ(refused.code, mcp::kInvalidParams) << r.args.dump();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(refused.message.rfind(r.start, 0), 0u) << r.args.dump() << " → " << refused.message;
  }
  EXPECT_TRUE(stats(Json{{"indexes", std::vector<std::string>(20, n_mine)}}).ok);
}

TEST_F(CollectionStatsToolTest, NumbersNeedTheOperationIndexButSystemCollectionsDoNot) {
  core("INSERT INTO history_entries (library_id, file_id, played_at) VALUES (1, 1, 1)");
  // number_trees is not called here, so this test never switches the index on.
  Answer numbered = stats(Json{{"indexes", {"1"}}});
  EXPECT_EQ(numbered.message.rfind("op-index-disabled", 0), 0u) << numbered.message;
  EXPECT_TRUE(stats(Json{{"system_collection", "history"}}).ok);
}

TEST_F(CollectionStatsToolTest, OnlyOfficialUcsTagsAtTheTopOfTheTreeAreCounted) {
  // UCS > air > BLOW is official; UCS > Mine is the user's; Other > UCS > AIR is not at the top.
  core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (1, 'UCS', NULL, 0), (2, 'air', 1, 0), "
       "(3, 'BLOW', 2, 0), (4, 'Mine', 1, 0), (5, 'Other', NULL, 0), (6, 'UCS', 5, 0), (7, 'AIR', 6, 0)");
  lib(2, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 2), (1, 3), (2, 3), (3, 4), (3, 7)");
  rebuild_index();
  core("INSERT INTO history_entries (library_id, file_id, played_at) VALUES (2, 1, 1), (2, 2, 2), (2, 3, 3)");
  Answer a = stats(Json{{"system_collection", "history"}});
  ASSERT_TRUE(a.ok) << a.message;
  // File 1 carries both air and BLOW and counts once for each; file 2 has BLOW alone and adds
  // nothing to its parent. That gives BLOW 2 and AIR without a sub-category 1. File 3 has only the
  // user's tag and the nested AIR, so it adds nothing. The stored "air" is reported as "AIR".
  EXPECT_EQ(a.reply["collections"][0]["ucs_tags"].dump(),
            R"([{"category":"AIR","sub_category":"BLOW","count":2},{"category":"AIR","sub_category":null,"count":1}])");
}

TEST(CollectionStatsScratch, TheTabIsCountedOnItsOwnMetadata) {
  auto item = [](std::string name, std::optional<std::int64_t> ms, std::optional<std::uint32_t> bits = std::nullopt,
                 bool is_float = false) {
    domain::scratch::ScratchItem i;
    i.file_name = std::move(name);
    i.duration_ms = ms;
    i.bit_depth = bits;
    i.is_float = is_float;
    return i;
  };
  // The durations sit on the edges of the length classes: 999 is short, 1000 and 9999 medium,
  // 10000 and 59999 long, 60000 very_long. Zero and a missing duration fall in no class.
  const std::vector<domain::scratch::ScratchItem> items = {
      item("a.WAV", 999, 32, true), item("b.wav", 1000, 24), item("c.aif", 9999), item("notes.txt", 10000),
      item(".wav", 59999),          item("d.mp3", 60000),    item("e.flac", 0),  item("f.ogg", std::nullopt),
  };
  PopulationStats s = scratch_stats(items);
  auto text = [](const std::vector<ValueCount>& counts) {
    std::string out;
    for (const auto& c : counts) out += c.value + ":" + std::to_string(c.count) + " ";
    return out;
  };
  // The extension is matched without regard to case, so a.WAV and b.wav make 2. "notes.txt" and
  // the bare ".wav" give no format, yet both still count under length.
  EXPECT_EQ(text(s.format), "wav:2 aif:1 flac:1 mp3:1 ogg:1 ");
  // A 32-bit float item is kept apart as "32f", and items without a bit depth are left out.
  EXPECT_EQ(text(s.bit_depths), "24:1 32f:1 ");
  EXPECT_EQ(text(s.length), "long:2 medium:2 short:1 very_long:1 ");
  EXPECT_TRUE(s.has_loop.empty());

  StatsEntry entry;
  entry.system_collection = "scratch";
  entry.stats = s;
  entry.with_ratings = false;
  entry.available = true;
  const json::Json shown = stats_entry_json(entry);
  // Both keys must be absent here, unlike the history reply, where an empty ucs_tags is still
  // present as an empty array.
  EXPECT_FALSE(shown.contains("rating"));
  EXPECT_FALSE(shown.contains("ucs_tags"));
}

TEST(CollectionStatsScratch, EqualCountsAreOrderedByTheirBytes) {
  auto counts = tally_values({"2", "10", "true", "false", "16", "32f", "24", "2"});
  std::string out;
  for (const auto& c : counts) out += c.value + ":" + std::to_string(c.count) + " ";
  // "2" leads because it occurs twice. The rest tie at 1 and compare as text, not as numbers, with
  // digits before letters.
  EXPECT_EQ(out, "2:2 10:1 16:1 24:1 32f:1 false:1 true:1 ");
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
