// The order and layout of get libraries.
#include "cli/libraries_command.h"

#include <gtest/gtest.h>

#include <fstream>

#include <future>

#include "buffer_output.h"
#include "cli/app_requests.h"
#include "cli/client.h"
#include "cli/command_table.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/write_gate.h"
#include "domain_change_events_testing/recording_host.h"
#include "mutation_fixture.h"
#include "test_server.h"
#include "test_support/deadline.h"
#include "watch/db_adapters.h"
#include "watch/held_libraries.h"

namespace orvane::cli {
namespace {

// Checks the libraries listing from the inside out: the comparison of two tree entries, the flat
// and nested listings built from hand-made entries, then the command itself over the fixture's
// database. The command tests put the state they need into a shared registry first, because the
// command looks it up when it runs. One test goes through a server and the client to cover the
// not-ready answer and the wait for a clear, and the last checks the wording of a catalogue
// failure.
search_index::TreeEntry entry(std::string name, std::uint32_t id, std::uint32_t position = 0,
                              std::optional<std::uint32_t> parent = std::nullopt, std::string kind = "library") {
  return {id, parent, name, {{"name", name}, {"position", position}, {"kind", kind}}};
}
search_index::TreeEntry folder(std::string name, std::uint32_t id, std::optional<std::uint32_t> parent = std::nullopt) {
  return entry(std::move(name), id, 0, parent, "folder");
}

TEST(LibraryTree, Order) {
  struct Case {
    search_index::TreeEntry first, second;
  };
  // Position decides first, as a number, so "z" at 2 precedes "a" at 10, and 4294967295, the
  // largest 32-bit value, comes last. At equal positions the names decide, with digit runs
  // compared by value: "Drums 2" before "Drums 10". Leading zeros matter only when the rest is
  // equal: "Take 7" precedes "Take 007", yet "a01b" precedes "a1c" because b comes before c.
  const Case cases[] = {
      {entry("z", 1, 2), entry("a", 2, 10)},
      {entry("a", 1, 10), entry("a", 2, 4294967295u)},
      {entry("Drums 2", 1), entry("Drums 10", 2)},
      {entry("Kick", 1), entry("Kick 1", 2)},
      {entry("Take 7", 1), entry("Take 007", 2)},
      {entry("a01b", 1), entry("a1c", 2)},
      {entry("a-", 1), entry("a1", 2)},
      {entry("Take \xEF\xBC\x92", 1), entry("Take 10", 2)},  // a full-width digit counts as a digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.name + " < " + c.second.name);
    EXPECT_TRUE(library_tree_less(c.first, c.second));
    // The reverse must be false too, or a sort using this comparison would have no valid order to
    // work with.
    EXPECT_FALSE(library_tree_less(c.second, c.first));
  }
  // equal keys: neither goes first, so a stable sort keeps the read order
  EXPECT_FALSE(library_tree_less(entry("\xEF\xBC\xA6\xEF\xBC\xB8 Hits", 1), entry("fx hits", 2)));
  // The ids differ (1 and 2) and still neither entry is less, so the id is no tie-breaker.
  // Full-width letters and case are folded before comparing.
  EXPECT_FALSE(library_tree_less(entry("fx hits", 2), entry("\xEF\xBC\xA6\xEF\xBC\xB8 Hits", 1)));
}

// Flat, the libraries alone in tree order (a folder's libraries where the
// folder stands) and no record names its kind; nested, folders first at each
// level. Folders whose parents form a loop, and their libraries, come after
// the rest of the top level in both.
TEST(LibraryTree, FlatAndNestedListings) {
  // Folder 11 lies in folder 10. Folders 20 and 21 name each other as parent, so a walk down from
  // the top level reaches neither, and they need handling of their own.
  std::vector<search_index::TreeEntry> folders{folder("B", 10), folder("A", 11, 10), folder("Loop X", 20, 21),
                                               folder("Loop Y", 21, 20)};
  // Parent 99 is not among the folders; that library is listed at the top level instead of being
  // dropped.
  std::vector<search_index::TreeEntry> libraries{entry("top", 1), entry("in B", 2, 0, 10), entry("in A", 3, 0, 11),
                                                 entry("lost parent", 4, 0, 99), entry("in Y", 5, 0, 21),
                                                 entry("in X", 6, 0, 20)};
  auto names = [](const std::vector<SortedJson>& v) {
    std::vector<std::string> n;
    for (const auto& o : v) n.push_back(o["name"]);
    return n;
  };
  const auto flat = library_listing(folders, libraries, false);
  // B stands first and its subfolder A comes before its own library, giving "in A", "in B". The
  // loop is entered at Loop X, whose subfolder Loop Y again goes first, so "in Y" precedes "in X".
  EXPECT_EQ(names(flat), (std::vector<std::string>{"in A", "in B", "lost parent", "top", "in Y", "in X"}));
  for (const auto& record : flat) EXPECT_FALSE(record.contains("kind")) << record.dump();
  auto nested = library_listing(folders, libraries, true);
  ASSERT_EQ(names(nested), (std::vector<std::string>{"B", "lost parent", "top", "Loop X"}));
  EXPECT_EQ(nested[0]["children"].dump(),
            R"([{"children":[{"kind":"library","name":"in A","position":0}],"kind":"folder","name":"A","position":0},)"
            R"({"kind":"library","name":"in B","position":0}])");
  // Loop Y does not list Loop X again: the loop is cut where it would return to its start, so the
  // nesting ends.
  EXPECT_EQ(nested[3]["children"].dump(),
            R"([{"children":[{"kind":"library","name":"in Y","position":0}],"kind":"folder","name":"Loop Y","position":0},)"
            R"({"kind":"library","name":"in X","position":0}])");
}

// A library whose catalogue cannot be opened now is listed as unavailable,
// with the reason, beside the others; once it opens again it is listed whole.
class LibrariesCommand : public domain::mutation::testing::MutationTest {
 protected:
  // Runs the command and gathers the items of all frames into one list, so the tests need not care
  // how items are split between frames. The flush comes before parsing so that items still waiting
  // in the reply are included.
  std::vector<SortedJson> run() {
    std::vector<std::string> frames;
    // The sink receives a view, so the bytes are copied into a string that outlives the call.
    FrameSink sink{[&](std::string_view b) -> Result<void, std::string> {
                     frames.emplace_back(b);
                     return {};
                   },
                   std::chrono::hours(1)};
    CmdReply reply{sink};
    auto done = get_libraries_command(app, false, reply);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // After a failure the list may be short, which is why callers check its size before indexing.
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    (void)reply.flush_list_frame();
    std::vector<SortedJson> items;
    for (const auto& f : frames) {
      auto frame = SortedJson::parse(f);
      if (frame.contains("items"))
        for (const auto& i : frame["items"]) items.push_back(i);
    }
    return items;
  }
  // Must stay declared above the app handle, whose initialiser reads it; members are initialised
  // in declaration order. It starts without a database, so each test adds one before calling
  // run().
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, std::make_shared<domain::change_events::testing::RecordingHost>()};
};

TEST_F(LibrariesCommand, ALibraryThatCannotBeOpenedIsListedAsUnavailable) {
  // The empty deleter makes this a borrowed pointer: the fixture keeps ownership, and the registry
  // must not delete the database when it lets go.
  registry->manage(std::shared_ptr<infra::database::Db>(&db(), [](auto*) {}));
  const auto meta = db().data_dir() / "libs" / infra::database::testing::lib_uuid(2) / "meta.db";
  std::ifstream in(meta, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Dropping the library's open connection first makes the next listing open the file anew and
  // meet the damage.
  infra::database::evict_library_connection(db(), infra::database::testing::lib_uuid(2));
  // The file has to hold wrong bytes, not none: SQLite accepts an empty file as a new database.
  // The temporary stream closes at the end of the statement, so the bytes are written before
  // run().
  std::ofstream(meta, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');

  auto items = run();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["name"], "Lib1");
  EXPECT_FALSE(items[0].contains("unavailable"));
  EXPECT_EQ(items[1]["name"], "Lib2");
  // A count that cannot be read is null, not 0, which would look like an empty library.
  EXPECT_EQ(items[1]["files"], nullptr);
  ASSERT_TRUE(items[1].contains("unavailable"));
  EXPECT_EQ(items[1]["unavailable"],
            "its catalogue is damaged: " + meta.string() + ": It is not an SQLite database (its header is missing)");

  // Nothing is evicted or restarted after the file is put back, so this also shows that a failed
  // open is not remembered.
  std::ofstream(meta, std::ios::binary | std::ios::trunc) << saved;
  items = run();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[1].contains("unavailable"));
  EXPECT_NE(items[1]["files"], nullptr);
}

// While syncing waits (a full disk, a held removal), the listing keeps the
// setting as the user left it and says why syncing waits.
TEST_F(LibrariesCommand, AHeldLibraryKeepsItsSettingAndSaysWhySyncingWaits) {
  registry->manage(std::shared_ptr<infra::database::Db>(&db(), [](auto*) {}));
  infra::database::testing::core_exec(db(), "UPDATE libraries SET watch_enabled = 1 WHERE id = 1");
  auto held = std::make_shared<infra::watch::HeldLibraries>();
  // Holds are keyed by library id, here 1, and each publish replaces the whole earlier set;
  // publishing an empty set below therefore ends this hold.
  held->publish({{1, {infra::watch::HoldKind::DiskFull, std::string(infra::watch::kDiskFullHoldReason), {}}}});
  registry->manage(held);
  auto before = run();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0]["sync_held"], std::string(infra::watch::kDiskFullHoldReason));
  EXPECT_EQ(before[0]["realtime_updates"], true) << "syncing waits; the setting is still on";
  EXPECT_EQ(before[1]["sync_held"], nullptr);
  held->publish({});
  auto after = run();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["sync_held"], nullptr);
  EXPECT_EQ(before[0]["realtime_updates"], after[0]["realtime_updates"]) << "a hold changes no setting";
  EXPECT_EQ(before[1]["realtime_updates"], after[1]["realtime_updates"]);
}

// Realtime updates the fail-safe switched off (the watcher's own writer) say
// why and that they come back by themselves; the user's switch says nothing,
// and once the user sets it the program's reason is gone.
TEST_F(LibrariesCommand, RealtimeUpdatesTheProgramSwitchedOffSayWhyAndTheUsersDoNot) {
  registry->manage(std::shared_ptr<infra::database::Db>(&db(), [](auto*) {}));
  // Both libraries start switched on, so each of the two calls below really turns one off: the
  // watcher library 1, the user library 2. The setting then reads false for both, and just the
  // reason tells them apart.
  infra::database::testing::core_exec(db(), "UPDATE libraries SET watch_enabled = 1");
  infra::watch::DbWatchCatalogue watcher(db());
  ASSERT_TRUE(watcher.disable_watch(1));
  ASSERT_TRUE(infra::database::set_library_watch_enabled(db(), 2, false));
  auto off = run();
  ASSERT_EQ(off.size(), 2u);
  EXPECT_EQ(off[0]["realtime_updates"], false);
  ASSERT_TRUE(off[0]["realtime_updates_off"].is_string()) << off[0].dump();
  EXPECT_NE(off[0]["realtime_updates_off"].get<std::string>().find("come back on by themselves"), std::string::npos);
  EXPECT_EQ(off[1]["realtime_updates"], false);
  EXPECT_EQ(off[1]["realtime_updates_off"], nullptr) << "the user's own switch needs no reason";

  // The user turns it off in turn: from now on the switch is the user's.
  ASSERT_TRUE(infra::database::set_library_watch_enabled(db(), 1, false));
  auto users = run();
  EXPECT_EQ(users[0]["realtime_updates_off"], nullptr) << users[0].dump();
  // The call succeeds with library 1 left alone. The watcher had switched that library off first,
  // so had the user's later switch not cleared the watcher's mark, this would turn it back on.
  ASSERT_TRUE(watcher.resume_switched_off());
  EXPECT_EQ(run()[0]["realtime_updates"], false) << "what the user switched off is never turned back on";
}

// The command line says why syncing waits in its own English, whatever words
// the watcher keeps for its log (its removal text is Japanese).
TEST_F(LibrariesCommand, EachKindOfHoldIsWordedInTheCommandLinesEnglish) {
  registry->manage(std::shared_ptr<infra::database::Db>(&db(), [](auto*) {}));
  // The same object stays registered through the loop; the command reads its current holds on each
  // run.
  auto held = std::make_shared<infra::watch::HeldLibraries>();
  registry->manage(held);
  using K = infra::watch::HoldKind;
  // The watcher's text is the input and "said" the expected answer; they may differ. The file name
  // has a default because it matters for the data-file kind alone.
  struct Case {
    K kind;
    std::string watchers_text;
    infra::watch::RemovalShare removal;
    std::string said;
    std::string file = {};
  };
  // The removal sentence takes its figures from the share {19, 20}, "19 of the library's 20", and
  // not from the watcher's text. The data-file sentence is likewise built from the file name,
  // while the first three kinds keep the watcher's wording.
  const Case cases[] = {
      {K::DiskFull, infra::watch::kDiskFullHoldReason.data(), {}, infra::watch::kDiskFullHoldReason.data()},
      {K::Storage, infra::watch::kStorageFailureHoldReason.data(), {}, infra::watch::kStorageFailureHoldReason.data()},
      {K::Catalogue, infra::watch::kCatalogueDamagedHoldReason.data(), {},
       infra::watch::kCatalogueDamagedHoldReason.data()},
      {K::DataFile, "core.db damaged", {}, infra::watch::data_file_damaged_hold_reason("core.db"), "core.db"},
      {K::Removal, "ライブラリの登録 20 件のうち 19 件が見つからないため同期を中止しました", {19, 20},
       "19 of the library's 20 registered files are not found, so syncing stopped before removing them: check that "
       "its drive is connected and mounted; if they really were deleted, confirm with update library "
       "--confirm-removals"},
      {K::Folder, "ライブラリのフォルダがこのストレージ内で見つかっていません", {},
       "the library's folder cannot be read: syncing waits until it can and resumes by itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    held->publish({{1, infra::watch::Hold{c.kind, c.watchers_text, c.removal, c.file}}});
    auto items = run();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["sync_held"], c.said);
  }
}

// Through the client and the program's own command table: before the
// catalogue is registered the listing says the app is not ready; while the
// catalogue is being cleared it waits, and lists what the clear left.
TEST_F(LibrariesCommand, TheClientHearsTheAppIsNotReadyAndWaitsOutAClear) {
  // The commands are registered while the registry still lacks a database. The same server later
  // answers in full, because state is looked up per request.
  auto handler = std::make_shared<RequestHandler>();
  register_program_commands(*handler, app, "test");
  testing::TestServer server(handler);
  ParsedCommand listing;
  listing.spec = find_command("get", "libraries");
  // Each call has its own output buffer and returns the exit status with the text, so it can also
  // run on another thread.
  auto ask = [&] {
    testing::BufferOutput out;
    auto outcome = run_cli_command(listing, server.data_folder, std::nullopt, out, false);
    return std::pair{outcome.exit_status, out.text};
  };

  auto [early_code, early] = ask();
  EXPECT_EQ(early_code, 5);
  EXPECT_EQ(early,
            R"({"api_version":1,"error":{"code":"internal","hint":"wait until the app has started, then retry",)"
            R"("message":"the app is not ready yet"},"ok":false})"
            "\n");

  registry->manage(std::shared_ptr<infra::database::Db>(&db(), [](auto*) {}));
  auto gate = std::make_shared<infra::database::WriteGate>();
  registry->manage(gate);
  // Taken before the request starts, or the listing could finish ahead of the clear. The optional
  // lets the test release the gate midway through the scope.
  std::optional<ExclusiveGateGuard> clearing;
  clearing.emplace(gate->fair_gate());
  // The launch policy matters: a deferred task would not start until get(), and no reader would
  // ever be seen waiting.
  auto answered = std::async(std::launch::async, ask);
  const auto deadline = std::chrono::steady_clock::now() + orvane::testing::kConcurrencyDeadline;
  // The loop ends when a reader waits, when the answer arrives too early, or at the deadline. In
  // the last two cases the check below fails instead of the test hanging.
  while (gate->fair_gate().readers_waiting() == 0 && answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(gate->fair_gate().readers_waiting(), 1u) << "the listing waits for the clear";
  // Written while the listing is already waiting: the new name can appear in the answer only if
  // the catalogue is read after the gate opens.
  infra::database::testing::core_exec(db(), "UPDATE libraries SET display_name = 'Cleared' WHERE id = 1");
  // The release has to precede the wait for the answer, which cannot come while the gate is held.
  clearing.reset();
  // Bounds the wait, since get() alone would block without limit if the listing never resumed.
  orvane::testing::require_within(answered, "get libraries after the clear");
  auto [code, text] = answered.get();
  EXPECT_EQ(code, 0) << text;
  EXPECT_NE(text.find(R"("name":"Cleared")"), std::string::npos) << "read after the clear: " << text;
}

TEST(LibrariesCommandReason, AFullDiskIsNamed) {
  using infra::database::DbError;
  using infra::database::SqliteError;
  // Code 13 is SQLite's "full" result, which gets a sentence about the data folder's disk;
  // SQLite's own message is kept in brackets.
  EXPECT_EQ(library_unavailable_reason(DbError(SqliteError::failure(13, 13, "database or disk is full"))),
            "its catalogue cannot be opened: the disk of the data folder is full (sqlite error: database or disk is full)");
  // An extended code carries its primary code in the low byte: 4874 is 19 * 256 + 10, a general
  // I/O error. It must not be reported as a full disk.
  EXPECT_EQ(library_unavailable_reason(DbError(SqliteError::failure(10, 4874, "disk I/O error"))),
            "its catalogue cannot be opened (sqlite error: disk I/O error)");
}

}  // namespace
}  // namespace orvane::cli
