// The real program restarted after one library's catalogue was damaged inside
// while it was stopped, its saved index left as it was: the start finds the
// damage, the listing and a search in the library say it is damaged, and the
// file is never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/zeroed_page.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

bool answers_searches(const testing::TwoLibraryProfile& p) {
  return platform::cli_pipe_answers(p.data) && p.orvane({"search", "sounds", "--limit", "1"}).code == 0;
}

TEST(DamagedCatalogueProgram, ACatalogueDamagedWhileStoppedIsFoundByTheNextStartOnEveryFaceAndNeverWritten) {
  testing::TwoLibraryProfile p;
  {
    orvane::testing::Program first(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return answers_searches(p); }));
    // The index is saved, so the next start loads it rather than building it.
    ASSERT_TRUE(orvane::testing::eventually([&] { return fs::exists(p.data / "index" / "libs" / testing::kAmbience); }));
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait().code, 0);
  }
  const fs::path meta = p.data / "db_v5" / "libs" / testing::kAmbience / "meta.db";
  orvane::testing::zero_root_page(meta, "files");
  const std::string before = orvane::testing::read_text(meta);

  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return answers_searches(p); }));

  Json ambience = nullptr, foley = nullptr;
  std::istringstream lines(p.orvane({"get", "libraries", "--format", "ndjson"}).out);
  for (std::string line; std::getline(lines, line);) {
    auto item = Json::parse(line, nullptr, false);
    if (!item.is_object()) continue;
    if (item.value("name", "") == "Ambience") ambience = item;
    if (item.value("name", "") == "Foley") foley = item;
  }
  ASSERT_TRUE(ambience.is_object()) << "a damaged library is still listed";
  const std::string reason = ambience.value("unavailable", "");
  EXPECT_EQ(reason.rfind("its catalogue is damaged: " + meta.string(), 0), 0u) << ambience.dump();
  EXPECT_EQ(ambience["files"], nullptr) << ambience.dump();
  ASSERT_TRUE(foley.is_object());
  EXPECT_FALSE(foley.contains("unavailable")) << foley.dump();
  EXPECT_EQ(foley["files"], 3) << foley.dump();

  auto found = p.orvane({"search", "sounds", "--in", "library:Ambience"});
  const Json reply = Json::parse(found.out, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << found.out << found.err;
  EXPECT_EQ(reply["total"], 0) << reply.dump();
  ASSERT_TRUE(reply.contains("warnings")) << reply.dump();
  const std::string warning = reply["warnings"][0];
  EXPECT_EQ(warning.rfind("library #2 cannot be searched, as its catalogue is damaged: ", 0), 0u) << warning;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
  EXPECT_EQ(orvane::testing::read_text(meta), before) << "a damaged catalogue is never written";
}

// Between two starts another program's database is put in a catalogue's place,
// or a kill leaves a catalogue's log whose first frame is then damaged: the
// next start names the file and what is wrong, lists the library unavailable,
// and leaves the files as they are (SQLite alone would take the one for the
// catalogue and write Orvane's tables into it, and drop the log's changes).
TEST(DamagedCatalogueProgram, AnotherProgramsFileOrADamagedLogBetweenTwoStartsIsNamedAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(testing::TwoLibraryProfile&, const fs::path& meta)> between;
    std::string file;  // the file named, after the data folder's catalogue
    std::string says;
  };
  const Case cases[] = {
      {"another program's database", [](testing::TwoLibraryProfile&, const fs::path& meta) {
         for (const char* end : {"", "-wal", "-shm"}) fs::remove(meta.string() + end);
         auto other = infra::database::Connection::open(meta, infra::database::OpenFlags::kCreate);
         ASSERT_TRUE(other);
         ASSERT_TRUE(other->execute_batch("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('shopping')"));
       },
       "", "It is not an Orvane database (it has no record of Orvane's versions, but other tables: notes)"},
      {"its log damaged at its first frame after a kill", [](testing::TwoLibraryProfile& p, const fs::path& meta) {
         {
           orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
           ASSERT_TRUE(orvane::testing::eventually([&] { return answers_searches(p); }));
           for (const char* rating : {"1", "2", "3"})
             ASSERT_EQ(p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", rating}).code, 0);
           app.signal(SIGKILL);
           app.wait();
         }
         const fs::path log = meta.string() + "-wal";
         ASSERT_GE(fs::file_size(log), 32u + 3 * (24 + 4096)) << "the changes are in the log";
         std::fstream f(log, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(32 + 24 + 200);
         f.write("damage", 6);
       },
       "-wal", "Its write-ahead log is damaged at frame 1, so the changes saved after it cannot be read (changes: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TwoLibraryProfile p;
    const fs::path meta = p.data / "db_v5" / "libs" / testing::kFoley / "meta.db";
    c.between(p, meta);
    const std::string file_before = orvane::testing::read_text(meta);
    const std::string log_before = orvane::testing::read_text(meta.string() + "-wal");
    {
      orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
      ASSERT_TRUE(orvane::testing::eventually([&] { return answers_searches(p); }));
      Json foley = nullptr;
      std::istringstream lines(p.orvane({"get", "libraries", "--format", "ndjson"}).out);
      for (std::string line; std::getline(lines, line);)
        if (auto item = Json::parse(line, nullptr, false); item.is_object() && item.value("name", "") == "Foley") foley = item;
      ASSERT_TRUE(foley.is_object());
      EXPECT_EQ(foley.value("unavailable", "").rfind("its catalogue is damaged: " + meta.string() + c.file + ": " + c.says, 0), 0u)
          << foley.dump();
      app.signal(SIGTERM);
      EXPECT_EQ(app.wait().code, 0);
    }
    EXPECT_TRUE(orvane::testing::read_text(meta) == file_before) << "the catalogue was written";
    EXPECT_TRUE(orvane::testing::read_text(meta.string() + "-wal") == log_before) << "its log was written";
  }
}

}  // namespace
}  // namespace orvane::cli
