// update collection scratch: --add <path> over a real catalogue and a real
// scratch store, copying through the scratch area's own add: the refusals in
// their order (each leaving scratch and the file as they were), the copy named
// by its place in the list, the outcomes a second or changed file gives, a
// registered file, a full Scratch tab, and the source deleted only past the
// fence of the user's own temporary folder.
#include "cli_verbs/scratch_file_add.h"

#include <unistd.h>

#include <fstream>

#include "domain_change_events/scratch_import.h"
#include "domain_change_events_testing/recording_host.h"
#include "domain_scratch/store_ops.h"
#include "domain_search_testing/db_fixture.h"
#include "shell/app_handle.h"
#include "test_support/scoped_env.h"
#include "test_support/wav_bytes.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
using cli::CmdError;
using cli::FlagMap;
using cli::SortedJson;
using domain::search::testing::lib_uuid;

// Start of the warnings that say why the source stayed although its deletion was asked for.
constexpr const char* kKept = "--delete-source: ";

// Library 3 "Foley" at foley/ with rain.wav registered; the Scratch tab's
// store under the data folder; own-temp/ is the user's temporary folder and
// xdg/orvane the program's data folder, which no source is deleted from.
class ScratchFileAdd : public domain::search::testing::CatalogueTest {
 protected:
  // The environment is redirected in the initializer list, before the body opens the store or
  // creates a folder, so the paths looked up from it lie inside the test's own directory.
  ScratchFileAdd()
      : tmpdir("TMPDIR", (tmp.path() / "own-temp").string()), data_home("XDG_DATA_HOME", (tmp.path() / "xdg").string()) {
    fs::create_directories(tmp.path() / "xdg" / "orvane");
    // The catalogue belongs to the base fixture. The empty deleter lets the registry share the
    // pointer without freeing it a second time.
    registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
    auto opened = domain::scratch::open_scratch_store(tmp.path() / "db_v5" / "scratch");
    // An ASSERT cannot be used in a constructor, as it returns from the function, so a store that
    // does not open is reported by throwing.
    if (!opened) throw std::runtime_error(opened.error().display());
    store = *opened;
    // The import finds the store through the registry, while the tests read the same object
    // through `store`.
    registry->manage(store);
    fs::create_directories(temp);
    // Leaves access to the owner alone, whatever the umask gave. The fence takes a temporary
    // folder as the user's own only if others cannot write into it.
    fs::permissions(temp, fs::perms::owner_all);
    add_library(3, foley.string(), "Foley");
    write(foley / "rain.wav", orvane::testing::wav_bytes(4800));
    // The file gets id 1 in library 3, which is where the `:1` in the expected reply for a
    // registered file comes from.
    add_file(3, 1, "rain.wav");
  }
  // Opening the stream truncates, so writing to an existing path replaces its content. The test
  // for a changed file depends on that.
  static void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // Gathers what the command needs from outside. The readiness, access and audio checks are simple
  // substitutes, while the import and the list order work on the real store.
  ScratchFileSources sources(bool with_db = true) {
    ScratchFileSources s;
    // A null database stands for a program that is still starting, and the command answers it with
    // `not_ready`.
    s.db = with_db ? db.get() : nullptr;
    s.not_ready = [](std::string_view what) { return CmdError::make("notReady", "the " + std::string(what) + " is not ready yet"); };
    s.file_access = [](const std::string& path) -> std::optional<CmdError> {
      if (!fs::is_regular_file(path)) return CmdError::make("notFound", "the file does not exist on disk: " + path);
      return std::nullopt;
    };
    // The program probes the audio; here audio is a file that starts with "RIFF".
    s.audio_unfit = [](const std::string& path) -> std::optional<std::string> {
      std::ifstream in(path, std::ios::binary);
      // Filled with NUL bytes first, so a file shorter than four bytes, or one that cannot be
      // opened, does not compare equal to "RIFF" and is refused.
      std::string head(4, '\0');
      in.read(head.data(), 4);
      if (head != "RIFF") return std::string("the header cannot be read, or the format is not supported");
      return std::nullopt;
    };
    // Reads `app` when it is called and not when the sources are built, so it uses whichever
    // registry `app` holds at that moment. The last test replaces the registry and relies on this.
    s.import = [this](const std::string& path, cli::DeleteSourceFlags deletion) {
      domain::change_events::ScratchImportItem item;
      item.path = path;
      item.delete_source = deletion.delete_source;
      item.delete_source_dir = deletion.delete_source_dir;
      return domain::change_events::import_into_scratch(app, {item});
    };
    s.list_order = [this]() -> Result<std::vector<std::uint32_t>, std::string> { return ids_in_list_order(); };
    return s;
  }
  // Builds the request directly, without the command line parser, so the tests can pass
  // combinations such as two references. A flag's values are a list of strings, and a switch is
  // given as "true".
  Result<ScratchFileAdded, CmdError> request(std::vector<std::string> refs, FlagMap flags, bool dry_run = false,
                                             bool with_db = true) {
    cli::CmdRequest r;
    r.verb = "update";
    r.target = "collection";
    r.refs = std::move(refs);
    r.flags = std::move(flags);
    return scratch_file_add_command(r, dry_run, sources(with_db));
  }
  // Adds one file to `scratch:`. The path is put in after `more`, so it replaces an "add" already
  // there.
  Result<ScratchFileAdded, CmdError> add(const fs::path& path, FlagMap more = {}, bool dry_run = false) {
    more["add"] = {path.string()};
    return request({"scratch:"}, std::move(more), dry_run);
  }
  // The place of an id in this list, counted from one, is the number in `scratch:#N`. Items with
  // an equal `sort_order` fall back to their id, which keeps the order fixed.
  std::vector<std::uint32_t> ids_in_list_order() {
    return store->with_conn([](infra::database::Connection& c) {
      std::vector<std::uint32_t> ids;
      // A statement that cannot be prepared or stepped ends the loop, so the result is then a
      // shorter or empty list and not an error.
      auto st = c.prepare("SELECT id FROM items ORDER BY sort_order, id");
      while (st && st->step().value_or(false)) ids.push_back(static_cast<std::uint32_t>(st->get_i64(0).value_or(0)));
      return ids;
    });
  }
  // A reply without an id is the form of a dry run that would add: no copy exists yet that could
  // be named.
  static SortedJson reply(std::optional<std::string> id, const char* outcome, bool deleted, std::vector<std::string> warnings = {}) {
    return cli::scratch_add_result_json(id, outcome, deleted, warnings);
  }

  fs::path foley = tmp.path() / "foley";
  fs::path temp = tmp.path() / "own-temp";
  orvane::testing::ScopedEnv tmpdir;
  orvane::testing::ScopedEnv data_home;
  // This variable and the next are unset for the length of each test, so values from the
  // developer's shell cannot change the data folder or the wording of hints.
  orvane::testing::ScopedEnv no_override{"ORVANE_E2E_DATA_DIR", std::nullopt};
  orvane::testing::ScopedEnv released{"ORVANE_CLI_SHOW_UNRELEASED", std::nullopt};
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<domain::change_events::testing::RecordingHost> host =
      std::make_shared<domain::change_events::testing::RecordingHost>();
  // Must stay below `registry` and `host`: members are initialized in the order of their
  // declaration, and this one uses both.
  shell::AppHandle app{registry, host};
  std::shared_ptr<domain::scratch::ScratchStore> store;
};

// Several rows break more than one rule, and the expected message shows which check comes first.
// The first has two references and a relative path, and the count is reported. The third has a
// missing file, no database and a folder flag without its partner, and the flags are reported.
TEST_F(ScratchFileAdd, RefusalsInTheirOrderChangeNothing) {
  const fs::path take = temp / "take.wav";
  const fs::path notes = temp / "notes.wav";
  const fs::path missing = temp / "missing.wav";
  write(take, orvane::testing::wav_bytes(4800));
  write(notes, "plain text");
  struct Case {
    const char* name;
    std::vector<std::string> refs;
    FlagMap flags;
    bool with_db;
    std::string code, message;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"two references", {"scratch:", "collection:Rain"}, {{"add", {"take.wav"}}}, true, "badArgs", "give exactly one collection",
       std::nullopt},
      {"a relative path", {"scratch:"}, {{"add", {"take.wav"}}}, true, "badArgs", "not an absolute path: take.wav", std::nullopt},
      {"the folder without the file", {"scratch:"}, {{"add", {missing.string()}}, {"delete-source-dir", {"true"}}}, false,
       "badArgs", "--delete-source-dir requires --delete-source", "the folder is removed only after the file itself has been deleted"},
      {"a missing file, before the database", {"scratch:"}, {{"add", {missing.string()}}}, false, "notFound",
       "the file does not exist on disk: " + missing.string(), std::nullopt},
      {"no database yet", {"scratch:"}, {{"add", {take.string()}}}, false, "notReady", "the database is not ready yet", std::nullopt},
      {"not audio", {"scratch:"}, {{"add", {notes.string()}}, {"delete-source", {"true"}}}, true, "unreadable",
       "cannot read as audio: " + notes.string() + " (the header cannot be read, or the format is not supported)",
       "check the file with: orvane probe files <path>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These are real runs and not dry ones, so a refusal that came too late would leave a copy
    // behind for the checks after the loop to find.
    auto got = request(c.refs, c.flags, false, c.with_db);
    ASSERT_FALSE(got) << got->reply.dump();
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(got.error().hint, c.hint);
  }
  EXPECT_TRUE(ids_in_list_order().empty());
  EXPECT_TRUE(fs::exists(take) && fs::exists(notes));
  // The app is told of a change to scratch by this event, so a refused add must not send it.
  EXPECT_TRUE(host->payloads("scratch-changed").empty());
}

TEST_F(ScratchFileAdd, CopiesTheFileAndNamesTheCopyByItsPlace) {
  // The first item's place is taken by the second once it is gone: ids and places part.
  for (const char* name : {"first.wav", "second.wav"}) {
    write(temp / name, orvane::testing::wav_bytes(4800));
    ASSERT_TRUE(add(temp / name));
  }
  // Id 1 goes, and id 2 moves up to the first place. The next copy therefore gets id 3 but stands
  // second, and the reply must say `scratch:#2`, a number that differs from its id.
  ASSERT_TRUE(domain::scratch::delete_scratch_items(*store, {1}));
  const fs::path take = tmp.path() / "elsewhere" / "take.wav";
  write(take, orvane::testing::wav_bytes(4800));

  auto dry = add(take, {}, true);
  ASSERT_TRUE(dry) << dry.error().message;
  EXPECT_EQ(dry->reply, reply(std::nullopt, "wouldAdd", false));
  EXPECT_EQ(dry->summary, "outcome=wouldAdd");
  EXPECT_EQ(ids_in_list_order(), (std::vector<std::uint32_t>{2})) << "a dry run copies nothing";

  auto added = add(take);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->reply, reply("scratch:#2", "added", false));
  EXPECT_EQ(added->summary, "outcome=added");
  // All three files hold the same bytes and still became separate items, so it is not equal
  // content that makes a file "existing".
  EXPECT_EQ(ids_in_list_order(), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_TRUE(fs::exists(take)) << "kept unless asked";

  struct Again {
    const char* name;
    std::string bytes;  // written before the add; empty: the file as it is
    const char* outcome;
  };
  // Both rows expect the same id and place as before. A changed file renews the copy it already
  // has, and the list does not grow.
  const Again again[] = {{"the same file again", "", "existing"}, {"the file changed since", orvane::testing::wav_bytes(9600), "updated"}};
  for (const auto& a : again) {
    SCOPED_TRACE(a.name);
    if (!a.bytes.empty()) write(take, a.bytes);
    auto got = add(take);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->reply, reply("scratch:#2", a.outcome, false));
    EXPECT_EQ(ids_in_list_order(), (std::vector<std::uint32_t>{2, 3}));
  }
}

TEST_F(ScratchFileAdd, ARegisteredFileIsNeitherCopiedNorDeleted) {
  const fs::path rain = foley / "rain.wav";
  // The dry run comes first and must give the same reply as the run, warning included, since
  // neither has anything to copy.
  for (bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    auto got = add(rain, {{"delete-source", {"true"}}, {"delete-source-dir", {"true"}}}, dry_run);
    ASSERT_TRUE(got) << got.error().message;
    // The id is that of the catalogue entry, not of a scratch item.
    EXPECT_EQ(got->reply, reply(lib_uuid(3) + ":1", "inLibrary", false,
                                {std::string(kKept) +
                                 "the file is a registered sound, so it is not copied into scratch and is never deleted"}));
    EXPECT_EQ(got->summary, "outcome=inLibrary");
  }
  EXPECT_TRUE(fs::exists(rain));
  EXPECT_TRUE(ids_in_list_order().empty());
}

// The adds build on each other: the numbers `#1` to `#4` in the replies are the places taken in
// this order, so moving or removing a step shifts those after it.
TEST_F(ScratchFileAdd, TheSourceIsDeletedOnlyInsideTheUsersTemporaryFolder) {
  const fs::path alone = temp / "drop" / "take.wav";
  const fs::path outside = tmp.path() / "elsewhere" / "take.wav";
  write(alone, orvane::testing::wav_bytes(4800));
  write(outside, orvane::testing::wav_bytes(2400));
  const FlagMap both{{"delete-source", {"true"}}, {"delete-source-dir", {"true"}}};

  auto kept = add(outside, both);
  ASSERT_TRUE(kept) << kept.error().message;
  // The fence stops only the deletion. The copy is made all the same, and the outcome stays
  // "added".
  EXPECT_EQ(kept->reply, reply("scratch:#1", "added", false, {std::string(kKept) + "the file will be kept because it is not inside your own temporary folder ($TMPDIR, $XDG_RUNTIME_DIR or Orvane's runtime folder)"}));
  EXPECT_TRUE(fs::exists(outside));

  auto dry = add(alone, both, true);
  ASSERT_TRUE(dry);
  // `deleted` tells what happened and not what would happen, so it is false even for a file that
  // the run below deletes. No warning appears either, as nothing stands against the deletion.
  EXPECT_EQ(dry->reply, reply(std::nullopt, "wouldAdd", false));
  EXPECT_TRUE(fs::exists(alone));

  auto deleted = add(alone, both);
  ASSERT_TRUE(deleted) << deleted.error().message;
  // This is a second `take.wav`, from another folder, and it gets an item of its own: the same
  // name does not make it the file added above.
  EXPECT_EQ(deleted->reply, reply("scratch:#2", "added", true));
  EXPECT_FALSE(fs::exists(alone));
  EXPECT_FALSE(fs::exists(alone.parent_path())) << "its emptied folder goes too";

  // Already in scratch: the source may be the newer copy, so the add keeps it.
  const fs::path twice = temp / "twice.wav";
  write(twice, orvane::testing::wav_bytes(4800));
  ASSERT_TRUE(add(twice));
  auto existing = add(twice, {{"delete-source", {"true"}}});
  ASSERT_TRUE(existing) << existing.error().message;
  EXPECT_EQ(existing->reply,
            reply("scratch:#3", "existing", false,
                  {std::string(kKept) + "the file was kept because scratch already holds a copy of it"}));
  EXPECT_TRUE(fs::exists(twice));

  // Another user's file: the reason is said, not left to the app's log. Only
  // root can make such a file here.
  if (::geteuid() == 0) {
    const fs::path theirs = temp / "theirs.wav";
    write(theirs, orvane::testing::wav_bytes(1200));
    // Gives the file to a user other than the one running the test, while the folder around it
    // remains the user's own. The owner is then the only reason left to keep it.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    auto kept_theirs = add(theirs, {{"delete-source", {"true"}}});
    ASSERT_TRUE(kept_theirs) << kept_theirs.error().message;
    EXPECT_EQ(kept_theirs->reply, reply("scratch:#4", "added", false,
                                        {std::string(kKept) + "the file will be kept because it belongs to another user"}));
    EXPECT_TRUE(fs::exists(theirs));
  }
}

TEST_F(ScratchFileAdd, WhatTheAddCouldNotDoIsAnError) {
  const fs::path take = temp / "take.wav";
  write(take, orvane::testing::wav_bytes(4800));
  // Writes 5000 rows straight into the table, which is enough for the next add to find scratch
  // full. The ASSERT inside returns from the lambda only, so a failure there is recorded and the
  // test goes on.
  store->with_conn([](infra::database::Connection& c) {
    ASSERT_TRUE(c.execute_batch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                                "INSERT INTO items (file_name, added_at, sort_order, size_bytes, modified_at) "
                                "SELECT 'x' || i || '.wav', 0, i, 1, 0 FROM n"));
  });
  auto full = add(take, {{"delete-source", {"true"}}});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code, "internal");
  EXPECT_EQ(full.error().message, "scratch is full");
  EXPECT_EQ(full.error().hint, "remove sounds from the Scratch tab in the app");
  // No copy was made, so the source has to survive although its deletion was asked for.
  EXPECT_TRUE(fs::exists(take));

  // The scratch area's folder for copies cannot be made: said in English,
  // the reason left to the log.
  store->with_conn([](infra::database::Connection& c) { ASSERT_TRUE(c.execute_batch("DELETE FROM items")); });
  const fs::path files = tmp.path() / "db_v5" / "scratch" / "files";
  fs::remove_all(files);
  // A plain file under the folder's name keeps the folder from being created, even for root, whom
  // permission bits would not stop.
  write(files, "not a folder");
  auto unmade = add(take);
  ASSERT_FALSE(unmade);
  EXPECT_EQ(unmade.error().code, "internal");
  EXPECT_EQ(unmade.error().message,
            "internal error: could not copy into scratch: the file could not be written into the scratch area (see the app's "
            "log for the reason)");
  fs::remove(files);

  // Without a scratch store the add itself fails.
  registry = std::make_shared<shell::StateRegistry>();
  // The database is registered again, so the scratch store is the one thing the new registry
  // lacks.
  registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
  app = shell::AppHandle{registry, host};
  auto none = add(take);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "internal");
  EXPECT_EQ(none.error().message,
            "internal error: could not copy into scratch: the scratch area is not available (its folder in the data folder "
            "could not be opened)");
}

}  // namespace
}  // namespace orvane::cli_verbs
