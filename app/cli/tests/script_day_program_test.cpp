// A script's day against a running headless program: collection folders as
// ranges, the library listing a `for id in $(…)` loop reads, references typed
// with the wrong letter case, selection: and the window's own verbs without a
// window, a rating out of its choices, a change whose answer cannot be written
// and a page of a search piped into a change.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
using Json = nlohmann::json;

using testing::RunningProgram;

// A collection folder as a range holds every collection in it and below it,
// smart ones with what their rules match now, on every verb that takes it,
// as get collections counts it.
TEST(ScriptDay, ACollectionFolderHoldsItsSmartCollections) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string foley = p.roots[testing::kFoley].string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create", "folder", "--name", "Delivery", "--top", "collections"},
        {"create", "folder", "--name", "Sub", "--parent", "colfolder:Delivery"},
        {"create", "collection", "--name", "Ep03", "--parent", "colfolder:Delivery", foley + "/Rain/rain_01.wav",
         foley + "/Doors/door.wav"},
        {"create", "collection", "--name", "Ep04", "--parent", "colfolder:Delivery/Sub", foley + "/Rain/rain, \"heavy\".wav"},
        {"create", "collection", "--name", "Forest", "--parent", "colfolder:Delivery", "--smart", R"({"q":"forest"})"}}) {
    auto made = p.orvane(args);
    ASSERT_EQ(made.code, 0) << ::testing::PrintToString(args) << made.out << made.err;
  }
  auto listed = p.orvane({"get", "collections", "--format", "ndjson"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find(R"("files":4)"), std::string::npos) << "the folder counts four: " << listed.out;

  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in colfolder:Delivery --format ids | wc -l", 0, "4\n", ""},
      {"\"$ORVANE\" search sounds --in colfolder:Delivery/Sub --format ids | wc -l", 0, "1\n", ""},
      {"\"$ORVANE\" search sounds --not colfolder:Delivery --format ids | wc -l", 0, "0\n", ""},
      {"\"$ORVANE\" search sounds --select '{\"in\":\"colfolder:Delivery\"}' --format ids | wc -l", 0, "4\n", ""},
      {"\"$ORVANE\" get stats --in colfolder:Delivery | grep -o '\"files\":[0-9]*' | head -1", 0, "\"files\":4\n", ""},
      {"\"$ORVANE\" update sounds --in colfolder:Delivery --rating 3 --dry-run | grep -o '\"matched\":[0-9]*'", 0,
       "\"matched\":4\n", ""},
      {"\"$ORVANE\" update sounds --not colfolder:Delivery --rating 3 --dry-run | grep -o '\"matched\":[0-9]*'", 0,
       "\"matched\":0\n", ""},
  });
}

// Without --tree the libraries alone, in the order of the library tree, none
// with "kind"; with it the tree, folders whose parents form a loop last at
// the top; both end with "total"; a root this machine cannot find is null.
TEST(ScriptDay, LibrariesAreListedAloneInTreeOrder) {
  testing::TwoLibraryProfile p;
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    dbt::core_exec(db, "INSERT INTO organizing_folders (id, name, parent_folder_id, created_at) VALUES "
                       "(10, 'Stock', NULL, 0), (20, 'Loop A', NULL, 0), (21, 'Loop B', 20, 0)");
    dbt::core_exec(db, "UPDATE organizing_folders SET parent_folder_id = 21 WHERE id = 20");
    dbt::core_exec(db, "UPDATE libraries SET parent_folder_id = 10 WHERE id = 1");
    // A library whose root this machine cannot find.
    constexpr const char* kLost = "0a1b2c3d-0000-4000-8000-000000000003";
    p.add_library(db, 3, kLost, "Lost", p.tmp / "lost");
    p.add_file(db, kLost, 1, "gone.wav", 500);
    dbt::core_exec(db, "UPDATE libraries SET root_path = NULL, parent_folder_id = 21 WHERE id = 3");
  }
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());

  auto flat = p.orvane({"get", "libraries", "--format", "ndjson"});
  ASSERT_EQ(flat.code, 0) << flat.err;
  std::vector<Json> lines;
  std::istringstream in(flat.out);
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 4u) << flat.out;
  EXPECT_EQ(lines[0]["name"], "Foley");
  EXPECT_EQ(lines[1]["name"], "Ambience");
  EXPECT_EQ(lines[2]["name"], "Lost");
  EXPECT_EQ(lines[2]["path"], nullptr);
  EXPECT_EQ(lines[2]["connected"], false);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(lines[i].contains("kind")) << lines[i];
  EXPECT_EQ(lines[3], (Json{{"count", 3}, {"end", true}, {"total", 3}}));

  testing::check_shell_lines(p, {
      {"for i in $(\"$ORVANE\" get libraries --format ids); do echo \"library $i\"; done", 0,
       "library 1\nlibrary 2\nlibrary 3\n", ""},
      {"\"$ORVANE\" get libraries --tree --format tsv --fields kind,name", 0,
       "kind\tname\nfolder\tStock\nlibrary\tAmbience\nfolder\tLoop A\n", ""},
      {"\"$ORVANE\" get libraries --tree | grep -o '\"total\":[0-9]*'", 0, "\"total\":3\n", ""},
  });
  auto tree = p.orvane({"get", "libraries", "--tree"});
  ASSERT_EQ(tree.code, 0) << tree.err;
  auto items = Json::parse(tree.out)["items"];
  ASSERT_EQ(items.size(), 3u) << tree.out;
  EXPECT_EQ(items[2]["children"][0]["name"], "Loop B") << items[2];
  EXPECT_EQ(items[2]["children"][0]["children"][0]["name"], "Lost") << items[2];
}

// A portable program on a machine where one library's folder is nowhere to
// be found (its drive is not plugged in): get libraries lists that library
// with the path stored for it, not connected, beside one found where it was.
TEST(ScriptDay, ALibraryWhoseFolderIsNotOnThisMachineIsListedWithItsStoredPath) {
  orvane::testing::ProgramProfile p;
  ::setenv("XDG_RUNTIME_DIR", (p.tmp / "run").c_str(), 1);
  const fs::path carry = p.tmp / "Carry";
  const fs::path program = carry / "app" / "linux" / "orvane";
  fs::create_directories(program.parent_path());
  fs::create_directories(carry / "shared");
  fs::copy_file(ORVANE_PROGRAM, program);
  fs::copy_file(fs::path(ORVANE_PROGRAM).parent_path() / "orvane-app", program.parent_path() / "orvane-app");
  const fs::path here = p.tmp / "Here";
  const std::string away = "/media/unplugged-drive/SFX";
  fs::create_directories(here);
  std::ofstream(here / "near.wav", std::ios::binary) << orvane::testing::wav_bytes(4800);
  {
    auto db = dbt::open_test_db(carry / "shared" / "db_v5");
    dbt::core_exec(db, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES "
                       "(1, '0a1b2c3d-0000-4000-8000-000000000001', 'Here', '" + here.string() + "', 0), "
                       "(2, '0a1b2c3d-0000-4000-8000-000000000002', 'Away', '" + away + "', 0)");
    dbt::lib_exec(db, "0a1b2c3d-0000-4000-8000-000000000001",
                  "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
                  "VALUES (1, 'near.wav', 'near.wav', 'wav', " + std::to_string(fs::file_size(here / "near.wav")) + ", 0, 0)");
    dbt::lib_exec(db, "0a1b2c3d-0000-4000-8000-000000000002", "DELETE FROM lib.files");
  }
  auto env = p.env;
  env.erase("ORVANE_E2E_DATA_DIR");
  orvane::testing::Program app(program, {}, env);
  auto list = [&] { return orvane::testing::run_program(program, {"get", "libraries", "--format", "ndjson"}, env); };
  ASSERT_TRUE(orvane::testing::eventually([&] { return list().code == 0; })) << list().err;
  std::map<std::string, Json> rows;
  std::istringstream in(list().out);
  for (std::string line; std::getline(in, line);) {
    auto row = Json::parse(line);
    if (row.contains("name")) rows[row["name"]] = row;
  }
  ASSERT_EQ(rows.size(), 2u) << list().out;
  EXPECT_EQ(rows["Away"]["path"], away) << rows["Away"];
  EXPECT_EQ(rows["Away"]["connected"], false) << rows["Away"];
  EXPECT_EQ(rows["Here"]["path"], here.string()) << rows["Here"];
  EXPECT_EQ(rows["Here"]["connected"], true) << rows["Here"];
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// A range word or a reference kind in capitals, or with blanks around it, is
// a reference still: never a path in the current folder that matches nothing
// (which --not would turn into every sound). A file of that name is taken.
TEST(ScriptDay, AReferenceInTheWrongCaseIsRefusedNotTakenForAFile) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(p.orvane({"create", "collection", "--name", "Ep01", p.roots[testing::kFoley].string() + "/Doors/door.wav"}).code, 0);
  const std::string here = (p.tmp / "here").string();
  fs::create_directories(here);
  std::ofstream(p.tmp / "here" / "Tag:Foley") << "not audio";

  testing::check_shell_lines(p, {
      {"\"$ORVANE\" update sounds --not Library:Foley --rating 3 --dry-run", 2, "~\"code\":\"badArgs\"",
       "not an absolute path: Library:Foley"},
      {"\"$ORVANE\" update sounds --in library:Ambience --not Scratch: --rating 3 --dry-run", 2, "~\"code\":\"badArgs\"",
       "not an absolute path: Scratch:"},
      {"\"$ORVANE\" search sounds Tag:Foley --format ids", 2, "", "not an absolute path: Tag:Foley"},
      {"\"$ORVANE\" search sounds --not LIBRARY:#1 --format ids", 2, "", "not an absolute path: LIBRARY:#1"},
      {"\"$ORVANE\" delete tag TAG:#12 --dry-run", 2, "~\"code\":\"badArgs\"",
       "expected a reference like collection:<name>, got: TAG:#12"},
      // Blanks around a reference are no part of it.
      {"\"$ORVANE\" search sounds --not ' collection:Ep01' --format ids | wc -l", 0, "3\n", ""},
      {"\"$ORVANE\" update collection ' collection:Ep01 ' --name Ep02 --dry-run | grep -o '\"changed\":1'", 0,
       "\"changed\":1\n", ""},
      {"\"$ORVANE\" search sounds --in ' collection:Ep01' --format ids | wc -l", 0, "1\n", ""},
      {"\"$ORVANE\" search sounds --in 'collection:#1\u3000' --format ids | wc -l", 0, "1\n", ""},
      {"\"$ORVANE\" search sounds --select '{\"in\":\"\\tcollection:Ep01 \"}' --format ids | wc -l", 0, "1\n", ""},
      {"\"$ORVANE\" search sounds --in ' dir:" + p.roots[testing::kFoley].string() + "/Doors ' --format ids | wc -l", 0,
       "1\n", ""},
      {"\"$ORVANE\" update sounds --in ' library:Ambience' --rating 3 --dry-run | grep -o '\"matched\":[0-9]*'", 0,
       "\"matched\":1\n", ""},
      // A file of that name in the current folder is the file.
      {"cd '" + here + "' && \"$ORVANE\" search sounds Tag:Foley | grep -o '\"unmatched\":[^]]*]'", 0,
       "\"unmatched\":[\"" + here + "/Tag:Foley\"]\n", ""},
  });
  EXPECT_EQ(p.ratings(), (std::map<std::string, int>{{"door.wav", 0}, {"rain forest.wav", 0}, {"rain, \"heavy\".wav", 0},
                                                     {"rain_01.wav", 0}}));
}

// A program without a window has no selection: selection: is refused at once
// as unusable here, so a script that retries "not ready" does not wait forever.
TEST(ScriptDay, WithoutAWindowSelectionIsRefusedAtOnce) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string refused = "selection: cannot be used here (the app window is not available) (notReady)\n"
                              "hint: select the sounds with a search instead, or use checked:";
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds selection: --format ids", 5, "", refused},
      {"\"$ORVANE\" search sounds --similar-to selection: --format ids", 5, "", refused},
      {"\"$ORVANE\" search sounds --in library:Foley --not selection: --format ids", 5, "", refused},
      {"\"$ORVANE\" update sounds selection: --rating 3", 5, "~\"code\":\"notReady\"", refused},
  });
}

// Every verb that only the window can answer is refused at once by a program
// without one, saying so and naming another way, never "retry": a script that
// waits until Orvane is ready would wait for ever. Nothing is queued for a
// window that will never come; a file show sound or show similar could not
// hand on anyway keeps its own refusal.
TEST(ScriptDay, WithoutAWindowTheWindowsVerbsAreRefusedAtOnce) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string door = p.roots[testing::kFoley].string() + "/Doors/door.wav";
  const std::string window = "start Orvane with its window (on a display, without ORVANE_HEADLESS=1)";
  auto refused = [](const std::string& verb, const std::string& hint) {
    return verb + " cannot be used here (the app window is not available) (notReady)\nhint: " + hint;
  };
  std::vector<testing::ShellCase> cases;
  for (const auto& [line, verb, hint] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"get selection", "get selection", "select the sounds with a search instead, or use checked:"},
           {"get playing", "get playing", "the player is in the app window: " + window},
           {"play toggle", "play toggle", "the player is in the app window: " + window},
           {"play stop", "play stop", "the player is in the app window: " + window},
           {"show next", "show next", "the list is in the app window: " + window},
           {"show previous", "show previous", "the list is in the app window: " + window},
           {"show app", "show app", window},
           {"show sound " + door, "show sound", "to find it without the window: orvane search sounds <path>"},
           {"show sound " + door + " --no-focus", "show sound", "to find it without the window: orvane search sounds <path>"},
           {"show similar " + door, "show similar", "to search without the window: orvane search sounds --similar-to <path>"},
           // The old launch options run the same verbs.
           {"--show-in-library " + door, "show sound", "to find it without the window: orvane search sounds <path>"},
       })
    cases.push_back({"\"$ORVANE\" " + line, 5, "~\"code\":\"notReady\"", refused(verb, hint)});
  // An argument error is still the argument's, and a file's own refusal the file's.
  cases.push_back({"\"$ORVANE\" show sound relative.wav --range 3-1", 2, "~\"code\":\"badArgs\"", "the end of --range"});
  cases.push_back({"\"$ORVANE\" show sound " + (p.tmp / "elsewhere.wav").string(), 2, "~\"code\":\"notFound\"",
                   "the file does not exist on disk: " + (p.tmp / "elsewhere.wav").string()});
  testing::check_shell_lines(p, cases);
}

// A rating is one of its six choices as typed; a stored sample rate beyond
// 32 bits is no rate at all, never its low bits.
TEST(ScriptDay, RatingsAndRatesOutsideTheirRange) {
  testing::TwoLibraryProfile p;
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    dbt::lib_exec(db, testing::kFoley, "UPDATE lib.files SET sample_rate = 5000000000 WHERE id = 2");
  }
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string door = p.roots[testing::kFoley].string() + "/Doors/door.wav";
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" update sound " + door + " --rating 6", 2, "~\"code\":\"badArgs\"",
       "--rating expects one of 0 | 1 | 2 | 3 | 4 | 5, got: 6"},
      {"\"$ORVANE\" update sound " + door + " --rating +3", 2, "~\"code\":\"badArgs\"",
       "--rating expects one of 0 | 1 | 2 | 3 | 4 | 5, got: +3"},
      {"\"$ORVANE\" update sounds --in library:Foley --rating 03", 2, "~\"code\":\"badArgs\"",
       "--rating expects one of 0 | 1 | 2 | 3 | 4 | 5, got: 03"},
      {"\"$ORVANE\" get stats --in library:Foley | grep -o '\"sample_rate\":{[^}]*}'", 0,
       "\"sample_rate\":{\"48000\":2,\"unknown\":1}\n", ""},
  });
  EXPECT_EQ(p.ratings()["door.wav"], 0);
}

// A change whose answer cannot be written is not made: a script that runs it
// again on the failure would make it twice. A page of a search piped into a
// change is taken, and said to be one page.
TEST(ScriptDay, AChangeIsMadeOnlyWhenItCanBeAnswered) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string door_id = std::string(testing::kFoley) + ":2";
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" update sound " + door_id + " --rating 2 >&-", 5, "",
       "could not write the output: the output could not be opened\nhint: nothing was changed"},
      {"\"$ORVANE\" search sounds --q rain --format ndjson --limit 1 | \"$ORVANE\" update sounds - --rating 2 | "
       "grep -o '\"changed\":[0-9]*'",
       0, "\"changed\":1\n",
       "note: standard input held one page of its search (\"capped\":true): 1 of 3 taken; search sounds --all takes every match"},
  });
  auto ratings = p.ratings();
  EXPECT_EQ(ratings["door.wav"], 0) << "the change whose answer could not be written was not made";
  EXPECT_EQ(ratings["rain forest.wav"] + ratings["rain, \"heavy\".wav"] + ratings["rain_01.wav"], 2) << "one page of one";
  // Every match, piped whole, is taken without a note.
  auto all = p.shell("\"$ORVANE\" search sounds --q rain --format ndjson --all | \"$ORVANE\" update sounds - --rating 1");
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.err.find("note:"), std::string::npos) << all.err;
}

}  // namespace
}  // namespace orvane::cli
