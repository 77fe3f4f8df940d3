// UCS auto-tagging and a Scratch reorder through every face that makes them.
// UCS: the window's command, the command line's run and the assistant's tool,
// from the same catalogue whose UCS values are written in mixed letter case;
// every row must leave the same tags with the same names, the same links and
// the same index, and finds a top-level tag of the user's named "ucs" as the
// root. Scratch: the window's command, the assistant's reorder tool and its
// organizing sort; every row leaves the same order and tells the windows the
// same; a sort by file name gives one order through the command line and the
// assistant.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "cli_tree/scratch_changes.h"
#include "cli_tree/tree_verbs.h"
#include "commands_scratch/register.h"
#include "commands_tags/register.h"
#include "database/write_gate.h"
#include "dispatcher/dispatcher.h"
#include "domain_change_events/scratch_list_changes.h"
#include "domain_change_events/ucs_autotag_run.h"
#include "domain_library/scan_job.h"
#include "domain_scratch/scratch_store.h"
#include "domain_scratch/store_ops.h"
#include "scan/scan_coordinator.h"
#include "search_harness.h"
#include "tree_support_organize_host.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
namespace mut = domain::mutation;

// The window rebuilds the index through this port; here it builds it again
// from the catalogue as the program's does.
class CatalogueIndexPort final : public domain::library::ScanIndexPort {
 public:
  explicit CatalogueIndexPort(std::function<void()> rebuild) : rebuild_(std::move(rebuild)) {}
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override { return true; }
  Result<void, std::string> compose_and_swap() override { return {}; }
  Result<void, std::string> save_all_libraries() override { return {}; }
  Result<void, std::string> rebuild_and_swap() override {
    rebuild_();
    return {};
  }

 private:
  std::function<void()> rebuild_;
};

class UcsEntryPoints : public SearchToolsTest {
 public:
  UcsEntryPoints() {
    // The same words spelled three ways, none as the vocabulary writes them.
    add_file(1, 20, "Doors/creak a.wav", ", duration_ms", ", 1000");
    ucs(1, 20, "Doors - Creak");
    add_file(1, 21, "Doors/creak b.wav", ", duration_ms", ", 1000");
    ucs(1, 21, "doors - creak");
    add_file(2, 20, "Doors/creak c.wav", ", duration_ms", ", 1000");
    ucs(2, 20, "Doors - Creak - Long");
    rebuild_index();
    registry->manage(std::make_shared<infra::database::WriteGate>());
    registry->manage(coordinator);
    registry->manage<domain::library::ScanIndexPort>(
        std::make_shared<CatalogueIndexPort>([this] { rebuild_index(); }));
    commands::tags::manage_change_states(app);
    commands::tags::register_tag_commands(dispatcher);
    host->clear();
  }
  ~UcsEntryPoints() override { dispatcher.drain(); }

  Json window(Json ids) {
    auto promise = std::make_shared<std::promise<std::pair<bool, Json>>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = "apply_ucs_autotag";
    c.args = Json{{"libraryIds", std::move(ids)}, {"onProgress", 3}};
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto [ok, value] = answer.get();
    EXPECT_TRUE(ok) << value.dump();
    return value;
  }
  void command_line() {
    // As `update libraries --autotag-ucs` runs it below its undo limit.
    auto ran = domain::change_events::run_outside_ucs_autotag(app, *db, *index, *history, {1, 2},
                                                              mut::UcsJournalMode::AlwaysRecord, [] { return false; });
    ASSERT_TRUE(ran) << ran.error().debug();
    EXPECT_FALSE(ran->rebuild_failed);
  }
  void assistant() {
    Answer a = call("orvane_ucs_autotag", Json::object());
    ASSERT_TRUE(a.ok) << a.message;
  }
  // A top-level tag the user makes with `create tag --name <name>`.
  void user_tag_at_top(const std::string& name) {
    auto planned = cli::tree::create_tag_cmd(*db, cli::tree::OptionMap{{"name", {name}}}, false);
    ASSERT_TRUE(planned) << planned.error().message;
    auto done = cli::tree::apply_tree_change(cli::tree::ApplyStates{db.get(), index.get(), history.get()}, *planned);
    ASSERT_TRUE(done) << done.error().message;
  }
  // The names of the top-level tags.
  std::string roots() {
    std::string out;
    (void)infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT name FROM tags WHERE parent_id IS NULL ORDER BY id");
      while (st && st->step().value_or(false)) out += st->get_text(0).value_or("") + "\n";
    });
    return out;
  }

  // Every file's tag links as paths from the root, by library.
  std::string tagged() {
    std::string out;
    for (int library : {1, 2}) {
      (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library), [&](infra::database::Connection& c) {
        auto st = c.prepare("WITH RECURSIVE up(id, parent_id, path) AS (SELECT t.id, t.parent_id, t.name FROM tags t "
                            "UNION ALL SELECT up.id, p.parent_id, p.name || '/' || up.path FROM up JOIN tags p "
                            "ON p.id = up.parent_id) SELECT ft.file_id || '=' || up.path FROM lib.file_tags ft "
                            "JOIN up ON up.id = ft.tag_id AND up.parent_id IS NULL ORDER BY ft.file_id");
        while (st && st->step().value_or(false)) out += std::to_string(library) + ":" + st->get_text(0).value_or("") + "\n";
        return Result<void, infra::database::DbError>{};
      });
    }
    return out;
  }
  // The tags the index links to the three creaks.
  std::string indexed() {
    std::string out;
    auto access = index->read();
    auto store = access->parts().column_store.lock();
    auto tags = access->parts().tag_index.lock();
    for (const auto& [library, file] : std::vector<std::pair<int, int>>{{1, 20}, {1, 21}, {2, 20}}) {
      auto rows = search_index::rows_for_keys(**store, {{library, file}});
      if (rows.rows.isEmpty()) {
        out += "missing\n";
        continue;
      }
      auto on = (*tags)->tags_of_file(rows.rows.minimum());
      std::sort(on.begin(), on.end());
      for (auto t : on) out += std::to_string(t) + " ";
      out += "\n";
    }
    return out;
  }

  void TestBody() override {}
  using SearchToolsTest::history;
  using SearchToolsTest::host;
  commands::Dispatcher dispatcher{2};
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
};

TEST(UcsAutotagFaces, EveryFaceSpellsTheTagsAsTheFirstValueDoes) {
  struct Row {
    const char* face;
    std::function<void(UcsEntryPoints&)> run;
    bool journalled;
  };
  const std::vector<Row> rows = {
      {"window", [](UcsEntryPoints& f) { f.window({1, 2}); }, false},
      {"command line", [](UcsEntryPoints& f) { f.command_line(); }, true},
      {"assistant", [](UcsEntryPoints& f) { f.assistant(); }, true},
  };
  std::optional<std::string> reference_index;
  std::optional<std::string> reference_tagged;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.face);
    UcsEntryPoints fixture;
    row.run(fixture);
    const std::string tagged = fixture.tagged();
    // Spellings the name rule holds for one name meet under one tag, written
    // as the first value wrote it.
    EXPECT_NE(tagged.find("1:20=UCS/Doors/Creak\n1:21=UCS/Doors/Creak\n"), std::string::npos) << tagged;
    EXPECT_NE(tagged.find("2:20=UCS/Doors/Creak - Long\n"), std::string::npos) << tagged;
    EXPECT_NE(tagged.find("1:1=UCS/DRUMS/KICK\n"), std::string::npos) << tagged;
    EXPECT_EQ(fixture.history->current().exists, row.journalled) << "only the window leaves no undo step";
    const std::string indexed = fixture.indexed();
    EXPECT_EQ(indexed.find("missing"), std::string::npos) << indexed;
    if (!reference_index) reference_index = indexed;
    EXPECT_EQ(indexed, *reference_index);
    // Tag ids are given in the same order by every face, so the links match too.
    if (!reference_tagged) reference_tagged = tagged;
    EXPECT_EQ(tagged, *reference_tagged);
    EXPECT_EQ(fixture.host->payloads("data-changed").size(), 1u) << "the windows are told once";
  }
}

// A top-level "ucs" the user made is, under the name rule, the UCS tree's
// root: every face tags under it and makes no second root beside it.
TEST(UcsAutotagFaces, ATopLevelTagNamedUcsInAnotherCaseIsTheRoot) {
  struct Row {
    const char* face;
    std::function<void(UcsEntryPoints&)> run;
  };
  const std::vector<Row> rows = {
      {"window", [](UcsEntryPoints& f) { f.window({1, 2}); }},
      {"command line", [](UcsEntryPoints& f) { f.command_line(); }},
      {"assistant", [](UcsEntryPoints& f) { f.assistant(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.face);
    UcsEntryPoints fixture;
    fixture.user_tag_at_top("ucs");
    row.run(fixture);
    EXPECT_EQ(fixture.roots(), "ucs\n");
    const std::string tagged = fixture.tagged();
    EXPECT_NE(tagged.find("1:20=ucs/Doors/Creak\n"), std::string::npos) << tagged;
  }
}

class ScratchEntryPoints : public SearchToolsTest {
 public:
  ScratchEntryPoints() {
    auto opened = domain::scratch::open_scratch_store(tmp.path() / "scratch");
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().display());
    if (!opened) return;
    store = *opened;
    registry->manage(store);
    store->with_conn([&](infra::database::Connection& c) {
      ASSERT_TRUE(c.execute_batch(
          "INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) VALUES "
          "(1, 'A.wav', 0, 1, 1, 0), (2, 'B.wav', 0, 2, 1, 0), (3, 'C.wav', 0, 3, 1, 0), (4, 'D.wav', 0, 4, 1, 0)"));
    });
    registry->manage(std::make_shared<infra::database::WriteGate>());
    commands::scratch::register_scratch_commands(dispatcher);
    host->clear();
  }
  ~ScratchEntryPoints() override { dispatcher.drain(); }

  void window(const Json& ids) {
    auto promise = std::make_shared<std::promise<std::pair<bool, Json>>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = "scratch_reorder";
    c.args = Json{{"ids", ids}};
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto [ok, value] = answer.get();
    EXPECT_TRUE(ok) << value.dump();
  }
  std::string names() {
    std::string out;
    auto items = domain::scratch::list_scratch_items(*store);
    EXPECT_TRUE(items);
    if (items)
      for (const auto& i : *items) out += i.file_name.substr(0, 1);
    return out;
  }
  std::string notices() {
    std::string out;
    for (const auto& p : host->payloads("scratch-changed")) out += p.dump() + "\n";
    return out;
  }

  // The items' file names, in their ids' order.
  void name_items(const std::vector<std::string>& names) {
    store->with_conn([&](infra::database::Connection& c) {
      for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(c.execute_batch("UPDATE items SET file_name = '" + names[i] + "' WHERE id = " + std::to_string(i + 1)));
    });
  }
  std::string file_names() {
    std::string out;
    auto items = domain::scratch::list_scratch_items(*store);
    EXPECT_TRUE(items);
    if (items)
      for (const auto& i : *items) out += i.file_name + " ";
    return out;
  }
  // `update collection scratch: --sort-items <key>`: the verb's order,
  // written by the tab's one reorder.
  void command_line_sort(const std::string& key, bool descending) {
    auto items = domain::scratch::list_scratch_items(*store);
    ASSERT_TRUE(items);
    std::vector<cli::queries::ScratchSound> sounds;
    for (const auto& i : *items) {
      cli::queries::ScratchSound sound;
      sound.id = i.id;
      sound.file_name = i.file_name;
      sounds.push_back(std::move(sound));
    }
    auto order = cli::tree::sort_scratch_items(*db, sounds, cli::tree::SortItems{key, descending});
    ASSERT_TRUE(order) << order.error().message;
    auto written = domain::change_events::reorder_scratch(app, *order);
    ASSERT_TRUE(written) << written.error();
  }

  void TestBody() override {}
  using SearchToolsTest::app;
  using SearchToolsTest::call;
  using SearchToolsTest::host;
  commands::Dispatcher dispatcher{2};
  std::shared_ptr<domain::scratch::ScratchStore> store;
};

// A Scratch sort cannot be undone, so every face must sort the tab alike:
// file names in natural order, letter case aside.
TEST(ScratchSortFaces, EveryFaceSortsFileNamesInOneOrder) {
  struct Row {
    const char* face;
    std::function<void(ScratchEntryPoints&, bool)> run;
  };
  const std::vector<Row> rows = {
      {"command line", [](ScratchEntryPoints& f, bool down) { f.command_line_sort("file_name", down); }},
      {"assistant",
       [](ScratchEntryPoints& f, bool down) {
         Answer a = f.call("orvane_collection_organize",
                           Json{{"ops", Json::array({Json{{"op", "sort_items"}, {"system_collection", "scratch"},
                                                          {"by", "file_name"}, {"order", down ? "desc" : "asc"}}})}});
         ASSERT_TRUE(a.ok) << a.message;
         ASSERT_EQ(a.reply["ok"], true) << a.reply.dump();
       }},
  };
  for (const bool down : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.face) + (down ? " descending" : " ascending"));
      ScratchEntryPoints fixture;
      ASSERT_TRUE(fixture.store);
      fixture.name_items({"Take_10.wav", "take_1.wav", "Take_2.wav", "take_20.wav"});
      row.run(fixture, down);
      EXPECT_EQ(fixture.file_names(), down ? "take_20.wav Take_10.wav Take_2.wav take_1.wav "
                                           : "take_1.wav Take_2.wav Take_10.wav take_20.wav ");
    }
  }
}

TEST(ScratchReorderFaces, EveryFaceLeavesTheSameOrderAndTellsTheWindowsOnce) {
  struct Row {
    const char* face;
    std::function<void(ScratchEntryPoints&)> run;
  };
  // D, B, A, C from every face.
  const std::vector<Row> rows = {
      {"window", [](ScratchEntryPoints& f) { f.window({4, 2, 1, 3}); }},
      {"assistant reorder",
       [](ScratchEntryPoints& f) {
         Answer a = f.call("orvane_collection_reorder",
                           Json{{"system_collection", "scratch"}, {"from_positions", {4, 2}}, {"before_position", 1}});
         ASSERT_TRUE(a.ok) << a.message;
       }},
      {"assistant organizing sort",
       [](ScratchEntryPoints& f) {
         auto written = ProgramOrganizeHost(f.app, nullptr).write_scratch_order({4, 2, 1, 3});
         ASSERT_TRUE(written) << written.error();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.face);
    ScratchEntryPoints fixture;
    ASSERT_TRUE(fixture.store);
    row.run(fixture);
    EXPECT_EQ(fixture.names(), "DBAC");
    EXPECT_EQ(fixture.notices(), "{\"count\":4}\n");
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
