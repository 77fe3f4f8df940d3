// export library over a real catalogue and the real bundle writer: the
// choice and order of the libraries, names with one stamp, busy and removed
// libraries failing on their own, refusals before anything is written, and
// a reader that goes away before or during a bundle.
#include "cli_verbs/export_library.h"

#include <cstdlib>
#include <ctime>

#include "export_library_item.h"
#include "query_fixture.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
namespace dt = domain::transfer;
using cli::CmdError;
using cli::FlagMap;
using cli::SortedJson;
using namespace cli::queries;
using namespace cli::queries::testing;

// The one time stamp for every run in these tests. The fixture hands it to the command and
// bundle() builds the expected paths from it, so two runs in one test compete for the same file
// names, which the numbering tests depend on.
constexpr const char* kStamp = "2026-01-02-030405";

// Keeps everything the command sends, in order, so a test can check it after the run. Its
// result-returning callbacks report success, so a reader that leaves is simulated only through the
// gone predicate.
struct Recorder final : QueryReply {
  Result<void, CmdError> single(const SortedJson&) override { return {}; }
  void start_list() override {}
  Result<void, CmdError> item(const SortedJson& item) override {
    items.push_back(item);
    return {};
  }
  // Replaces the whole object, so end holds the fields of the last call only.
  void end_meta(const SortedJson& fields) override { end = fields; }
  // With no predicate set the reader counts as present. The predicate gets the recorder itself, so
  // a test can tie the moment of leaving to the items and progress recorded so far.
  bool reader_gone() const override { return gone && gone(*this); }
  void set_progress(const SortedJson& detail) override {
    // Recorded before the hook runs, so progress.back() is already the newest heartbeat when the
    // hook or a later reader_gone() call looks at it.
    progress.push_back(detail);
    if (on_progress) on_progress();
  }
  std::function<bool(const Recorder&)> gone;
  std::function<void()> on_progress;
  std::vector<SortedJson> items, progress;
  SortedJson end;
};

// Builds a complete command environment over the fixture's catalogue. In these tests library 1 is
// Foley at the top level and library 2 is Ambience, two folders down; dest starts out empty and
// lies outside both the libraries and the data folder.
class ExportLibrary : public QueryFixture {
 protected:
  ExportLibrary() {
    dest = tmp.path() / "handoff";
    fs::create_directories(dest);
    // Outdoor/Deep holds Ambience; Empty holds nothing; Foley is at the top.
    core("INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, created_at) VALUES "
         "(1, 'f1', 'Outdoor', NULL, 0), (2, 'f2', 'Deep', 1, 0), (3, 'f3', 'Empty', NULL, 0);"
         "UPDATE libraries SET parent_folder_id = 2 WHERE id = 2;");
    // The deleter does nothing because the fixture keeps ownership of the database; a default
    // deleter would free it a second time.
    env.db = std::shared_ptr<infra::database::Db>(db.get(), [](infra::database::Db*) {});
    env.coordinator = coordinator;
    // The data folder sits in the same temporary directory as dest, but beside it, so dest is
    // accepted while db_v5 itself is refused.
    env.data_folders = [this] { return std::vector<fs::path>{tmp.path() / "db_v5"}; };
    env.stamp = [] { return std::string(kStamp); };
  }
  // Sends the request straight to the command, without any command-line parsing, so references
  // arrive exactly as the test spells them, stray spaces and tabs included.
  Result<void, CmdError> run(std::vector<std::string> refs, FlagMap flags, Recorder& out) {
    cli::CmdRequest request;
    request.verb = "export";
    request.target = "library";
    request.refs = std::move(refs);
    request.flags = std::move(flags);
    return export_library_command(env, request, out);
  }
  FlagMap to_dest(bool dry_run = false) {
    FlagMap flags{{"dest", {dest.string()}}};
    // The key alone switches the dry run on; it carries no value.
    if (dry_run) flags["dry-run"] = {};
    return flags;
  }
  std::vector<std::string> dest_names() {
    std::vector<std::string> names;
    // Directory iteration has no defined order, hence the sort below before names are compared.
    for (const auto& e : fs::directory_iterator(dest)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The path of a bundle that needed no number: bundle("Foley") ends in
  // handoff/Foley_2026-01-02-030405.ovlib. Numbered names are spelled out in the tests, since the
  // number goes between the stamp and the extension.
  std::string bundle(const std::string& base) { return (dest / (base + "_" + kStamp + ".ovlib")).string(); }

  // Its initialiser runs before the constructor body, so the body can copy a live pointer into
  // env. Tests use this same object to claim libraries the way a scan would.
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
  LibraryExportEnvironment env;
  fs::path dest;
};

TEST_F(ExportLibrary, WritesEachLibraryOnceInTheOrderOfItsFirstMention) {
  Recorder out;
  // Four references for two libraries. Outdoor yields Ambience through its subfolder Deep, then
  // Foley is matched despite the space and tab around it; library:Ambience and library:#1 (Foley
  // by id) are repeats and add nothing. The result is Ambience, then Foley.
  auto done = run({"libfolder:Outdoor", " library:Foley\t", "library:Ambience", "library:#1"}, to_dest(), out);
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[0]["id"], 2);
  EXPECT_EQ(out.items[0]["library"], "Ambience");
  EXPECT_EQ(out.items[0]["uuid"], kAmbience);
  EXPECT_EQ(out.items[0]["dest"], bundle("Ambience"));
  EXPECT_EQ(out.items[0]["file_count"], 2);
  EXPECT_EQ(out.items[1]["dest"], bundle("Foley"));
  EXPECT_EQ(out.items[1]["file_count"], 3);
  // The reported size is that of the finished bundle on disk, not the sum of the sounds in it.
  EXPECT_EQ(out.items[1]["bytes"], fs::file_size(bundle("Foley")));
  EXPECT_FALSE(out.items[1].contains("error"));
  // Only the bundles: the writer's temporary files are gone.
  EXPECT_EQ(dest_names(), (std::vector<std::string>{fs::path(bundle("Ambience")).filename().string(),
                                                    fs::path(bundle("Foley")).filename().string()}));
  const std::uint64_t bytes = fs::file_size(bundle("Ambience")) + fs::file_size(bundle("Foley"));
  // A real run has no "planned" key; only a dry run adds one. Comparing the whole object catches a
  // stray key as well as a wrong count.
  EXPECT_EQ(out.end["totals"], (SortedJson{{"bytes", bytes}, {"failed", 0}, {"renamed", 0}, {"written", 2}}));
  EXPECT_EQ(out.end["dry_run"], false);
  EXPECT_FALSE(out.end.contains("error"));
  EXPECT_FALSE(out.end.contains("cancelled"));
  // The heartbeats carried the stage and the library, and were cleared afterwards.
  ASSERT_FALSE(out.progress.empty());
  // The first heartbeat comes before any size is known, so both counters are 0.
  EXPECT_EQ(out.progress.front(), (SortedJson{{"bytes", 0}, {"item", "Ambience"}, {"stage", "preparing"}, {"total", 0}}));
  EXPECT_TRUE(std::any_of(out.progress.begin(), out.progress.end(), [](const SortedJson& p) {
    // By the compressing stage the total must be known, or a reader could not show a share of the
    // work done.
    return p.value("stage", "") == "compressing" && p.value("item", "") == "Foley" && p["total"].get<std::uint64_t>() > 0;
  }));
  // An empty object as the last update is what clears the display.
  EXPECT_EQ(out.progress.back(), SortedJson::object());
}

TEST_F(ExportLibrary, ALibraryRenamedDuringTheRunIsWrittenUnderItsNewName) {
  Recorder out;
  // Runs on every heartbeat, but the update gives the same result each time. The first one comes
  // after library:Ambience has been resolved by its old name and before that library's turn, so
  // the command has to read the name again when it gets there.
  out.on_progress = [this] { core("UPDATE libraries SET display_name = 'Forest' WHERE id = 2"); };
  ASSERT_TRUE(run({"library:Foley", "library:Ambience"}, to_dest(), out));
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[0]["library"], "Foley");
  EXPECT_EQ(out.items[1]["library"], "Forest");
  EXPECT_EQ(out.items[1]["dest"], bundle("Forest"));
  // "renamed" counts bundles that needed a number to avoid a clash, not libraries whose display
  // name changed.
  EXPECT_EQ(out.end["totals"]["renamed"], 0);
}

TEST_F(ExportLibrary, LibrariesNamedAlikeGetNumberedNamesInADryRunAndInARealRun) {
  // With both libraries called Foley, the name no longer tells them apart, so the runs below refer
  // to them by id.
  core("UPDATE libraries SET display_name = 'Foley' WHERE id = 2");
  Recorder plan;
  ASSERT_TRUE(run({"library:#1", "library:#2"}, to_dest(true), plan));
  ASSERT_EQ(plan.items.size(), 2u);
  EXPECT_EQ(plan.items[0]["dest"], bundle("Foley"));
  // The first library keeps the plain name and the second gets " (1)". No file exists yet, so the
  // dry run must remember the names it has already given out in the same run.
  EXPECT_EQ(plan.items[1]["dest"], (dest / (std::string("Foley_") + kStamp + " (1).ovlib")).string());
  // The size is null because nothing is compressed in a dry run, while the number of files is
  // already known from the library.
  EXPECT_EQ(plan.items[1]["bytes"], nullptr);
  EXPECT_EQ(plan.items[1]["file_count"], 2);
  // In a dry run the libraries count as "planned" and "written" stays 0; the numbered name is
  // still counted under "renamed".
  EXPECT_EQ(plan.end["totals"], (SortedJson{{"bytes", 0}, {"failed", 0}, {"planned", 2}, {"renamed", 1}, {"written", 0}}));
  EXPECT_EQ(plan.end["dry_run"], true);
  EXPECT_TRUE(dest_names().empty());

  Recorder real;
  ASSERT_TRUE(run({"library:#1", "library:#2"}, to_dest(), real));
  ASSERT_EQ(real.items.size(), 2u);
  // The dry run left the folder empty, so the real run starts from the same state and must arrive
  // at the same two names.
  EXPECT_EQ(real.items[0]["dest"], plan.items[0]["dest"]);
  EXPECT_EQ(real.items[1]["dest"], plan.items[1]["dest"]);
  EXPECT_EQ(real.end["totals"]["renamed"], 1);
  // A third run never replaces them.
  const auto before = fs::file_size(bundle("Foley"));
  Recorder again;
  ASSERT_TRUE(run({"library:#1"}, to_dest(), again));
  // The plain name and " (1)" are both taken on disk by now, so the next free number is 2, even
  // though this run exports a single library.
  EXPECT_EQ(again.items[0]["dest"], (dest / (std::string("Foley_") + kStamp + " (2).ovlib")).string());
  EXPECT_EQ(fs::file_size(bundle("Foley")), before);
}

// Names that differ only in case are one name to a folder that ignores case
// (a USB stick, a share): the real run names the bundles as its dry run said.
TEST_F(ExportLibrary, NamesDifferingOnlyInCaseAreNumberedAlikeInADryRunAndARealRun) {
  // SFX and sfx could stand side by side in a folder that tells case apart, so an exact comparison
  // would give no number there. The expected " (1)" shows that clashes are judged without regard
  // to case.
  core("UPDATE libraries SET display_name = 'SFX' WHERE id = 1; UPDATE libraries SET display_name = 'sfx' WHERE id = 2");
  Recorder plan, real;
  ASSERT_TRUE(run({"library:#1", "library:#2"}, to_dest(true), plan));
  ASSERT_TRUE(run({"library:#1", "library:#2"}, to_dest(), real));
  ASSERT_EQ(plan.items.size(), 2u);
  ASSERT_EQ(real.items.size(), 2u);
  EXPECT_EQ(plan.items[1]["dest"], (dest / (std::string("sfx_") + kStamp + " (1).ovlib")).string());
  EXPECT_EQ(real.items[0]["dest"], plan.items[0]["dest"]);
  EXPECT_EQ(real.items[1]["dest"], plan.items[1]["dest"]);
  EXPECT_EQ(real.end["totals"]["renamed"], plan.end["totals"]["renamed"]);
  // The sort compares bytes, and capitals come before small letters, so SFX is listed first. Each
  // bundle keeps the case of its library's name.
  EXPECT_EQ(dest_names(), (std::vector<std::string>{std::string("SFX_") + kStamp + ".ovlib", std::string("sfx_") + kStamp + " (1).ovlib"}));
}

TEST_F(ExportLibrary, ABusyLibraryFailsOnItsOwnAndTheOthersGoOn) {
  // Claims Foley as a running scan would, and holds the claim through both runs of the loop.
  auto claim = coordinator->claim_library_scan(1);
  ASSERT_TRUE(claim);
  const SortedJson busy{{"code", "libraryBusy"},
                        {"hint", "wait for the scan or export to finish, then run the command again for this library"},
                        {"message", "the library is being scanned or exported"}};
  // The dry run goes first and writes nothing, so the real run still finds the plain Ambience name
  // free.
  for (bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run);
    Recorder out;
    // The command itself succeeds although one library fails. The failure shows in the item and in
    // the closing fields, which is where a caller has to look.
    ASSERT_TRUE(run({"library:Foley", "library:Ambience"}, to_dest(dry_run), out));
    ASSERT_EQ(out.items.size(), 2u);
    EXPECT_EQ(out.items[0]["error"], busy);
    // A failed item keeps "dest" as null, but has no "bytes" key at all.
    EXPECT_EQ(out.items[0]["dest"], nullptr);
    EXPECT_EQ(out.items[0]["library"], "Foley");
    EXPECT_FALSE(out.items[0].contains("bytes"));
    EXPECT_FALSE(out.items[1].contains("error"));
    EXPECT_EQ(out.end["totals"]["failed"], 1);
    // "partial" marks a run in which some libraries failed; the message counts them against all
    // that were chosen, here 1 of 2.
    EXPECT_EQ(out.end["error"]["code"], "partial");
    EXPECT_EQ(out.end["error"]["message"], dry_run ? "1 of 2 libraries would fail (--dry-run: nothing was written)"
                                                   : "1 of 2 libraries could not be written");
  }
  EXPECT_TRUE(is_library_claimed(*coordinator, 1));  // the scan's claim is untouched
  // Released before the next part, so that the busy errors there can only come from the clearing
  // state.
  coordinator->release_library_scan(1);
  // While the catalogue is being cleared, every library is busy.
  coordinator->set_clearing(true);
  Recorder clearing;
  ASSERT_TRUE(run({"library:Foley", "library:Ambience"}, to_dest(true), clearing));
  for (const auto& item : clearing.items) EXPECT_EQ(item["error"]["code"], "libraryBusy");
  coordinator->set_clearing(false);
  // Only the real run of the loop wrote anything: Foley was busy then, and the run during clearing
  // was a dry run.
  EXPECT_EQ(dest_names(), (std::vector<std::string>{fs::path(bundle("Ambience")).filename().string()}));
}

TEST_F(ExportLibrary, ALibraryWhoseDatabaseIsGoneIsReportedAndTheFolderHasTheRest) {
  // Puts Foley directly into Outdoor, so that the one reference covers both libraries: Foley in
  // the folder itself and Ambience in Deep below it.
  core("UPDATE libraries SET parent_folder_id = 1 WHERE id = 1");
  // The connection has to go before the files do. On POSIX systems an open file stays readable
  // after it is deleted, so a connection kept open could still serve the library.
  infra::database::evict_library_connection(*db, kAmbience);
  fs::remove_all(tmp.path() / "db_v5" / "libs" / kAmbience);
  Recorder out;
  ASSERT_TRUE(run({"libfolder:Outdoor"}, to_dest(), out));
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[0]["library"], "Foley");
  EXPECT_EQ(out.items[0]["dest"], bundle("Foley"));
  EXPECT_EQ(out.items[1]["library"], "Ambience");
  // The library is still listed in the catalogue, so its reference resolves; the failure comes
  // only when its own database is opened, and so it belongs to the item and not to the whole
  // command.
  EXPECT_EQ(out.items[1]["error"],
            (SortedJson{{"code", "notFound"},
                        {"hint", "check the library in the app (orvane get libraries); if it is still listed, rescan it"},
                        {"message", "the library's database cannot be opened (the library may be being removed)"}}));
  EXPECT_EQ(out.end["error"]["message"], "1 of 2 libraries could not be written");
}

TEST_F(ExportLibrary, AnEmptyLibraryFolderWarnsAndWritesNothing) {
  Recorder out;
  // A folder without libraries is a valid reference: the command succeeds with zero totals and a
  // warning instead of an error.
  ASSERT_TRUE(run({"libfolder:Empty"}, to_dest(), out));
  EXPECT_TRUE(out.items.empty());
  EXPECT_EQ(out.end["warnings"], SortedJson::array({"libfolder:Empty has no libraries"}));
  EXPECT_EQ(out.end["totals"], (SortedJson{{"bytes", 0}, {"failed", 0}, {"renamed", 0}, {"written", 0}}));
  EXPECT_FALSE(out.end.contains("error"));
}

TEST_F(ExportLibrary, RefusalsEndTheCommandBeforeAnythingIsWritten) {
  const fs::path takes = tmp.path() / "takes";
  fs::create_directories(takes / "sub");
  // The link's own path lies outside every library, so it is refused only if the command follows
  // it to the real folder before comparing.
  fs::create_directory_symlink(takes / "sub", tmp.path() / "link-into-takes");
  library(3, "0a1b2c3d-0000-4000-8000-000000000003", "Takes", takes.string());
  // One refusal. Without dest the flag is left out altogether; an empty message or a missing hint
  // means that the field is not compared for that case.
  struct Case {
    const char* name;
    std::vector<std::string> refs;
    std::optional<std::string> dest;
    const char* code;
    std::string message;
    std::optional<std::string> hint;
  };
  const std::string kinds_hint = "export the sounds of other ranges with: orvane export files --in … --dest …";
  // The tag case puts a valid library first and spaces around the tag: one wrong reference refuses
  // the whole command, and the message quotes it trimmed. The last case does the same with a name
  // that is not found.
  const Case cases[] = {
      {"no --dest", {"library:Foley"}, std::nullopt, "badArgs", "export library requires --dest <folder>",
       "pass an existing folder outside the libraries, e.g. --dest ~/Desktop/Handoff"},
      // The folder is refused before the references are looked at.
      {"inside a library", {"tag:Rain"}, (takes / "sub").string(), "destRejected",
       "cannot write to this folder: " + (takes / "sub").string() + " is inside the library \"Takes\"",
       "choose a folder outside every library (see: orvane get libraries)"},
      {"a link into a library", {"library:Foley"}, (tmp.path() / "link-into-takes").string(), "destRejected", "",
       "choose a folder outside every library (see: orvane get libraries)"},
      {"the data folder", {"library:Foley"}, (tmp.path() / "db_v5").string(), "destRejected",
       "cannot write to this folder: " + (tmp.path() / "db_v5").string() + " is inside the data folder of Orvane",
       "choose a folder outside the data folder of Orvane"},
      {"a tag", {"library:Foley", " tag:Rain "}, dest.string(), "wrongKind",
       "export library takes libraries (library:…) or library folders (libfolder:…), got: tag:Rain", kinds_hint},
      {"a collection", {"collection:Best"}, dest.string(), "wrongKind",
       "export library takes libraries (library:…) or library folders (libfolder:…), got: collection:Best", kinds_hint},
      {"a sound", {"/data/foley/Rain/rain_01.wav"}, dest.string(), "wrongKind",
       "export library takes libraries (library:…) or library folders (libfolder:…), got: /data/foley/Rain/rain_01.wav", kinds_hint},
      {"not a reference", {"Foley"}, dest.string(), "badArgs", "expected library:<name> or libfolder:<name>, got: Foley", std::nullopt},
      {"an unknown library", {"library:Foley", "library:Nope"}, dest.string(), "notFound", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlagMap flags;
    if (c.dest) flags["dest"] = {*c.dest};
    Recorder out;
    auto done = run(c.refs, flags, out);
    // Unlike a busy library, a refusal is the command's own error, so there are no closing fields
    // to check.
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(done.error().message, c.message);
    }
    if (c.hint) {
      EXPECT_EQ(done.error().hint, c.hint);
    }
    // Foley would be exportable in several of these cases, so an empty list shows that all
    // references are checked before the first library is handled.
    EXPECT_TRUE(out.items.empty());
  }
  EXPECT_TRUE(dest_names().empty());
  // A default-constructed iterator is the end, so the distance is the number of entries. It covers
  // both the direct path and the link, which lead to this folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(takes / "sub"), fs::directory_iterator()), 0);

  // Without a coordinator no library can be claimed, so even a valid request is turned down as a
  // whole.
  env.coordinator = nullptr;
  Recorder out;
  auto starting = run({"library:Foley"}, to_dest(), out);
  ASSERT_FALSE(starting);
  EXPECT_EQ(starting.error().code, "notReady");
  EXPECT_EQ(starting.error().message, "the app is not ready yet");
}

TEST_F(ExportLibrary, AReaderThatGoesAwayStopsTheRunAndLeavesNoPartialBundle) {
  // Gone before the first library.
  for (bool dry_run : {false, true}) {
    Recorder out;
    // Gone from the very first check, so no library is started in either mode.
    out.gone = [](const Recorder&) { return true; };
    // A cancelled run still returns success; the cancellation is reported in the closing fields.
    ASSERT_TRUE(run({"library:Foley"}, to_dest(dry_run), out));
    EXPECT_TRUE(out.items.empty());
    EXPECT_EQ(out.end["cancelled"], true);
    EXPECT_EQ(out.end["error"]["message"], dry_run ? "cancelled after 0 libraries were checked (--dry-run: nothing was written)"
                                                   : "cancelled after 0 libraries were written");
  }
  // Gone while the second bundle is being compressed: the first stays, the second leaves nothing.
  Recorder out;
  // False throughout Foley, because its item is not recorded until its bundle is done. Once there
  // is one item, the newest heartbeat decides, and it says "compressing" when Ambience is being
  // packed.
  out.gone = [](const Recorder& r) {
    return r.items.size() == 1 && !r.progress.empty() && r.progress.back().value("stage", "") == "compressing";
  };
  ASSERT_TRUE(run({"library:Foley", "library:Ambience"}, to_dest(), out));
  // The interrupted library gets no item, not even a failed one; only the closing fields tell of
  // the stop.
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.end["cancelled"], true);
  EXPECT_EQ(out.end["totals"]["written"], 1);
  EXPECT_EQ(out.end["error"]["message"], "cancelled after 1 libraries were written");
  EXPECT_EQ(out.end["error"]["hint"], "the .ovlib files already written stay in the folder");
  EXPECT_EQ(dest_names(), (std::vector<std::string>{fs::path(bundle("Foley")).filename().string()}));
  // The claim on Ambience must be given back on this path too, or later scans and exports would
  // find the library busy.
  EXPECT_FALSE(is_library_claimed(*coordinator, 2));
}

TEST_F(ExportLibrary, WriterFailuresBecomeItemErrors) {
  // One writer failure and the exact item error it has to become.
  struct Case {
    dt::BundleExportError error;
    const char* code;
    std::string message;
    std::optional<std::string> hint;
  };
  // Wraps an errno value in the generic category, whose message is the system's text for it; that
  // text appears in brackets in the expected messages.
  const auto io = [](int e) { return dt::LibraryIoError::io(std::error_code(e, std::generic_category())); };
  using PK = dt::ExportPathErrorKind;
  // The guard's error says only "a library", whereas the command's own check can name it. Internal
  // details such as "locked" or "bad entry" stay out of the messages, and the hints point to the
  // app's log instead. A full drive gets its own hint, because the remedy differs from that for
  // missing permissions.
  const Case cases[] = {
      // The bundle writer's own guard, when the folder changed after the command's check.
      {{dt::GuardUnavailable{{PK::InsideLibraryRoot, ""}}}, "destRejected",
       "cannot write to this folder: " + dest.string() + " is inside a library",
       "choose a folder outside every library (see: orvane get libraries)"},
      {{dt::GuardUnavailable{{PK::InsideDataFolder, ""}}}, "destRejected",
       "cannot write to this folder: " + dest.string() + " is inside the data folder of Orvane",
       "choose a folder outside the data folder of Orvane"},
      {{dt::GuardUnavailable{{PK::FolderMissing, dest.string()}}}, "destRejected",
       "cannot write to this folder: not an existing folder: " + dest.string(), "pass an existing folder (create it first)"},
      {{dt::LibraryBusy{}}, "libraryBusy", "the library is being scanned or exported",
       "wait for the scan or export to finish, then run the command again for this library"},
      {{dt::LibraryIoError(infra::database::DbError::other("locked"))}, "internal", "could not read the library's database",
       "see the app's log for the reason; rescan the library in the app, then retry"},
      {{io(EACCES)}, "writeFailed", "could not write the .ovlib (Permission denied)",
       "the folder itself looks writable; the app's temporary folder or the file system's permissions may be blocking Orvane; see the "
       "app's log, then retry"},
      {{io(ENOSPC)}, "writeFailed", "could not write the file (No space left on device)",
       "the drive may be full; free some space or choose another folder, then retry"},
      {{dt::LibraryIoError::zip("bad entry")}, "writeFailed", "the .ovlib was not written",
       "the folder may have changed while writing (a file with the same name, or it became part of a library); see the app's log, then retry"},
      {{dt::LibraryIoError::cancelled()}, "cancelled", "cancelled", std::nullopt},
      {{dt::LibraryIoError::library_not_found(7)}, "notFound", "the library no longer exists (it may have been removed)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Calls the mapping directly, so no full drive or locked database is needed to reach these
    // cases.
    const auto e = detail::library_export_item_error(c.error, 7, dest);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    // Compared even when empty, unlike in the table of refusals: a case without a hint requires
    // that the error has none.
    EXPECT_EQ(e.hint, c.hint);
  }
}

// Changes the time zone of the whole process, so the old value is put back at the end for tests
// that run later.
TEST(ExportLibraryStamp, OneLocalTimeInTheNameFormat) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer that getenv returned. Afterwards
  // that pointer only tells whether the variable was set.
  const std::string previous = saved ? saved : "";
  // Both zones use the same instant, 22:13:20 UTC on 14 November 2023. In a POSIX zone string the
  // sign is reversed, so JST-9 is nine hours ahead of UTC: 07:13:20 on the next day.
  for (const auto& [zone, stamp] : {std::pair{"UTC0", "2023-11-14-221320"}, std::pair{"JST-9", "2023-11-15-071320"}}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(local_export_stamp(1700000000), stamp) << zone;
  }
  // A variable that was unset is removed again and not left as an empty string, which is a
  // different setting.
  if (saved) ::setenv("TZ", previous.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace orvane::cli_verbs
