// The transfer commands through the program's dispatcher on a real catalogue:
// what the export dialog sees (progress records, result, rejection texts) and
// that a cancel reaches the running job only.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>

#include "commands_transfer/register.h"
#include "database/write_gate.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_transfer/transfer_cancel.h"
#include "platform/data_paths.h"
#include "platform/process.h"
#include "scan/root_presence.h"
#include "scan/scan_coordinator.h"
#include "shell/shell.h"
#include "test_support/program.h"

namespace orvane::commands::transfer {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Stands in for the real window layer: it shows nothing, answers the window calls with fixed
// values and records two kinds of event. Commands may emit from another thread than the one the
// test reads on, so both record lists sit behind one mutex. Tests with a second data folder pass
// it this same host, so the lists then hold the events of both.
class ProgressHost final : public shell::WindowHost {
 public:
  bool headless() const override { return true; }
  Result<void, std::string> emit(std::optional<std::string_view>, std::string_view event,
                                 const Json& payload) override {
    // The hook is copied out under the lock and called after the lock is released. A hook that
    // calls records() or changes() would otherwise lock the non-recursive mutex a second time on
    // the same thread.
    std::function<void(const Json&)> hook;
    {
      std::lock_guard lock(mutex_);
      // A progress event wraps its record, so just the inner "payload" member is kept, while a
      // data-changed payload is stored whole. Other events are accepted with success and leave no
      // trace.
      if (event == "orvane://progress") records_.push_back(payload["payload"]);
      if (event == "data-changed") changes_.push_back(payload);
      hook = on_record;
    }
    // The hook runs on the emitting thread before emit returns. What it does, such as a cancel, is
    // therefore in place before the job goes on from this record.
    if (hook && event == "orvane://progress") hook(payload["payload"]);
    return {};
  }
  bool window_exists(std::string_view) override { return false; }
  std::optional<bool> window_visible(std::string_view) override { return std::nullopt; }
  Result<void, std::string> show(std::string_view) override { return {}; }
  Result<void, std::string> unminimize(std::string_view) override { return {}; }
  Result<void, std::string> focus(std::string_view) override { return {}; }
  Result<void, std::string> close(std::string_view) override { return {}; }
  Result<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }
  Result<std::string, std::string> current_url(std::string_view) override {
    return unexpected(std::string("none"));
  }
  void exit(int, bool) override {}

  // Returns a copy made under the lock, so the caller can walk it while a job is still emitting.
  std::vector<Json> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<Json> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  // Assigned by tests without taking mutex_, so set it between commands, when no job is emitting.
  std::function<void(const Json&)> on_record;

 private:
  std::mutex mutex_;
  std::vector<Json> records_;
  std::vector<Json> changes_;
};

// A command's answer: with ok set, value is the result; without it, value is the rejection text as
// a JSON string.
struct Outcome {
  bool ok;
  Json value;
};

// Runs the commands on the catalogue of the base fixture, holding one library with id 1, shown as
// "CON" but rooted in a folder named Rain, and one file a.wav. The two names differ on purpose in
// what they drive: the display name shapes proposed file names, the folder name serves the
// matching of sounds.
class TransferCommands : public domain::search::testing::CatalogueTest {
 protected:
  TransferCommands() {
    register_transfer_commands(dispatcher);
    manage_transfer_states(app);
    registry->manage(db_handle);
    registry->manage(coordinator);
    root = tmp.path() / "Rain";
    out = tmp.path() / "out";
    fs::create_directories(root);
    fs::create_directories(out);
    add_library(1, root.string(), "CON");
    add_file(1, 1, "a.wav");
  }
  // Drained first, while the members and the base's database are still alive. A job still running
  // later would work on a database that db_handle does not keep alive.
  ~TransferCommands() override { dispatcher.drain(); }

  // Sends a command the way the window does and blocks until its reply. The promise is shared with
  // the reply callback, so a reply that comes after the wait was given up still finds a live
  // promise.
  Outcome call(std::string name, const Json& args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    // A command that stays silent becomes a failed test instead of a hang. Leaving here does not
    // block, because a future taken from a promise does not wait when it is destroyed.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return {false, nullptr};
    }
    return answer.get();
  }
  Outcome export_to(const fs::path& dest, std::uint32_t id = 1) {
    return call("export_library",
                {{"libraryId", id}, {"destPath", dest.string()}, {"onProgress", 7}});
  }

  // The registry takes shared pointers, but the database belongs to the base fixture. The empty
  // deleter makes this a handle that owns nothing; a normal one would delete the database a second
  // time.
  std::shared_ptr<infra::database::Db> db_handle{db.get(), [](auto*) {}};
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<ProgressHost> host = std::make_shared<ProgressHost>();
  // Built from registry and host, so it has to stay declared after both: members are initialised
  // in declaration order.
  shell::AppHandle app{registry, host};
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator =
      infra::scan::ScanCoordinator::create();
  // Declared after the registry, host and coordinator, so it is destroyed before them.
  Dispatcher dispatcher{2};
  fs::path root, out;
};

TEST_F(TransferCommands, ExportReportsProgressAndTheWrittenFile) {
  auto r = export_to(out / "x.ovlib");
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Comparing the dumped text fixes the key names, their order and the absence of further keys,
  // not just the values. The byte count has to equal the size of the finished file on disk.
  EXPECT_EQ(r.value.dump(),
            "{\"fileCount\":1,\"bytes\":" + std::to_string(fs::file_size(out / "x.ovlib")) + "}");
  auto records = host->records();
  // At least one "preparing" record and one "compressing" record. How many of the latter follow is
  // left open.
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].dump(), R"({"phase":"preparing","processedBytes":0,"totalBytes":0})");
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["phase"], "compressing");
    // Starts at the third record, since records[0] belongs to the other phase. Equal neighbours
    // pass: the count may stand still but must not go back.
    if (i > 1) {
      EXPECT_GE(records[i]["processedBytes"], records[i - 1]["processedBytes"]);
    }
  }
}

TEST_F(TransferCommands, ExportRejectionTexts) {
  EXPECT_EQ(export_to(out / "m.ovlib", 42).value, "no library has the id 42: it no longer exists, or never did");
  EXPECT_EQ(export_to(root / "in.ovlib").value,
            "ライブラリルート配下には出力できません。別のフォルダを選択してください。");
  // Holding the scan claim makes library 1 look busy without running a scan. It has to be released
  // by hand, or library 1 would stay claimed.
  auto claim = coordinator->claim_library_scan(1);
  EXPECT_EQ(export_to(out / "b.ovlib").value,
            "このライブラリはスキャンまたはエクスポート実行中です。完了を待ってください。");
  coordinator->release_library_scan(1);
  // Two of the refused exports aimed into this folder, so neither a bundle nor a partial file may
  // be left in it.
  EXPECT_TRUE(fs::is_empty(out));
}

// A cancel pressed before the job registers stops it when it starts, until
// the dialog's reset; a cancel while an export runs stops it and leaves no
// file. The collection dialogs' flag is a flag of its own.
TEST_F(TransferCommands, ACancelHoldsUntilTheReset) {
  // This flag stays set for the rest of the test, so the library exports that succeed below also
  // show that they do not look at it.
  EXPECT_TRUE(call("cancel_collection_io", Json::object()).ok);
  ASSERT_TRUE(export_to(out / "other-flag.ovlib").ok);
  EXPECT_TRUE(call("cancel_library_io", Json::object()).ok);
  // No export was running when the cancel came, so the flag has to be remembered and found by the
  // next job as it starts.
  auto early = export_to(out / "pressed-before.ovlib");
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.value, "キャンセルしました");
  EXPECT_FALSE(fs::exists(out / "pressed-before.ovlib"));
  EXPECT_TRUE(call("reset_library_io_cancel", Json::object()).ok);
  ASSERT_TRUE(export_to(out / "after-reset.ovlib").ok);

  // Cancels from inside emit, so the cancel is sure to land while the export is compressing. A
  // cancel command sent from the test thread would race with the end of such a small export.
  host->on_record = [this](const Json& record) {
    if (record["phase"] == "compressing")
      registry->get<domain::transfer::LibraryIoJobs>()->cancel();
  };
  auto cancelled = export_to(out / "cancelled.ovlib");
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.value, "キャンセルしました");
  EXPECT_FALSE(fs::exists(out / "cancelled.ovlib"));
  // By the time the rejection arrives the cancelled job must have signed off. A job left in the
  // count would look as if it were still running.
  EXPECT_EQ(registry->get<domain::transfer::LibraryIoJobs>()->running(), 0u);
  EXPECT_TRUE(call("reset_library_io_cancel", Json::object()).ok);
}

TEST_F(TransferCommands, ResolveProposesFreeNames) {
  auto first = call("resolve_export_dest",
                    {{"libraryId", 1}, {"destDir", out.string()}, {"stamp", "2024-05-01-120000"}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  // "CON" is a reserved device name on Windows, so it gets an underscore of its own before the one
  // that joins the stamp: CON, CON_, then CON__2024-05-01-120000. Compare a_b_c below, which has a
  // single underscore before the stamp.
  EXPECT_EQ(first.value, (out / "CON__2024-05-01-120000.ovlib").string());
  // One byte at the proposed path makes the name taken. The same request then has to yield the
  // next free name, with " (1)" placed before the extension.
  std::ofstream(first.value.get<std::string>()).put('x');
  EXPECT_EQ(call("resolve_export_dest",
                 {{"libraryId", 1}, {"destDir", out.string()}, {"stamp", "2024-05-01-120000"}})
                .value,
            (out / "CON__2024-05-01-120000 (1).ovlib").string());
  // The stamp must have its full padded form: 2024-5-1 lacks the leading zeros and the time, so it
  // is refused and quoted in the message.
  EXPECT_EQ(call("resolve_export_dest",
                 {{"libraryId", 1}, {"destDir", out.string()}, {"stamp", "2024-5-1"}})
                .value,
            "日時スタンプの形式が不正です (yyyy-mm-dd-hhmmss): 2024-5-1");
  EXPECT_EQ(call("resolve_export_dest",
                 {{"libraryId", 9}, {"destDir", out.string()}, {"stamp", "2024-05-01-120000"}})
                .value,
            "no library has the id 9: it no longer exists, or never did");
  // For collections the name comes from the caller instead of a library. The ':' and the '?' each
  // turn into an underscore, so a:b?c becomes a_b_c.
  EXPECT_EQ(call("resolve_col_export_dest",
                 {{"destDir", out.string()}, {"baseName", "a:b?c"}, {"stamp", "2024-05-01-120000"}})
                .value,
            (out / "a_b_c_2024-05-01-120000.ovcol").string());
}

// What the window does end to end: export a library from one data folder,
// preview the bundle and import it into another data folder, through the
// same commands and dispatcher the window calls.
TEST_F(TransferCommands, RoundTripBetweenTwoDataFolders) {
  // The bundle is later matched against the disk by size, so the sound has to exist there with the
  // length the catalogue holds for it.
  std::ofstream(root / "a.wav", std::ios::binary) << std::string(100, 'x');
  ASSERT_TRUE(export_to(out / "rain.ovlib").ok);

  auto opened = infra::database::open_databases(tmp.path() / "second", false);
  ASSERT_TRUE(opened);
  auto second_db = std::make_shared<infra::database::Db>(std::move(*opened));
  auto second_registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle second{second_registry, host};
  // This app is put together by hand because it also manages a RootPresence, which
  // SecondInstallation does not register. The test looks at that object again after the import.
  manage_transfer_states(second);
  second_registry->manage(second_db);
  second_registry->manage(infra::scan::ScanCoordinator::create());
  auto presence =
      std::make_shared<infra::scan::RootPresence>(std::make_shared<infra::scan::RootProber>());
  presence->set_presence_mark(1, true);  // a stale mark on the id the import will get
  second_registry->manage(presence);
  Dispatcher second_dispatcher{2};
  register_transfer_commands(second_dispatcher);
  auto call_second = [&](std::string name, const Json& args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(second_dispatcher.invoke(second, std::move(c)));
    return answer.get();
  };

  auto preview = call_second("read_ovlib_manifest", {{"ovlibPath", (out / "rain.ovlib").string()}});
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  EXPECT_EQ(preview.value["displayName"], "CON");
  EXPECT_EQ(preview.value["fileCount"], 1);
  // Nothing has been imported here yet, so the field is null. The same question after the import
  // answers with the display name.
  EXPECT_EQ(preview.value["alreadyImportedAs"], nullptr);

  auto matched = call_second("match_ovlib_root", {{"ovlibPath", (out / "rain.ovlib").string()},
                                                  {"searchRoot", tmp.path().string()},
                                                  {"precision", "size"},
                                                  {"onProgress", 3}});
  ASSERT_TRUE(matched.ok) << matched.value.dump();
  // The search starts one level above, in the temporary folder, yet the answer names the library's
  // own root below it: the folder under which the bundle's relative path a.wav is found.
  EXPECT_EQ(matched.value.dump(),
            "{\"matchedRoot\":\"" + root.string() +
                "\",\"total\":1,\"matched\":1,\"missing\":0,\"missingExamples\":[]}");

  auto imported = call_second("import_library", {{"ovlibPath", (out / "rain.ovlib").string()},
                                                 {"displayName", "Rain copy"},
                                                 {"searchRoot", tmp.path().string()},
                                                 {"precision", "size"},
                                                 {"finalize", true}});
  ASSERT_TRUE(imported.ok) << imported.value.dump();
  EXPECT_EQ(imported.value["fileCount"], 1);
  EXPECT_EQ(imported.value["totalInOvlib"], 1);
  EXPECT_EQ(imported.value["heldBusy"], Json::array());
  EXPECT_EQ(imported.value["libraryId"], 1);
  // The new library took id 1, the id whose mark was set beforehand. An import that left the mark
  // alone would show a library just found on disk as missing.
  EXPECT_FALSE(presence->is_marked_missing(1));
  {
    // The next start checks every root against the identity the import stored.
    infra::scan::RootPresence restarted(std::make_shared<infra::scan::RootProber>());
    // A fresh RootPresence carries no marks, so the result rests on what the import stored in the
    // database. An empty list means that the stored root still counts as present.
    auto checked = infra::scan::collect_roots_for_probe(*second_db, restarted,
                                                        infra::scan::PresenceCheckMode::All, {}, false);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->missing_ids, std::vector<std::uint32_t>{});
    EXPECT_FALSE(restarted.is_marked_missing(1));
  }

  auto again = call_second("read_ovlib_manifest", {{"ovlibPath", (out / "rain.ovlib").string()}});
  EXPECT_EQ(again.value["alreadyImportedAs"], "Rain copy");
  // Precision names are case-sensitive. The search root is blank here as well, and the answer is
  // about the precision, so the precision is checked first.
  EXPECT_EQ(call_second("import_library", {{"ovlibPath", (out / "rain.ovlib").string()},
                                           {"displayName", "x"},
                                           {"searchRoot", " "},
                                           {"precision", "Size"},
                                           {"finalize", false}})
                .value,
            "unknown match precision: Size");
  // With a valid precision the blank search root is what gets refused. Trimming has to cover more
  // than the ASCII space for this one to count as empty.
  EXPECT_EQ(call_second("import_library", {{"ovlibPath", (out / "rain.ovlib").string()},
                                           {"displayName", "x"},
                                           {"searchRoot", " \xE3\x80\x80 "},
                                           {"precision", "size"},
                                           {"finalize", false}})
                .value,
            "音源の検索場所を指定してください。");
  // The fixture's destructor drains its own dispatcher alone, so this local one is drained here,
  // before the database and registry it works on go out of scope.
  second_dispatcher.drain();
}

TEST_F(TransferCommands, CollectionExportAndManifestPreview) {
  core(
      "INSERT INTO list_folders (id, uuid, name, parent_folder_id, color, sort_order, created_at) "
      "VALUES (1, 'f', 'Top', NULL, NULL, 0, 0)");
  core(
      "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, "
      "updated_at) VALUES (1, 'c', 'collection', 'Rain', 1, 0, 0, 0)");
  core(
      "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (1, 1, 1, "
      "0, 0)");
  auto dest = (out / "c.ovcol").string();
  // Collection 1 is asked for three times: twice by id and once through folder 1, which holds it.
  // The counts below still say one collection and one item, so duplicates and overlaps are merged.
  auto done = call("export_collections",
                   {{"folderIds", {1}}, {"collectionIds", {1, 1}}, {"destPath", dest}});
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_EQ(done.value.dump(),
            "{\"folderCount\":1,\"collectionCount\":1,\"itemCount\":1,\"bytes\":" +
                std::to_string(fs::file_size(dest)) + ",\"skippedItemCount\":0}");
  auto manifest = call("read_ovcol_manifest", {{"ovcolPath", dest}});
  ASSERT_TRUE(manifest.ok) << manifest.value.dump();
  EXPECT_EQ(manifest.value["itemCount"], 1);
  EXPECT_EQ(manifest.value["schemaVersion"], 1);
  // Exporting with neither a folder nor a collection chosen is an error, not an empty file.
  EXPECT_EQ(call("export_collections", {{"folderIds", Json::array()},
                                        {"collectionIds", Json::array()},
                                        {"destPath", (out / "e.ovcol").string()}})
                .value,
            "エクスポートするコレクションを選択してください。");
  // The text after "io error:" is the system's own wording for a missing file, so this expectation
  // depends on the platform.
  EXPECT_EQ(call("read_ovcol_manifest", {{"ovcolPath", (out / "none.ovcol").string()}}).value,
            "io error: No such file or directory");
  // The collection dialog's cancel reaches collection jobs only.
  EXPECT_TRUE(call("cancel_collection_io", Json::object()).ok);
  EXPECT_TRUE(call("reset_collection_io_cancel", Json::object()).ok);
}

// A second data folder with its own dispatcher, as a second installation.
struct SecondInstallation {
  // Throws when the databases cannot be opened, because gtest's fatal ASSERT macros cannot be used
  // in a constructor. The host is normally the fixture's own, so events from here show up in
  // host->changes() of the test.
  explicit SecondInstallation(const fs::path& dir, std::shared_ptr<ProgressHost> host)
      : app{registry, std::move(host)} {
    auto opened = infra::database::open_databases(dir, false);
    if (!opened) throw std::runtime_error(opened.error().display());
    db = std::make_shared<infra::database::Db>(std::move(*opened));
    manage_transfer_states(app);
    registry->manage(db);
    registry->manage(std::make_shared<infra::database::WriteGate>());
    registry->manage(infra::scan::ScanCoordinator::create());
    register_transfer_commands(dispatcher);
  }
  // Drained here so that jobs end while the registry, the app and the database still exist.
  ~SecondInstallation() { dispatcher.drain(); }
  Outcome call(std::string name, const Json& args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    return answer.get();
  }
  // Runs setup SQL on the database that holds libraries, lists and tags; one string may carry
  // several statements. A failing statement throws and so ends the test, rather than letting it go
  // on with half of its data.
  void core(const std::string& sql) {
    infra::database::db::with_core_mut(*db, [&](infra::database::Connection& c) {
      if (auto done = c.execute_batch(sql); !done) throw std::runtime_error(done.error().display());
    });
  }
  // For libraries a test registers by hand under lib_uuid(id). An imported library has to be
  // addressed by the uuid read back from the catalogue, through the overload below.
  void lib(int id, const std::string& sql) { lib(domain::search::testing::lib_uuid(id), sql); }
  // Runs SQL on one library's own database, whose tables are addressed with the prefix lib.
  // Failing SQL throws inside the callback; the check after it covers failures of the access
  // itself, such as a library that cannot be opened.
  void lib(const std::string& uuid, const std::string& sql) {
    auto done = infra::database::db::with_library_mut(
        *db, uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
          if (auto ran = c.execute_batch(sql); !ran)
            throw std::runtime_error(ran.error().display());
          return {};
        });
    if (!done) throw std::runtime_error(done.error().display());
  }
  // Joins the first column of each row with "; ", as in "Rain; Loose", and gives an empty string
  // for no rows. Queries therefore fold what they need into one text column, casting counts to
  // TEXT and wrapping nullable columns in COALESCE, because || with a NULL gives NULL. Add ORDER
  // BY where several rows are expected.
  std::string rows(const std::string& sql) {
    std::string out;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare(sql);
      while (*st->step()) out += (out.empty() ? "" : "; ") + *st->get_text(0);
    });
    return out;
  }

  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app;
  std::shared_ptr<infra::database::Db> db;
  // Last member, so it is destroyed before the registry and database its jobs use.
  Dispatcher dispatcher{2};
};

// What the collection dialog does end to end: export collections from one
// data folder, then preview and import the file in another whose libraries
// hold the same sounds under other ids, through the commands the window calls.
TEST_F(TransferCommands, CollectionRoundTripBetweenTwoDataFolders) {
  // The collection set up next lists file 2 at position 0 and file 1 at position 1. Member order
  // and id order thus differ, and an import that sorted by id would show in the last query.
  add_file(1, 2, "sub/b.wav");
  core(
      "INSERT INTO list_folders (id, uuid, name, color, sort_order, created_at) VALUES (1, 'f', "
      "'Top', '#123456', 0, 0);"
      "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, sort_key, "
      "sort_direction, created_at, "
      "updated_at) VALUES (1, 'c', 'collection', 'Rain', 1, 0, 'name', 'desc', 0, 0), "
      "(2, 'l', 'collection', 'Loose', NULL, 0, NULL, NULL, 0, 0);"
      "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
      "(1, 1, 2, 0, 0), (1, 1, 1, 1, 0), (2, 1, 1, 0, 0)");
  const std::string file = (out / "c.ovcol").string();
  ASSERT_TRUE(call("export_collections",
                   {{"folderIds", {1}}, {"collectionIds", {1, 2}}, {"destPath", file}})
                  .ok);

  SecondInstallation second(tmp.path() / "second", host);
  // The same sounds in a library whose root folder has the same name, and a
  // decoy of one name elsewhere that was registered first.
  second.core(
      "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES "
      "(3, '" +
      domain::search::testing::lib_uuid(3) +
      "', 'Decoy', '/x/Decoy', 1), "
      "(4, '" +
      domain::search::testing::lib_uuid(4) + "', 'Mine', '/data/Rain', 2)");
  // The ids 7 and 8 differ from the exported ids 1 and 2, so an import that copied ids instead of
  // matching would point at nothing. Matching goes by these catalogue rows; no sound files are
  // written for them.
  const std::string files =
      "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
      "scanned_at) VALUES ";
  // Same file name and size as the wanted a.wav, in the library with the lower id. A match on name
  // and size alone could settle here instead of in library 4.
  second.lib(3, files + "(1, 'other/a.wav', 'a.wav', 'wav', 100, 0, 0)");
  second.lib(
      4,
      files +
          "(7, 'a.wav', 'a.wav', 'wav', 100, 0, 0), (8, 'sub/b.wav', 'b.wav', 'wav', 100, 0, 0)");

  // Preferences never saved read as null. The saved text is stored as it is, without being parsed,
  // so even broken JSON comes back unchanged.
  EXPECT_EQ(second.call("load_collection_io_prefs", Json::object()).value, nullptr);
  EXPECT_EQ(second.call("save_collection_io_prefs", {{"payload", "{not json"}}).value, nullptr);
  EXPECT_EQ(second.call("load_collection_io_prefs", Json::object()).value, "{not json");

  EXPECT_EQ(second.call("match_ovcol", {{"ovcolPath", file}, {"precision", "Size"}}).value,
            "unknown match precision: Size");
  auto matched = second.call("match_ovcol", {{"ovcolPath", file}, {"precision", "size"}});
  ASSERT_TRUE(matched.ok) << matched.value.dump();
  // The folder's own total and matched stay 0 although its child has 2 of 2: counts belong to the
  // collection that holds the members and are not summed upwards.
  EXPECT_EQ(
      matched.value.dump(),
      R"({"nodes":[{"uuid":"f","name":"Top","isFolder":true,"color":"#123456","total":0,"matched":0,"overLimit":false,)"
      R"("children":[{"uuid":"c","name":"Rain","isFolder":false,"color":null,"total":2,"matched":2,"overLimit":false,)"
      R"("children":[]}]},{"uuid":"l","name":"Loose","isFolder":false,"color":null,"total":1,"matched":1,)"
      R"("overLimit":false,"children":[]}],"folderCount":1,"importable":true})");

  Json args = {{"ovcolPath", file},         {"precision", "size"}, {"inheritColors", true},
               {"targetFolderId", nullptr}, {"overwrite", false},  {"selectedUuids", nullptr}};
  Json bad = args;
  bad["targetFolderId"] = -1;
  // A negative id fails while the arguments are decoded, before the catalogue is asked. Just the
  // start of the message is compared; rfind with position 0 tests for a prefix. The id 99 below
  // decodes well and fails at the lookup.
  EXPECT_EQ(second.call("import_collections", bad)
                .value.get<std::string>()
                .rfind("invalid args `targetFolderId`", 0),
            0u);
  bad["targetFolderId"] = 99;
  EXPECT_EQ(second.call("import_collections", bad).value,
            "no collection folder has the id 99: it no longer exists, or never did");
  // Neither the export nor the refused imports may announce a change, or windows would reload for
  // nothing.
  EXPECT_TRUE(host->changes().empty());

  auto imported = second.call("import_collections", args);
  ASSERT_TRUE(imported.ok) << imported.value.dump();
  // The three items are two members of Rain and one of Loose. All of them found a match, so
  // itemCount equals totalItemCount.
  EXPECT_EQ(
      imported.value.dump(),
      R"({"folderCount":1,"collectionCount":2,"itemCount":3,"totalItemCount":3,"skippedCollectionCount":0,)"
      R"("renamedCount":0,"overLimit":[],"overwrittenFolderCount":0,"overwrittenCollectionCount":0,)"
      R"("skippedLockedCount":0,"skippedKindCount":0})");
  ASSERT_EQ(host->changes().size(), 1u);
  EXPECT_EQ(host->changes()[0].dump(), R"({"domains":["collections"]})");
  EXPECT_EQ(second.rows("SELECT name || ' ' || COALESCE(color, '-') FROM list_folders"),
            "Top #123456");
  // Builds one line per collection: name, folder, sort key, then its members as library:file. Rain
  // held file 2 then file 1, which are files 8 and 7 in library 4, hence 4:8,4:7. The inner SELECT
  // sorts by position before group_concat joins the rows.
  EXPECT_EQ(
      second.rows(
          "SELECT l.name || ' in ' || COALESCE(f.name, 'root') || ' ' || COALESCE(l.sort_key, '-') "
          "|| ' ' || "
          "(SELECT group_concat(library_id || ':' || file_id, ',') FROM (SELECT * FROM list_items "
          "WHERE "
          "list_id = l.id ORDER BY position)) FROM lists l LEFT JOIN list_folders f ON f.id = "
          "l.parent_folder_id WHERE l.kind = 'collection' ORDER BY l.id"),
      "Rain in Top name 4:8,4:7; Loose in root - 4:7")
      << "each member found under its own path in the library of its folder name, in member order";

  // Again, selecting only the loose collection: a free name, nothing else.
  args["selectedUuids"] = {"l"};
  // With overwrite false the existing Loose is kept and the new one takes the next free name,
  // which is what renamedCount reports.
  auto again = second.call("import_collections", args);
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["collectionCount"], 1);
  EXPECT_EQ(again.value["renamedCount"], 1);
  EXPECT_EQ(second.rows("SELECT name FROM lists WHERE kind = 'collection' ORDER BY id"),
            "Rain; Loose; Loose (1)");
  // An empty selection is not the same as null: null imported everything in the first run, while
  // an empty array imports nothing and still succeeds.
  args["selectedUuids"] = Json::array();
  auto none = second.call("import_collections", args);
  EXPECT_EQ(none.value["collectionCount"], 0);
  EXPECT_EQ(host->changes().size(), 3u)
      << "every successful import announces itself, an empty one too";
}

// What the import dialog does over an older copy, end to end: a library
// imported into another data folder earlier gets the user's collection,
// checked entry and tag there; a later export of it (one sound gone) is
// previewed, matched, predicted and imported over the older copy through the
// commands the window calls, and the window can follow the old id.
TEST_F(TransferCommands, OverwriteImportThroughTheDialogsCommands) {
  add_file(1, 2, "b.wav");
  // Both sounds stay on disk throughout. Between the two exports just the catalogue row of b.wav
  // is deleted, so the second bundle differs by that one file.
  for (const char* f : {"a.wav", "b.wav"})
    std::ofstream(root / f, std::ios::binary) << std::string(100, 'x');
  const std::string v1 = (out / "rain-1.ovlib").string(), v2 = (out / "rain-2.ovlib").string();
  ASSERT_TRUE(export_to(v1).ok);
  lib(1, "DELETE FROM lib.files WHERE id = 2");
  ASSERT_TRUE(export_to(v2).ok);

  SecondInstallation second(tmp.path() / "second", host);
  // Leaves replaceLibraryIds out altogether when confirmed is null, which is how an import looks
  // when the user has not agreed to a replacement.
  auto import = [&](const std::string& bundle, const Json& confirmed) {
    Json args = {{"ovlibPath", bundle},
                 {"displayName", "Rain here"},
                 {"searchRoot", tmp.path().string()},
                 {"precision", "size"},
                 {"finalize", false}};
    if (!confirmed.is_null()) args["replaceLibraryIds"] = confirmed;
    return second.call("import_library", args);
  };
  auto first = import(v1, nullptr);
  ASSERT_TRUE(first.ok) << first.value.dump();
  const std::uint32_t old_id = first.value["libraryId"];
  const std::string old_uuid = second.rows("SELECT uuid FROM libraries");
  // Ties the user's data to both files of the older copy: file 1 (a.wav) is a collection member
  // and gets a tag below, file 2 (b.wav) is a member and a checked entry. What belongs to file 1
  // should be carried over, what belongs to file 2 dropped.
  second.core(
      "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (1, 'c', "
      "'collection', 'C', 0, 0);"
      "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
      "(1, " +
      std::to_string(old_id) + ", 1, 0, 0), (1, " + std::to_string(old_id) +
      ", 2, 1, 0);"
      "INSERT INTO check_entries (library_id, file_id, added_at) VALUES (" +
      std::to_string(old_id) +
      ", 2, 0);"
      "INSERT INTO tags (id, name, created_at) VALUES (9, 'wet', 0)");
  // The tag itself lives in the shared database, but its link to a file lives in the library's
  // own, so the import has to carry it from one library database to another.
  second.lib(old_uuid, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 9)");

  auto preview = second.call("read_ovlib_manifest", {{"ovlibPath", v2}});
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  EXPECT_EQ(preview.value["alreadyImportedAs"], "Rain here");
  // This list is handed back unchanged as the confirmation further down, so the import replaces
  // just what the preview named.
  EXPECT_EQ(preview.value["replacesLibraryIds"], Json::array({old_id}));
  auto matched = second.call("match_ovlib_root", {{"ovlibPath", v2},
                                                  {"searchRoot", tmp.path().string()},
                                                  {"precision", "size"},
                                                  {"onProgress", 3}});
  ASSERT_TRUE(matched.ok) << matched.value.dump();
  auto predicted =
      second.call("predict_import_drops", {{"ovlibPaths", {v2}}, {"excludeMissing", false}});
  ASSERT_TRUE(predicted.ok) << predicted.value.dump();
  EXPECT_EQ(predicted.value.dump(), "[{\"dropped\":2,\"droppedOldMissing\":0,\"unknown\":false}]")
      << "the member and the checked entry of b.wav, which the new copy no longer has";

  // Without the window's confirmation nothing is replaced, nor written.
  auto refused = import(v2, nullptr);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "このインポートは確認されていない既存のライブラリ「Rain "
            "here」を置き換えます。ライブラリファイルを追加し直して、"
            "置き換えを確かめてからもう一度お試しください。");
  EXPECT_EQ(second.rows("SELECT CAST(COUNT(*) AS TEXT) FROM libraries"), "1");

  auto replaced = import(v2, preview.value["replacesLibraryIds"]);
  ASSERT_TRUE(replaced.ok) << replaced.value.dump();
  const std::uint32_t new_id = replaced.value["libraryId"];
  // Carried is the one member a.wav; dropped are the member and the checked entry of b.wav, the
  // same 2 that were predicted. The tag link on a.wav accounts for tagsCarried.
  EXPECT_EQ(
      replaced.value.dump(),
      "{\"libraryId\":" + std::to_string(new_id) +
          ",\"fileCount\":1,\"totalInOvlib\":1,\"replaced\":\"Rain here\",\"carriedItems\":1,"
          "\"droppedItems\":2,\"droppedItemsOldMissing\":0,\"smartRepointed\":0,\"replaceFailed\":["
          "],"
          "\"replaceError\":null,\"replaceCheckFailed\":false,\"heldBusy\":[],\"tagsCarried\":1,"
          "\"ratingsKept\":0,\"replacedIds\":[" +
          std::to_string(old_id) + "]}");
  EXPECT_EQ(second.rows("SELECT CAST(library_id AS TEXT) || ':' || file_id FROM list_items"),
            std::to_string(new_id) + ":1");
  EXPECT_EQ(second.rows("SELECT CAST(COUNT(*) AS TEXT) FROM check_entries"), "0");
  // Replacing also removes the older library's folder from disk, not just its row in the
  // catalogue.
  EXPECT_FALSE(fs::exists(tmp.path() / "second" / "libs" / old_uuid));

  auto replacements = second.call("get_library_replacements", Json::object());
  ASSERT_TRUE(replacements.ok) << replacements.value.dump();
  EXPECT_EQ(replacements.value, Json::array({{{"oldId", old_id}, {"newId", new_id}}}));
}

// A damaged bundle is refused by the root match and by the import alike,
// each saying first that the bundle may be damaged, the reading engine's
// words (SQLite's, the ZIP reader's) after it; the preview reads only the
// manifest and says what it finds there.
TEST_F(TransferCommands, ADamagedBundleIsRefusedAsDamagedByEveryStepOfTheDialog) {
  std::ofstream(root / "a.wav", std::ios::binary) << std::string(100, 'x');
  const fs::path good = out / "good.ovlib";
  ASSERT_TRUE(export_to(good).ok);
  const std::string damaged = "。壊れた .ovlib の可能性があります。";
  // Expected texts are put together as entry name, this phrase, then the engine's words in
  // brackets. Cases where the database opens but its content is refused, like the missing column,
  // have no engine words to add.
  const std::string unreadable = " を読み取れません" + damaged;
  struct Case {
    const char* variant;
    std::string reason;
    bool manifest_read;  // the preview gets past the manifest
  };
  // The first five variants keep a readable manifest, so their preview succeeds and the damage
  // shows at the match. In big_manifest the manifest itself is refused, and already the preview
  // gives the text the later steps give.
  const Case cases[] = {
      {"zero_meta", "meta.db" + unreadable + "(sqlite error: file is not a database)", true},
      {"garbage_meta", "meta.db" + unreadable + "(sqlite error: file is not a database)", true},
      {"no_size_bytes", "meta.db に必要なスキーマ要素 'column:files.size_bytes' がありません" + damaged, true},
      {"crc", "meta.db" + unreadable + "(io error: CRC error)", true},
      {"symlink_meta", "想定外のエントリ 'meta.db' が含まれています" + damaged, true},
      {"big_manifest", "manifest.json" + unreadable + "(io error: entry larger than allowed)", false},
  };
  SecondInstallation second(tmp.path() / "second", host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const fs::path bundle = out / (std::string(c.variant) + ".ovlib");
    // Makes the variant from the good bundle with a Python script in the source tree. Without
    // python3 the command fails and the test with it; it is not skipped. The quotes keep paths
    // with spaces in one piece.
    const std::string cmd = "python3 '" + std::string(ORVANE_SOURCE_DIR) +
                            "/app/domain/transfer/tests/bundle_variant.py' '" + good.string() + "' '" +
                            bundle.string() + "' " + c.variant + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto preview = second.call("read_ovlib_manifest", {{"ovlibPath", bundle.string()}});
    EXPECT_EQ(preview.ok, c.manifest_read) << preview.value.dump();
    if (!c.manifest_read) {
      EXPECT_EQ(preview.value, c.reason);
    }
    auto matched = second.call("match_ovlib_root", {{"ovlibPath", bundle.string()},
                                                    {"searchRoot", tmp.path().string()},
                                                    {"precision", "size"},
                                                    {"onProgress", 3}});
    EXPECT_FALSE(matched.ok);
    EXPECT_EQ(matched.value, c.reason);
    auto imported = second.call("import_library", {{"ovlibPath", bundle.string()},
                                                   {"displayName", "Rain"},
                                                   {"searchRoot", tmp.path().string()},
                                                   {"precision", "size"},
                                                   {"finalize", false}});
    EXPECT_FALSE(imported.ok);
    EXPECT_EQ(imported.value, c.reason);
  }
  // Six refused imports in a row must leave no library row behind.
  EXPECT_EQ(second.rows("SELECT CAST(COUNT(*) AS TEXT) FROM libraries"), "0");
}

// The portable edition is the program lying in <root>/app/linux beside
// <root>/shared. This test program runs its own case again from a copy laid
// out so, where the dialog sends no search folder: the whole storage that
// holds the portable folder is searched, and a bundle the edition exported
// is matched and imported after its sounds moved elsewhere on that storage.
TEST_F(TransferCommands, ThePortableEditionMatchesAndImportsWithoutASearchFolder) {
  // The case runs twice. In the ordinary test program this branch lays out a portable folder and
  // starts the copy in it; in that copy the portable root is found, so the branch is skipped and
  // the real checks below run. This also keeps the copy from starting another.
  if (!platform::detect_portable_root()) {
    auto self = platform::executable_path();
    ASSERT_TRUE(self);
    const fs::path portable = tmp.path() / "Carry";
    fs::create_directories(portable / "app" / "linux");
    fs::create_directories(portable / "shared");
    const fs::path copy = portable / "app" / "linux" / self->filename();
    std::error_code ec;
    // A hard link saves copying the whole program. It cannot cross file systems, so a plain copy
    // is the fallback.
    fs::create_hard_link(*self, copy, ec);
    if (ec) fs::copy_file(*self, copy);
    std::map<std::string, std::string> env;
    // Hands the child the full environment. Entries are split at the first '=', since a value may
    // contain more of them: A=b=c gives the name A and the value b=c.
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string_view::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    // The filter repeats this test's name, so renaming the test means changing it here too.
    auto child = orvane::testing::run_program(
        copy, {"--gtest_filter=TransferCommands.ThePortableEditionMatchesAndImportsWithoutASearchFolder"}, env);
    EXPECT_EQ(child.code, 0) << child.out << child.err;
    // The exit code alone would not do: a filter that matches nothing also ends with 0. The text
    // proves that the one case ran and passed.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    return;
  }

  // A library whose folders carry a name of their own, so that no other
  // folder on this storage can pass for its root.
  const std::string own = "take-" + tmp.path().filename().string();
  add_library(2, (tmp.path() / "Stick" / "Rain").string(), "Rain");
  add_file(2, 1, own + "/a.wav");
  add_file(2, 2, own + "/b.wav");
  for (const char* f : {"a.wav", "b.wav"}) {
    fs::create_directories(tmp.path() / "Stick" / "Rain" / own);
    std::ofstream(tmp.path() / "Stick" / "Rain" / own / f, std::ios::binary) << std::string(100, 'x');
  }
  const std::string bundle = (out / "rain.ovlib").string();
  ASSERT_TRUE(export_to(bundle, 2).ok);
  // The sounds now lie elsewhere on the same storage, as on another machine.
  fs::create_directories(tmp.path() / "moved");
  // Moved after the export, so the root path recorded at that time no longer exists and the sounds
  // have to be found by searching.
  fs::rename(tmp.path() / "Stick", tmp.path() / "moved" / "Stick");
  const fs::path moved = tmp.path() / "moved" / "Stick" / "Rain";

  SecondInstallation second(tmp.path() / "second", host);
  // An empty folder and one that does not exist must lead to the same result: the search falls
  // back to the storage that holds the portable folder.
  for (const std::string given : {"", "/no/such/folder"}) {
    auto matched = second.call("match_ovlib_root",
                               {{"ovlibPath", bundle}, {"searchRoot", given}, {"precision", "size"}, {"onProgress", 3}});
    ASSERT_TRUE(matched.ok) << given << ": " << matched.value.dump();
    // The root is Rain, not the specially named folder in it, because the bundle's paths begin
    // with that folder's name.
    EXPECT_EQ(matched.value.dump(), "{\"matchedRoot\":\"" + moved.string() +
                                        "\",\"total\":2,\"matched\":2,\"missing\":0,\"missingExamples\":[]}");
  }
  // Outside the portable edition a blank search root is refused, as the round trip test shows.
  // Here the import has to find the same root as the match did.
  auto imported = second.call("import_library", {{"ovlibPath", bundle},
                                                 {"displayName", "Rain here"},
                                                 {"searchRoot", ""},
                                                 {"precision", "size"},
                                                 {"finalize", true}});
  ASSERT_TRUE(imported.ok) << imported.value.dump();
  EXPECT_EQ(imported.value["fileCount"], 2);
  EXPECT_EQ(imported.value["totalInOvlib"], 2);
  // The library must be stored with the place where its sounds were found, not with the root it
  // was exported from.
  EXPECT_EQ(second.rows("SELECT display_name || ' ' || root_path FROM libraries"), "Rain here " + moved.string());
}

TEST_F(TransferCommands, ReplacementsLeaveOutRecordsTheCatalogueNoLongerHas) {
  // With no record stored yet the answer is an empty list, not an error.
  EXPECT_EQ(call("get_library_replacements", Json::object()).value, Json::array());
  const std::string here = domain::search::testing::lib_uuid(1);
  // Records 3 to 7 and 7 to 9 are both kept, although none of those ids is in the catalogue: each
  // step is reported as stored, and following the chain from 3 to 9 is left to the reader. The
  // record 6 to 1 stays because its new uuid is that of the present library 1.
  core(
      "INSERT INTO app_config (key, value) VALUES ('library_replaced_by', '["
      "{\"old_id\":3,\"old_uuid\":\"u3\",\"new_id\":7,\"new_uuid\":\"u7\"},"
      "{\"old_id\":7,\"old_uuid\":\"u7\",\"new_id\":9,\"new_uuid\":\"u9\"},"
      "{\"old_id\":1,\"old_uuid\":\"u1\",\"new_id\":5,\"new_uuid\":\"u5\"},"
      "{\"old_id\":4,\"old_uuid\":\"u4\",\"new_id\":1,\"new_uuid\":\"other\"},"
      "{\"old_id\":6,\"old_uuid\":\"u6\",\"new_id\":1,\"new_uuid\":\"" +
      here + "\"}]')");
  // 1 is a library again, and 1 is not the library 4 was replaced by.
  EXPECT_EQ(call("get_library_replacements", Json::object()).value.dump(),
            "[{\"oldId\":3,\"newId\":7},{\"oldId\":7,\"newId\":9},{\"oldId\":6,\"newId\":1}]");
  // A stored value that cannot be parsed counts as no records, so the command still succeeds.
  core("UPDATE app_config SET value = 'damaged' WHERE key = 'library_replaced_by'");
  EXPECT_EQ(call("get_library_replacements", Json::object()).value, Json::array());
}

}  // namespace
}  // namespace orvane::commands::transfer
