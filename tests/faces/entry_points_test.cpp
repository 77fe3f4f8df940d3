// One user change through every face that makes it: the window's command,
// the command line's verb, the assistant's tool, a batch op and a plan op.
// Each row starts from the same catalogue and changes the same three sounds;
// every row must leave the same catalogue rows, the same index column, row
// sets and tag links, the same undo record (the window journals nothing) and
// the same events.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include <regex>

#include "cli_plans/sound_plan.h"
#include "cli_tree/tree_change.h"
#include "commands_collections/register.h"
#include "cli_verbs/sound_update_apply.h"
#include "commands_tags/register.h"
#include "database/write_gate.h"
#include "dispatcher/dispatcher.h"
#include "domain_mutation/op_record.h"
#include "search_harness.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
namespace mut = domain::mutation;

// The three sounds every row changes: two in library 1, one in library 2.
const std::vector<std::pair<int, int>> kSounds = {{1, 11}, {1, 12}, {2, 11}};

// Fixture and face drivers in one. The tables build it as a plain local object, so gtest never
// runs SetUp for it and everything has to be ready when the constructor returns. Each driver makes
// the change, and the four text snapshots (catalogue, indexed, undo_record, events) are then
// compared between rows.
class EntryPoints : public SearchToolsTest {
 public:
  EntryPoints() {
    // The tags form one chain, UCS (1) over DOORS (2) over CREAK (3). The tag rows depend on these
    // ids: they attach 3 and name 1 and 2 as its relatives.
    core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (1, 'UCS', NULL, 0), (2, 'DOORS', 1, 0), "
         "(3, 'CREAK', 2, 0)");
    // Every sound starts with rating 1, which is why the tag tests expect "rating=1 sets=1" and
    // the rating test has to see the sounds leave that set.
    for (const auto& [library, file] : kSounds) {
      add_file(library, file, "Doors/creak " + std::to_string(library) + "-" + std::to_string(file) + ".wav",
               ", duration_ms, rating", ", 1000, 1");
      ucs(library, file, "DOORS - CREAK");
    }
    // The rows above went straight into the databases, so the index is rebuilt before the searches
    // below and before indexed() reads it.
    rebuild_index();
    registry->manage(std::make_shared<infra::database::WriteGate>());
    commands::tags::manage_change_states(app);
    commands::tags::register_tag_commands(dispatcher);
    commands::collections::register_collection_commands(dispatcher);
    // The assistant rows name their sounds only through this handle. It belongs to this fixture's
    // own search, so it can't be carried over to another row's fixture.
    creaks = search(R"({"queries":["creak"]})")["result_handle"];
    // The assistant's own collection, holding one kick, for the member rows.
    std::string kicks = search(R"({"queries":["kick"]})")["result_handle"];
    // Taking one sound from the kick search gives the collection its single member, the "1:1@1024"
    // that opens the expected catalogue text.
    Answer made = call("orvane_collect",
                       Json{{"collections", Json::array({Json{{"name", "Picks"}, {"from_handle", kicks}, {"take_top", 1}}})}});
    EXPECT_TRUE(made.ok) << made.message;
    picks = made.ok ? made.reply["created"][0]["collection_id"].get<std::uint32_t>() : 0;
    // The creak query must match as many sounds as kSounds holds; with more or fewer, the
    // assistant rows would change another set than the window and command-line rows.
    EXPECT_EQ(search(R"({"queries":["creak"]})")["total_count"], 3);
    // Forgets the events of the setup, such as those of making the collection, so that events()
    // reports only what comes after. It has to stay the last step here.
    host->clear();
  }
  // The destructor body runs before any member or the base fixture is destroyed, so commands are
  // drained while the app, database and index they work on still exist.
  ~EntryPoints() override { dispatcher.drain(); }

  // A command of the window on the three sounds.
  Json window(const std::string& name, Json args) {
    // Each item is library, file and a running ordinal: [1,11,0], [1,12,1], [2,11,2]. The
    // collection commands take bare pairs instead and therefore go through window_call directly.
    Json items = Json::array();
    std::uint32_t ordinal = 0;
    for (const auto& [library, file] : kSounds) items.push_back({library, file, ordinal++});
    args["items"] = items;
    // Read anew for each call. A row prepared by tagged() calls window() twice, and the second
    // call must carry the index's generation as it is after the first change.
    args["indexGeneration"] = index->generation();
    return window_call(name, std::move(args));
  }
  // The window's command through the program's dispatcher.
  Json window_call(const std::string& name, Json args) {
    // The promise is shared between this frame and the reply callback, so it stays alive for
    // whichever of them finishes last. The future turns the dispatcher's asynchronous reply into a
    // plain return value.
    auto promise = std::make_shared<std::promise<std::pair<bool, Json>>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = name;
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // On a refusal the value holds the command's error, so it is printed with the failure and
    // still returned; the row then goes on to the comparisons.
    auto [ok, value] = answer.get();
    EXPECT_TRUE(ok) << value.dump();
    return value;
  }
  cli::queries::SoundKeys keys() const {
    cli::queries::SoundKeys out;
    for (const auto& [library, file] : kSounds) out.push_back({library, file});
    return out;
  }
  // What a command-line run announces once it ends, from its effects.
  void announce(const mut::MutationBroadcastPlan& effects) { broadcast_change(app, effects); }
  cli_verbs::SoundUpdateOutcome cli(const cli_verbs::SoundChange& change) {
    // The context refers to the fixture's own database, index and history, the same three that the
    // snapshots read afterwards.
    cli_verbs::SoundUpdateContext ctx{*db, *index, *history};
    auto done = cli_verbs::apply_sound_update(ctx, keys(), change);
    EXPECT_TRUE(done) << (done ? "" : done.error().debug());
    // Effects are announced only after a successful run, so a failed one adds nothing to events().
    // The failure is reported with EXPECT because gtest's ASSERT macros can't be used in a
    // function that returns a value.
    if (done) announce(done->effects);
    return done ? *done : cli_verbs::SoundUpdateOutcome{};
  }
  // One op of `update sounds --plan`, made ready as the plan's evaluation makes it.
  void plan(cli_verbs::SoundStep step, const std::string& name) {
    cli::plans::SoundPlan p;
    cli::plans::SoundPlanOp op;
    op.index = 1;
    op.name = name;
    op.matched = kSounds.size();
    op.step = std::move(step);
    p.ops.push_back(std::move(op));
    cli::plans::SoundPlanStates states{db.get(), index.get(), history.get()};
    auto done = cli::plans::apply_sound_plan(states, std::move(p));
    // A failed ASSERT leaves only this function: nothing is announced, but the row continues and
    // its snapshots are still taken and compared.
    ASSERT_TRUE(done) << done.error().message;
    announce(done->effects);
  }
  // Nothing is announced here, unlike in cli(), plan() and cli_tree(): the events compared for an
  // assistant row are those the tool call itself brings about.
  void assistant(const std::string& tool, const Json& args) {
    Answer a = call(tool, args);
    ASSERT_TRUE(a.ok) << a.message;
  }

  std::string picks_uuid() { return list_uuid(picks); }
  std::vector<mut::ItemKey> items() const {
    std::vector<mut::ItemKey> out;
    for (const auto& [library, file] : kSounds) out.emplace_back(library, file);
    return out;
  }
  // `update collection … --add` as the command line's tree verbs apply it.
  void cli_tree_add() { cli_tree(cli::tree::op::AddItems{list_uuid(picks), items()}); }
  // One op of `update collection …` as the command line's tree verbs apply it.
  void cli_tree(cli::tree::TreeOp op) {
    cli::tree::TreeChange change;
    change.steps.push_back(std::move(op));
    auto done = cli::tree::apply_tree_change(cli::tree::ApplyStates{db.get(), index.get(), history.get()}, std::move(change));
    ASSERT_TRUE(done) << done.error().message;
    announce(done->effects);
  }

  // Ratings and tag links of the three sounds in the catalogue, and the
  // members of the own collection with their places.
  std::string catalogue() {
    // The text has one line for the collection and one per sound, for example "members 1:1@1024",
    // then "rating=4 tag=3". A query that fails just leaves its part out, so it shows up as a
    // difference between texts.
    std::string out = "members";
    (void)infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT library_id || ':' || file_id || '@' || position FROM list_items WHERE list_id = " +
                          std::to_string(picks) + " ORDER BY position");
      while (st && st->step().value_or(false)) out += " " + st->get_text(0).value_or("");
    });
    out += "\n";
    for (const auto& [library, file] : kSounds) {
      (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library), [&](infra::database::Connection& c) {
        // File ids are unique only within a library: 11 exists in both library 1 and library 2.
        // The file is therefore looked up inside the database of its own library.
        auto rating = c.prepare("SELECT rating FROM lib.files WHERE id = " + std::to_string(file));
        if (rating && rating->step().value_or(false)) out += "rating=" + std::to_string(rating->get_i64(0).value_or(-1));
        auto tags = c.prepare("SELECT tag_id FROM lib.file_tags WHERE file_id = " + std::to_string(file) + " ORDER BY tag_id");
        while (tags && tags->step().value_or(false)) out += " tag=" + std::to_string(tags->get_i64(0).value_or(-1));
        out += "\n";
        return Result<void, infra::database::DbError>{};
      });
    }
    return out;
  }
  // The rows of the three sounds in the live index: rating column, the
  // rating row sets that hold the row, tag links.
  std::string indexed() {
    std::string out;
    // The read access is held to the end of the function, so the column store, format index and
    // tag index are all reached through one access and describe the same state.
    auto access = index->read();
    auto store = access->parts().column_store.lock();
    auto formats = access->parts().format_index.lock();
    auto tags = access->parts().tag_index.lock();
    for (const auto& [library, file] : kSounds) {
      auto rows = search_index::rows_for_keys(**store, {{library, file}});
      // A sound without a row is written as "missing", which matches no expected text. It also
      // keeps minimum() from being asked of an empty set.
      if (rows.rows.isEmpty()) {
        out += "missing\n";
        continue;
      }
      const auto row = rows.rows.minimum();
      out += "rating=" + std::to_string((*store)->rating[row]) + " sets=";
      // Every rating set is searched, not just the one for the current rating. A row moved from 1
      // to 4 but left behind in its old set would show both digits after "sets=" instead of
      // "sets=4".
      for (const auto& [value, set] : (*formats)->by_rating)
        if (set.contains(row)) out += std::to_string(value);
      auto on = (*tags)->tags_of_file(row);
      // Sorted so that the order in which the index returns the links can't make two equal results
      // differ.
      std::sort(on.begin(), on.end());
      for (auto t : on) out += " tag=" + std::to_string(t);
      out += "\n";
    }
    return out;
  }
  // Only the current undo step is written, one JSON line per record, or "none" without a step.
  // Records keep their order, so two faces that journal the same records in another order count as
  // different.
  std::string undo_record() {
    auto step = history->current();
    if (!step.exists) return "none";
    std::string out;
    for (const auto& record : step.records) {
      auto text = mut::op_record_to_json(record);
      // The time a member was added is the clock's, not the change's.
      // so is the uuid each fixture gives the collection.
      std::string line = std::regex_replace(text ? *text : "unwritable", std::regex(R"re("added_at":[0-9]+)re"), R"("added_at":0)");
      // Replaces one occurrence per pass until none is left; the loop ends because "picks" can't
      // itself contain a uuid. Without a collection, when picks is 0, nothing is replaced.
      for (auto at = line.find(picks_uuid()); picks != 0 && at != std::string::npos; at = line.find(picks_uuid()))
        line.replace(at, picks_uuid().size(), "picks");
      out += line + "\n";
    }
    return out;
  }
  // The change's events, the sounds in each in one order.
  std::string events() {
    std::string out;
    // Events are grouped by name, so the order between a rating-changed and a data-changed event
    // isn't compared, while the order within one name is. Events of other names are left out.
    for (const char* name : {"rating-changed", "data-changed"}) {
      for (Json payload : host->payloads(name)) {
        if (payload.contains("keys") && payload["keys"].is_array()) {
          std::vector<Json> keys(payload["keys"].begin(), payload["keys"].end());
          // JSON arrays compare element by element, so the same sounds listed in another order
          // would count as a difference. Ordering by the dumped text is enough, as it only has to
          // be the same for every face.
          std::sort(keys.begin(), keys.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
          payload["keys"] = keys;
        }
        out += std::string(name) + " " + payload.dump() + "\n";
      }
    }
    return out;
  }

  // The face name labels failures through SCOPED_TRACE. A window row sets journalled to false,
  // which swaps the comparison of undo records for a check that the record didn't change.
  struct Row {
    const char* face;
    std::function<void(EntryPoints&)> run;
    bool journalled = true;
  };
  struct RowResult {
    std::string catalogue, index, undo, events;
  };
  // Each row on a fresh fixture, first brought to the change's starting
  // point by `prepare` (unjournalled, its events forgotten); the first row is
  // the reference.
  static void expect_same_result(const std::vector<Row>& rows, const std::function<void(const RowResult&)>& check,
                                 const std::function<void(EntryPoints&)>& prepare = {}) {
    std::optional<RowResult> reference;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.face);
      // A new fixture per row keeps one face's change out of the next row's starting point.
      // Handles and collection ids belong to it too, so rows read them from the fixture they are
      // given.
      EntryPoints fixture;
      if (prepare) {
        prepare(fixture);
        fixture.host->clear();
      }
      // Taken after the preparation, because the setup may already have left an undo step. A
      // window row is held to this text, not to "none".
      const std::string undo_before = fixture.undo_record();
      row.run(fixture);
      RowResult got{fixture.catalogue(), fixture.indexed(), fixture.undo_record(), fixture.events()};
      // The check holds every row, the first included, to fixed expected values. Comparing rows
      // with each other alone would also pass if every face did nothing.
      check(got);
      // The unchanged record is cleared after its check, so that an empty undo text in the
      // reference means no journalled row has been seen yet.
      if (!row.journalled) {
        EXPECT_EQ(got.undo, undo_before) << "the window journals nothing";
        got.undo.clear();
      }
      if (!reference) {
        reference = got;
        continue;
      }
      EXPECT_EQ(got.catalogue, reference->catalogue);
      EXPECT_EQ(got.index, reference->index);
      if (row.journalled) {
        // The tables open with window rows, so the reference starts without an undo text. The
        // first journalled row, the command-line verb, supplies it and the later ones are compared
        // with that.
        if (reference->undo.empty()) {
          reference->undo = got.undo;
        } else {
          EXPECT_EQ(got.undo, reference->undo);
        }
      }
      EXPECT_EQ(got.events, reference->events);
    }
  }

  // The three sounds carry the tag CREAK, as the window attaches it.
  static void tagged(EntryPoints& f) { f.window("set_file_tag", Json{{"tagId", 3}, {"attach", true}}); }
  // The own collection holds the kick and then the three sounds.
  static void filled(EntryPoints& f) {
    // Leaves the members 1:1@1024, 1:11@2048, 1:12@3072, 2:11@4096. The assistant's position
    // arguments in the remove and reorder tests count along this order, starting at one.
    Json keys = Json::array();
    for (const auto& [library, file] : kSounds) keys.push_back({library, file});
    f.window_call("add_collection_items", Json{{"listId", f.picks}, {"keys", keys}});
  }

  // gtest declares TestBody pure virtual; this empty one makes the class concrete, so a table can
  // create fixtures itself.
  void TestBody() override {}
  commands::Dispatcher dispatcher{2};
  std::string creaks;
  std::uint32_t picks = 0;
};

TEST(EntryPointsTable, ARatingIsTheSameChangeFromEveryFace) {
  const std::vector<EntryPoints::Row> rows = {
      {"window command", [](EntryPoints& f) { f.window("set_file_ratings", Json{{"rating", 4}}); }, false},
      {"command-line verb", [](EntryPoints& f) { f.cli({{}, {}, {}, true, 4}); }},
      {"assistant tool",
       [](EntryPoints& f) { f.assistant("orvane_rating_set", Json{{"rating", 4}, {"result_handle", f.creaks}}); }},
      {"batch op",
       [](EntryPoints& f) {
         f.assistant("orvane_batch",
                     Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 4}, {"result_handle", f.creaks}}}}});
       }},
      {"plan op",
       [](EntryPoints& f) { f.plan({cli_verbs::SoundOpKind::Rating, f.keys(), {}, {}, 4, 0, {}, {}}, "rating_set"); }},
  };
  EntryPoints::expect_same_result(rows, [](const EntryPoints::RowResult& r) {
    // The members line is part of the expected text as well, which shows that a rating change
    // leaves the collection alone.
    EXPECT_EQ(r.catalogue, "members 1:1@1024\nrating=4\nrating=4\nrating=4\n");
    EXPECT_EQ(r.index, "rating=4 sets=4\nrating=4 sets=4\nrating=4 sets=4\n");
    EXPECT_NE(r.events.find("rating-changed"), std::string::npos) << r.events;
  });
}

TEST(EntryPointsTable, ATagIsTheSameChangeFromEveryFace) {
  const std::vector<EntryPoints::Row> rows = {
      {"window command",
       [](EntryPoints& f) { f.window("set_file_tag", Json{{"tagId", 3}, {"attach", true}}); }, false},
      {"command-line verb",
       [](EntryPoints& f) {
         cli_verbs::SoundChange change;
         change.add_tag_ids = {3};
         // Names the two ancestors of CREAK from the constructor's chain. They get no links of
         // their own: the expected rows hold tag=3 and neither tag=1 nor tag=2.
         change.relatives = {{3, {1, 2}}};
         f.cli(change);
       }},
      {"assistant tool",
       [](EntryPoints& f) { f.assistant("orvane_tag_apply", Json{{"tag_ids", {3}}, {"result_handle", f.creaks}}); }},
      {"batch op",
       [](EntryPoints& f) {
         f.assistant("orvane_batch",
                     Json{{"ops", {Json{{"op", "tag_apply"}, {"tag_ids", {3}}, {"result_handle", f.creaks}}}}});
       }},
      {"plan op",
       [](EntryPoints& f) {
         f.plan({cli_verbs::SoundOpKind::AddTags, f.keys(), {3}, {{3, {1, 2}}}, 0, 0, {}, {}}, "tag_add");
       }},
  };
  EntryPoints::expect_same_result(rows, [](const EntryPoints::RowResult& r) {
    EXPECT_EQ(r.catalogue, "members 1:1@1024\nrating=1 tag=3\nrating=1 tag=3\nrating=1 tag=3\n");
    EXPECT_EQ(r.index, "rating=1 sets=1 tag=3\nrating=1 sets=1 tag=3\nrating=1 sets=1 tag=3\n");
    EXPECT_NE(r.events.find("data-changed"), std::string::npos) << r.events;
  });
}

TEST(EntryPointsTable, ACollectionAddIsTheSameChangeFromEveryFace) {
  const std::vector<EntryPoints::Row> rows = {
      {"window command",
       [](EntryPoints& f) {
         Json keys = Json::array();
         for (const auto& [library, file] : kSounds) keys.push_back({library, file});
         f.window_call("add_collection_items", Json{{"listId", f.picks}, {"keys", keys}});
       },
       false},
      {"command-line verb", [](EntryPoints& f) { f.cli_tree_add(); }},
      {"assistant tool",
       [](EntryPoints& f) {
         f.assistant("orvane_collection_add_items", Json{{"collection_id", f.picks}, {"result_handle", f.creaks}});
       }},
      {"batch op",
       [](EntryPoints& f) {
         f.assistant("orvane_batch", Json{{"ops", {Json{{"op", "collection_add_items"}, {"collection_id", f.picks},
                                                         {"result_handle", f.creaks}}}}});
       }},
      {"plan op",
       [](EntryPoints& f) {
         // A collection step leaves the sound keys empty and carries its members as item keys,
         // with the collection given both by id and by uuid.
         f.plan({cli_verbs::SoundOpKind::CollectionAdd, {}, {}, {}, 0, f.picks, f.picks_uuid(), f.items()},
                "collection_add");
       }},
  };
  EntryPoints::expect_same_result(rows, [](const EntryPoints::RowResult& r) {
    // Only the members line is held to fixed text; the rating and tag lines are still compared
    // between rows. New members follow the kick in steps of 1024, in the order of kSounds.
    EXPECT_EQ(r.catalogue.substr(0, r.catalogue.find('\n')), "members 1:1@1024 1:11@2048 1:12@3072 2:11@4096");
    EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
  });
}

TEST(EntryPointsTable, ATagDetachIsTheSameChangeFromEveryFace) {
  const std::vector<EntryPoints::Row> rows = {
      {"window command",
       [](EntryPoints& f) { f.window("set_file_tag", Json{{"tagId", 3}, {"attach", false}}); }, false},
      {"command-line verb",
       [](EntryPoints& f) {
         cli_verbs::SoundChange change;
         change.remove_tag_ids = {3};
         f.cli(change);
       }},
      {"assistant tool",
       [](EntryPoints& f) { f.assistant("orvane_tag_remove", Json{{"tag_ids", {3}}, {"result_handle", f.creaks}}); }},
      {"batch op",
       [](EntryPoints& f) {
         f.assistant("orvane_batch",
                     Json{{"ops", {Json{{"op", "tag_remove"}, {"tag_ids", {3}}, {"result_handle", f.creaks}}}}});
       }},
      {"plan op",
       [](EntryPoints& f) {
         f.plan({cli_verbs::SoundOpKind::RemoveTags, f.keys(), {3}, {}, 0, 0, {}, {}}, "tag_remove");
       }},
  };
  EntryPoints::expect_same_result(
      rows,
      [](const EntryPoints::RowResult& r) {
        // The tagged() preparation gave each sound tag=3, so its absence here is the change
        // itself, while the rating stays at 1.
        EXPECT_EQ(r.catalogue, "members 1:1@1024\nrating=1\nrating=1\nrating=1\n");
        EXPECT_EQ(r.index, "rating=1 sets=1\nrating=1 sets=1\nrating=1 sets=1\n");
        EXPECT_NE(r.events.find("tags"), std::string::npos) << r.events;
      },
      EntryPoints::tagged);
}

TEST(EntryPointsTable, ACollectionRemoveIsTheSameChangeFromEveryFace) {
  const std::vector<EntryPoints::Row> rows = {
      {"window command",
       [](EntryPoints& f) {
         f.window_call("remove_collection_items", Json{{"listId", f.picks}, {"keys", Json::array({Json::array({1, 11})})}});
       },
       false},
      {"command-line verb",
       [](EntryPoints& f) {
         f.cli_tree(cli::tree::op::RemoveItems{f.picks_uuid(), {{1, 11}}});
       }},
      {"assistant tool",
       [](EntryPoints& f) {
         // The assistant names places, not sounds. After filled(), place 1 is the kick and place 2
         // is 1:11, the member that the other faces name by key.
         f.assistant("orvane_collection_remove_items", Json{{"collection_id", f.picks}, {"positions", {2}}});
       }},
      {"batch op",
       [](EntryPoints& f) {
         f.assistant("orvane_batch", Json{{"ops", {Json{{"op", "collection_remove_items"}, {"collection_id", f.picks},
                                                         {"positions", {2}}}}}});
       }},
      {"plan op",
       [](EntryPoints& f) {
         f.plan({cli_verbs::SoundOpKind::CollectionRemove, {}, {}, {}, 0, f.picks, f.picks_uuid(), {{1, 11}}},
                "collection_remove");
       }},
  };
  EntryPoints::expect_same_result(
      rows,
      [](const EntryPoints::RowResult& r) {
        // The members that stay keep their positions: 2048 is left as a gap and nothing is
        // renumbered.
        EXPECT_EQ(r.catalogue.substr(0, r.catalogue.find('\n')), "members 1:1@1024 1:12@3072 2:11@4096");
        EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
      },
      EntryPoints::filled);
}

// The batches and plans have no reorder op; the window has two commands.
TEST(EntryPointsTable, ACollectionReorderIsTheSameChangeFromEveryFace) {
  const std::vector<EntryPoints::Row> rows = {
      {"window command (whole order)",
       [](EntryPoints& f) {
         // Only 2:11 is listed. The members not named follow it in their old order, so this one
         // key gives the same result as moving it to the front.
         f.window_call("set_collection_item_order",
                       Json{{"listId", f.picks}, {"keys", Json::array({Json::array({2, 11})})}});
       },
       false},
      {"window command (move)",
       [](EntryPoints& f) {
         f.window_call("reorder_collection_items", Json{{"listId", f.picks}, {"moved", Json::array({Json::array({2, 11})})},
                                                        {"before", Json::array({1, 1})}});
       },
       false},
      {"command-line verb",
       [](EntryPoints& f) {
         f.cli_tree(cli::tree::op::ItemOrder{f.picks_uuid(), {{2, 11}}});
       }},
      {"assistant tool",
       [](EntryPoints& f) {
         // Place 4 is 2:11 and place 1 is the kick, so this is the same move that the window
         // states with keys.
         f.assistant("orvane_collection_reorder",
                     Json{{"collection_id", f.picks}, {"from_positions", {4}}, {"before_position", 1}});
       }},
  };
  EntryPoints::expect_same_result(
      rows,
      [](const EntryPoints::RowResult& r) {
        // Unlike a removal, a reorder numbers the whole collection again: 2:11 takes 1024 and the
        // other three move up one step each, to 2048, 3072 and 4096.
        EXPECT_EQ(r.catalogue.substr(0, r.catalogue.find('\n')), "members 2:11@1024 1:1@2048 1:11@3072 1:12@4096");
        EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
      },
      EntryPoints::filled);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
