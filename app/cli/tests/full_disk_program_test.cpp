// The real program started while one library's catalogue sits on a full
// disk: the library is listed as unavailable with its reason, and once space
// is freed it is opened and searched without a restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "domain_mutation/journal_store.h"
#include "platform/local_socket.h"
#include "test_support/child_process.h"
#include "test_support/capability.h"
#include "test_support/program.h"
#include "test_support/small_tmpfs.h"
#include "test_support/wav_bytes.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
using Json = nlohmann::json;

std::vector<Json> ndjson(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(Json::parse(line, nullptr, false));
  return lines;
}

// The Ambience entry of `get libraries`; null when it is not listed.
Json ambience(const testing::TwoLibraryProfile& p) {
  for (const auto& item : ndjson(p.orvane({"get", "libraries", "--format", "ndjson"}).out))
    if (item.is_object() && item.value("name", "") == "Ambience") return item;
  return nullptr;
}

bool finds_the_forest(const testing::TwoLibraryProfile& p) {
  auto found = p.orvane({"search", "sounds", "--q", "forest", "--fields", "name", "--format", "ndjson"});
  for (const auto& row : ndjson(found.out))
    if (row.is_object() && row.value("name", "") == "rain forest.wav") return true;
  return false;
}

TEST(FullDiskProgram, ALibraryThatCannotBeOpenedAtStartIsListedUnavailableAndSearchedOnceItOpens) {
  testing::TwoLibraryProfile p;
  // Ambience's catalogue moves onto a small disk of its own, mounted over its
  // folder, which is then filled: it cannot be opened (SQLite cannot make
  // its shared-memory file), while the rest of the data folder can.
  const fs::path folder = p.data / "db_v5" / "libs" / testing::kAmbience;
  const fs::path saved = p.tmp / "ambience-catalogue";
  fs::copy(folder, saved, fs::copy_options::recursive);
  orvane::testing::SmallTmpfs disk(1 << 20, folder);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  fs::copy(saved, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  disk.fill();

  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  const Json held = ambience(p);
  ASSERT_TRUE(held.is_object()) << "a library that cannot be opened is still listed";
  EXPECT_TRUE(held.contains("unavailable")) << held.dump();
  EXPECT_EQ(held["files"], nullptr) << held.dump();
  EXPECT_FALSE(finds_the_forest(p));

  disk.release();
  EXPECT_TRUE(orvane::testing::eventually([&] { return finds_the_forest(p); }, std::chrono::seconds(90)))
      << "the index takes the library in once it opens";
  const Json back = ambience(p);
  EXPECT_FALSE(back.contains("unavailable")) << back.dump();
  EXPECT_EQ(back["files"], 1) << back.dump();
  // A passing failure changes no stored setting.
  EXPECT_EQ(back["realtime_updates"], held["realtime_updates"]) << back.dump();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// The disk of one library's catalogue fills up while the program runs: a
// change of its sounds, alone or in a plan, says the disk is full (as it does
// when the journal cannot be written) instead of an internal error, and is
// made once there is room again.
TEST(FullDiskProgram, AChangeOfSoundsWhoseCatalogueDiskIsFullSaysSo) {
  testing::TwoLibraryProfile p;
  {
    // Enough sounds that their change needs room the disk no longer has.
    auto db = dbt::open_test_db(p.data / "db_v5");
    dbt::lib_exec(db, testing::kAmbience,
                  "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 3099) "
                  "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                  "format_type, sample_rate, bit_depth, channels, duration_ms) SELECT i, 'bulk/b' || i || '.wav', "
                  "'b' || i || '.wav', 'wav', 100, 1769817600, 1769817600, 'WAV', 48000, 16, 1, 1000 FROM n");
  }
  const fs::path folder = p.data / "db_v5" / "libs" / testing::kAmbience;
  const fs::path saved = p.tmp / "ambience-catalogue";
  fs::copy(folder, saved, fs::copy_options::recursive);
  orvane::testing::SmallTmpfs disk(8 << 20, folder);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  fs::copy(saved, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return finds_the_forest(p); })) << "Ambience is searched";
  disk.fill();

  struct Case {
    const char* name;
    std::vector<std::string> change;
    const char* message;
  };
  const Case cases[] = {
      {"update sounds", {"update", "sounds", "--in", "library:Ambience", "--rating", "4"}, "the disk of the data folder is full"},
      {"a plan",
       {"update", "sounds", "--plan", R"({"ops":[{"op":"rating_set","select":{"in":"library:Ambience"},"rating":3}]})"},
       "op 1 (rating_set): the disk of the data folder is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = p.orvane(c.change);
    EXPECT_NE(refused.code, 0);
    const Json reply = Json::parse(refused.out, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << refused.out << refused.err;
    EXPECT_EQ(reply["error"]["code"], "writeFailed") << reply.dump();
    EXPECT_EQ(reply["error"]["message"], c.message) << reply.dump();
    EXPECT_EQ(reply["error"]["hint"], "free some space on the drive of the data folder, then retry") << reply.dump();
    EXPECT_EQ(reply["error"]["details"]["failed_libraries"],
              Json::parse(R"([{"code":"writeFailed","library":"Ambience","message":"the disk of the data folder is full"}])"))
        << reply.dump();
  }

  // Beside a library that can be written: made there, the full one named.
  auto partial = p.orvane({"update", "sounds", "--in", "library:Foley", "--in", "library:Ambience", "--rating", "2"});
  EXPECT_EQ(partial.code, 5) << partial.out << partial.err;
  const Json reply = Json::parse(partial.out, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << partial.out << partial.err;
  EXPECT_EQ(reply["error"]["code"], "partial") << reply.dump();
  EXPECT_EQ(reply["result"]["changed"], 3) << reply.dump();
  EXPECT_EQ(reply["result"]["failed_libraries"],
            Json::parse(R"([{"code":"writeFailed","library":"Ambience","message":"the disk of the data folder is full"}])"))
      << reply.dump();
  EXPECT_EQ(reply["result"]["failed"],
            Json::parse(R"([{"code":"writeFailed","message":"the disk of the data folder is full","ref":"library:#2"}])"))
      << reply.dump();

  disk.release();
  auto made = p.orvane({"update", "sounds", "--in", "library:Ambience", "--rating", "4"});
  EXPECT_EQ(made.code, 0) << made.out << made.err;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// The scratch folder's disk is made read-only under the running program: a
// similar search from a file outside the libraries, which the window would
// copy into the scratch first, is refused at once with the system's reason.
TEST(FullDiskProgram, AScratchFolderMadeReadOnlyRefusesASimilarSearchFromANewFileWithTheReason) {
  testing::TwoLibraryProfile p;
  // The folder the copies go to (the scratch's records beside it stay open).
  const fs::path scratch = p.data / "scratch" / "files";
  fs::create_directories(scratch);
  orvane::testing::SmallTmpfs disk(8 << 20, scratch);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  const fs::path take = p.tmp / "outside.wav";
  orvane::testing::write_text(take, orvane::testing::wav_bytes(4800));
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  ASSERT_TRUE(disk.make_read_only());
  auto refused = p.orvane({"show", "similar", take.string()});
  EXPECT_EQ(refused.code, 5) << refused.out << refused.err;
  const Json reply = Json::parse(refused.out, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << refused.out << refused.err;
  EXPECT_EQ(reply["error"]["code"], "writeFailed") << reply.dump();
  const std::string message = reply["error"].value("message", "");
  EXPECT_EQ(message.rfind("cannot copy the file into the scratch: " + scratch.string(), 0), 0u) << message;
  EXPECT_NE(message.find("Read-only file system"), std::string::npos) << message;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// Each sound's name, rating and tags, as `search sounds` lists them.
std::string ratings_and_tags(const testing::TwoLibraryProfile& p) {
  return p.orvane({"search", "sounds", "--fields", "name,rating,tags", "--sort", "name", "--format", "tsv"}).out;
}

// Starts the program on the profile and waits until it answers searches.
struct Started {
  explicit Started(const testing::TwoLibraryProfile& p) : app(ORVANE_PROGRAM, {}, p.env) {
    ready = orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }) &&
            orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; });
  }
  orvane::testing::Program app;
  bool ready = false;
};

// The data folder's own disk fills up under the running program, which is
// then killed: the restart on the full disk (its databases' files all there)
// keeps every record. A start whose databases cannot even be opened for
// want of room says the disk is full and names the folder (never that a
// database is damaged, which a user might delete). Once there is room again
// every rating and tag is as it was.
TEST(FullDiskProgram, AKillAndARestartOnAFullDataDiskKeepEveryRecordAndSaySo) {
  testing::TwoLibraryProfile p;
  orvane::testing::write_text(p.data / "splash-locale", "en");  // the window's language
  const fs::path saved = p.tmp / "data-copy";
  fs::copy(p.data, saved, fs::copy_options::recursive);
  orvane::testing::SmallTmpfs disk(64 << 20, p.data);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  fs::copy(saved, p.data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string before;
  {
    Started run(p);
    ASSERT_TRUE(run.ready);
    ASSERT_EQ(p.orvane({"create", "tag", "--name", "Dry"}).code, 0);
    auto rated = p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", "4", "--add-tag", "Dry"});
    ASSERT_EQ(rated.code, 0) << rated.out << rated.err;
    before = ratings_and_tags(p);
    disk.fill();
    run.app.signal(SIGKILL);
    run.app.wait();
  }
  ASSERT_NE(before.find("Dry"), std::string::npos) << before;
  auto starts_with_every_record = [&] {
    Started run(p);
    ASSERT_TRUE(run.ready);
    EXPECT_EQ(ratings_and_tags(p), before);
    run.app.signal(SIGTERM);
    EXPECT_EQ(run.app.wait().code, 0);
  };
  starts_with_every_record();  // still full
  disk.release();
  starts_with_every_record();

  disk.fill();
  {
    orvane::testing::Program full(ORVANE_PROGRAM, {}, p.env);
    const auto ended = full.wait(std::chrono::seconds(60));
    EXPECT_EQ(ended.code, 1) << ended.err;
    EXPECT_NE(ended.err.find("[startup] the data folder's disk is full: " + p.data.string()), std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("Orvane cannot start: The databases cannot be opened because the data folder's disk is full.\n\n" +
                             p.data.string()),
              std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("Free some space on the disk, then start again"), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find("整合性"), std::string::npos) << ended.err;
  }
  disk.release();
  starts_with_every_record();
}

// The program is killed in the middle of a change (a rating written, its
// journal not yet settled) and restarted on a full data disk: the start
// cannot finish the change for want of room, and says so in the full disk's
// box instead of only logging it. Once there is room the next start finishes it.
TEST(FullDiskProgram, AStartOnAFullDiskThatCannotFinishTheChangeCutOffAtTheLastExitSaysSo) {
  testing::TwoLibraryProfile p;
  orvane::testing::write_text(p.data / "splash-locale", "en");  // the window's language
  const fs::path saved = p.tmp / "data-copy";
  fs::copy(p.data, saved, fs::copy_options::recursive);
  orvane::testing::SmallTmpfs disk(64 << 20, p.data);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  fs::copy(saved, p.data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string unrated;
  {
    Started run(p);
    ASSERT_TRUE(run.ready);
    unrated = ratings_and_tags(p);
    run.app.signal(SIGTERM);
    ASSERT_EQ(run.app.wait().code, 0);
  }
  ASSERT_NE(unrated.find("rain_01.wav\t0\t"), std::string::npos) << unrated;
  // A rating of rain_01.wav under way: written, its journal left applying,
  // and the process killed with its catalogue open (as a crash leaves it).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto db = dbt::open_test_db(p.data / "db_v5");
    auto session = domain::mutation::begin_journal(db);
    if (!session) _exit(2);
    const domain::mutation::OpRecord rating = domain::mutation::Ratings{{{1, 1, 0, 4}}};
    if (!domain::mutation::journal_put_op(db, *session, 1, rating)) _exit(3);
    dbt::lib_exec(db, testing::kFoley, "UPDATE lib.files SET rating = 4 WHERE id = 1");
    std::raise(SIGKILL);
  }
  ASSERT_EQ(orvane::testing::wait_for_child(child), -1) << "killed in the middle of its change";
  disk.fill();
  {
    orvane::testing::Program full(ORVANE_PROGRAM, {}, p.env);
    const auto ended = full.wait(std::chrono::seconds(60));
    EXPECT_EQ(ended.code, 1) << ended.err;
    EXPECT_NE(ended.err.find("[startup] the change cut off at the last exit could not be finished (undo.db's crash "
                             "recovery), as the data folder's disk is full: " + p.data.string()),
              std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("Orvane cannot start: The change cut off at the last exit cannot be finished (undo.db's "
                             "crash recovery), because the data folder's disk is full.\n\n" + p.data.string()),
              std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("Free some space on the disk, then start again: the next start finishes it"),
              std::string::npos)
        << ended.err;
  }
  disk.release();
  Started run(p);
  ASSERT_TRUE(run.ready);
  EXPECT_EQ(ratings_and_tags(p), unrated) << "the change cut off is taken back, as every crash's is";
  run.app.signal(SIGTERM);
  EXPECT_EQ(run.app.wait().code, 0);
}

// The data folder's disk fills up under the running program: a file brought
// into the Scratch tab (or searched from, which brings it in) is refused as
// the full disk it is, with the code and hint of a change of sounds, and comes
// in once there is room again.
TEST(FullDiskProgram, AScratchAddOnAFullDataDiskSaysSo) {
  testing::TwoLibraryProfile p;
  const fs::path saved = p.tmp / "data-copy";
  fs::copy(p.data, saved, fs::copy_options::recursive);
  orvane::testing::SmallTmpfs disk(64 << 20, p.data);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  fs::copy(saved, p.data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path take = p.tmp / "take.wav";  // outside every library and the data folder
  std::ofstream(take, std::ios::binary) << orvane::testing::wav_bytes(48000);
  Started run(p);
  ASSERT_TRUE(run.ready);
  disk.fill();

  const std::vector<std::string> add = {"update", "collection", "scratch:", "--add", take.string()};
  // The add itself, and a similar search from the file, whose copy the window
  // would make after the reply.
  for (const auto& asked : {add, std::vector<std::string>{"show", "similar", take.string()}}) {
    SCOPED_TRACE(asked[0] + " " + asked[1]);
    auto refused = p.orvane(asked);
    EXPECT_EQ(refused.code, 5) << refused.out << refused.err;
    const Json reply = Json::parse(refused.out, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << refused.out << refused.err;
    EXPECT_EQ(reply["error"]["code"], "writeFailed") << reply.dump();
    EXPECT_EQ(reply["error"]["message"], "the disk of the data folder is full") << reply.dump();
    EXPECT_EQ(reply["error"]["hint"], "free some space on the drive of the data folder, then retry") << reply.dump();
  }

  disk.release();
  auto added = p.orvane(add);
  ASSERT_EQ(added.code, 0) << added.out << added.err;
  EXPECT_EQ(Json::parse(added.out, nullptr, false)["result"]["outcome"], "added") << added.out;
  run.app.signal(SIGTERM);
  EXPECT_EQ(run.app.wait().code, 0);
}

// The data folder's disk fills up before the analysis stores the embeddings of
// new sounds: a similar search from one of them says that the results could
// not be stored, with the database's words, that the analysis tries again by
// itself, and to free space; never to wait. Once there is room the analysis
// stores them by itself and the search runs.
TEST(FullDiskProgram, ASimilarSearchFromASeedWhoseAnalysisCouldNotStoreItsResultsSaysTheDiskIsFull) {
  testing::TwoLibraryProfile p;
  // New takes catalogued as they are on disk, so their results are kept.
  constexpr std::int64_t kModified = 1769817600;
  std::vector<fs::path> takes;
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    for (int i = 0; i < 6; ++i) {
      const std::string name = "take" + std::to_string(i) + ".wav";
      const fs::path take = p.roots[testing::kFoley] / "Takes" / name;
      fs::create_directories(take.parent_path());
      std::ofstream(take, std::ios::binary) << orvane::testing::wav_bytes(48000 + 4800 * i);
      fs::last_write_time(take, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kModified}}));
      dbt::lib_exec(db, testing::kFoley,
                    "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                    "format_type, sample_rate, bit_depth, channels, duration_ms) VALUES (" + std::to_string(20 + i) +
                        ", 'Takes/" + name + "', '" + name + "', 'wav', " + std::to_string(fs::file_size(take)) + ", " +
                        std::to_string(kModified) + ", 1769817600, 'WAV', 48000, 16, 1, 1000)");
      takes.push_back(take);
    }
  }
  // The audio model waits on the data disk under another name: put in place
  // once the disk is full, it sets off the analysis of the embeddings.
  const fs::path staged = p.data / "models" / "staged";
  fs::create_directories(staged);
  const std::string made = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " + staged.string();
  ASSERT_EQ(std::system(made.c_str()), 0) << made;
  const fs::path saved = p.tmp / "data-copy";
  fs::copy(p.data, saved, fs::copy_options::recursive);
  orvane::testing::SmallTmpfs disk(64 << 20, p.data);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  fs::copy(saved, p.data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  Started run(p);
  ASSERT_TRUE(run.ready);
  disk.fill();
  fs::rename(staged, p.data / "models" / "clap");

  const std::string seed = takes.front().string();
  // Each search logs a line into the program's error output, which is read
  // only at its end: a poll at a walking pace never fills the pipe.
  const auto paced = [](bool done) {
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return done;
  };
  const std::string unstored = "the --similar-to sounds have not been analyzed: the analysis could not store its results (";
  orvane::testing::Finished searched;
  ASSERT_TRUE(orvane::testing::eventually(
      [&] {
        searched = p.orvane({"search", "sounds", "--similar-to", seed});
        return paced(searched.err.find(unstored) != std::string::npos);
      },
      orvane::testing::patient(std::chrono::seconds(20))))
      << searched.out << searched.err;
  EXPECT_EQ(searched.code, 5);
  const Json reply = Json::parse(searched.out, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << searched.out;
  EXPECT_EQ(reply["error"]["code"], "writeFailed") << reply.dump();
  const std::string message = reply["error"].value("message", "");
  EXPECT_EQ(message, unstored + "sqlite error: database or disk is full); it tries again by itself once there is space");
  EXPECT_EQ(reply["error"]["hint"],
            "free some space on the drive of the data folder, then retry once the analysis has stored its results (see "
            "the app's status)")
      << reply.dump();
  EXPECT_EQ(searched.err.find("analysis finishes"), std::string::npos) << "never told to wait: " << searched.err;

  // The one sound of a show, which the window would search from.
  auto shown = p.orvane({"show", "similar", seed});
  EXPECT_EQ(shown.code, 5) << shown.out << shown.err;
  EXPECT_NE(shown.err.find("this sound has not been analyzed: the analysis could not store its results ("),
            std::string::npos)
      << shown.err;

  disk.release();
  EXPECT_TRUE(orvane::testing::eventually(
      [&] {
        searched = p.orvane({"search", "sounds", "--similar-to", seed, "--format", "paths"});
        return paced(searched.code == 0);
      },
      orvane::testing::patient(std::chrono::seconds(30))))
      << "the analysis stores the results by itself once there is room: " << searched.out << searched.err;
  run.app.signal(SIGTERM);
  EXPECT_EQ(run.app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
