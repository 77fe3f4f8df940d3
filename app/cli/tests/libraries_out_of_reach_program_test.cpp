// The real program with one library it cannot reach, damaged (its catalogue
// zeroed in part while the program was stopped, its saved index still
// holding its sounds) or held by another program: every read and change that
// names no library, that library, or a smart collection of it, answers by one
// rule. A read leaves a damaged library's sounds out and says so (a held one
// it reads as ever); a change that cannot reach the library exits 5, naming
// it in failed_libraries as a failed write names it, and changes the rest.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "database/connection.h"
#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/zeroed_page.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Another program's write transaction on a catalogue, for as long as it lives.
struct CatalogueWriterElsewhere {
  explicit CatalogueWriterElsewhere(const fs::path& meta) {
    auto opened = infra::database::Connection::open(meta, infra::database::OpenFlags::kNoCreate);
    EXPECT_TRUE(opened);
    if (!opened) return;
    conn = std::move(*opened);
    EXPECT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
  }
  ~CatalogueWriterElsewhere() {
    if (conn.is_open() && !conn.is_autocommit()) (void)conn.execute_batch("ROLLBACK");
  }
  infra::database::Connection conn;
};

// The names a listing printed, and its warnings.
struct Listed {
  std::set<std::string> names;
  std::string warnings;
};
Listed listed_names(const orvane::testing::Finished& run) {
  Listed out;
  const Json reply = Json::parse(run.out, nullptr, false);
  if (!reply.is_object()) return out;
  for (const auto& item : reply.value("items", Json::array())) out.names.insert(item.value("name", ""));
  out.warnings = reply.value("warnings", Json::array()).dump();
  return out;
}

// The member of a reply at `path` (a JSON pointer), null where it has none.
Json at(const Json& reply, const std::string& path) {
  const Json::json_pointer member(path);
  return reply.contains(member) ? reply[member] : Json();
}

// A change's failed_libraries: in its result, or in its error's details where
// nothing was changed.
Json failed_libraries(const Json& reply) {
  return reply.contains("result") ? at(reply, "/result/failed_libraries") : at(reply, "/error/details/failed_libraries");
}

// The first failed_libraries anywhere in a reply (a plan's says it in its op).
Json failed_libraries_anywhere(const Json& value) {
  if (value.is_object() && value.contains("failed_libraries")) return value["failed_libraries"];
  if (value.is_object() || value.is_array())
    for (const auto& member : value)
      if (Json found = failed_libraries_anywhere(member); !found.is_null()) return found;
  return Json();
}

// Each sound's rating by name, read from the libraries' catalogue files
// (a damaged one's cannot be, and gives none).
std::map<std::string, int> stored_ratings(const testing::TwoLibraryProfile& p) {
  std::map<std::string, int> out;
  for (const char* uuid : {testing::kFoley, testing::kAmbience}) {
    const fs::path file = p.data / "db_v5" / "libs" / uuid / "meta.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT file_name, rating FROM files", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
          out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_int(st, 1);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
  }
  return out;
}

const std::set<std::string> kFoleyRain{"rain_01.wav", "rain, \"heavy\".wav"};

TEST(LibrariesOutOfReachProgram, EveryReadAndChangeOfADamagedOrHeldLibraryAnswersByOneRule) {
  testing::TwoLibraryProfile p;
  const fs::path meta = p.data / "db_v5" / "libs" / testing::kAmbience / "meta.db";
  {
    orvane::testing::Program first(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] {
      return platform::cli_pipe_answers(p.data) && p.orvane({"search", "sounds", "--limit", "1"}).code == 0;
    }));
    ASSERT_EQ(p.orvane({"create", "collection", "--name", "ByAmbience", "--smart", R"({"in":"library:Ambience"})"}).code, 0);
    // A collection holding a sound of each library, and an empty one.
    ASSERT_EQ(p.orvane({"create", "collection", "--name", "Mixed", std::string(testing::kFoley) + ":1",
                        std::string(testing::kAmbience) + ":7"})
                  .code,
              0);
    ASSERT_EQ(p.orvane({"create", "collection", "--name", "Spare"}).code, 0);
    // Saved, so the next start loads an index that still holds Ambience's sound.
    ASSERT_TRUE(orvane::testing::eventually([&] { return fs::exists(p.data / "index" / "libs" / testing::kAmbience); }));
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait().code, 0);
  }

  // A selection that names no library, the library itself, and a smart collection of it.
  struct Scope {
    const char* name;
    std::vector<std::string> args;
    std::string select;             // the same as a plan's "select"
    std::set<std::string> healthy;  // what it lists when every library can be read
  };
  const std::vector<Scope> scopes{
      {"no library", {"--q", "rain"}, R"({"q":"rain"})", {"rain_01.wav", "rain, \"heavy\".wav", "rain forest.wav"}},
      {"the library", {"--in", "library:Ambience"}, R"({"in":"library:Ambience"})", {"rain forest.wav"}},
      {"its smart collection", {"--in", "collection:ByAmbience"}, R"({"in":"collection:ByAmbience"})", {"rain forest.wav"}},
  };
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::string damaged_said = "library #2 cannot be searched, as its catalogue is damaged: " + meta.string();

  // Held: every read answers as ever; a change waits, then leaves the library as it is.
  {
    testing::RunningProgram app(p);
    ASSERT_TRUE(app.ready());
    CatalogueWriterElsewhere other(meta);
    int rating = 1;
    for (const Scope& s : scopes) {
      SCOPED_TRACE(std::string("held, ") + s.name);
      auto read = p.orvane(with({"search", "sounds", "--fields", "name"}, s.args));
      EXPECT_EQ(read.code, 0) << read.err;
      EXPECT_EQ(listed_names(read).names, s.healthy);
      EXPECT_EQ(listed_names(read).warnings.find("cannot be searched"), std::string::npos) << read.out;
      auto change = p.orvane(with({"update", "sounds", "--rating", std::to_string(++rating)}, s.args));
      EXPECT_EQ(change.code, 5) << change.out;
      const Json reply = Json::parse(change.out, nullptr, false);
      ASSERT_TRUE(reply.is_object()) << change.out;
      // The rest is changed and the reply is partial; with nothing else, busy.
      EXPECT_EQ(at(reply, "/error/code"), s.healthy.size() > 1 ? "partial" : "busy") << change.out;
      const Json failed = failed_libraries(reply);
      ASSERT_TRUE(failed.is_array() && failed.size() == 1) << change.out;
      EXPECT_EQ(failed[0].value("library", ""), "Ambience");
      EXPECT_EQ(failed[0].value("code", ""), "busy");
    }
  }
  auto ratings = stored_ratings(p);
  EXPECT_EQ(ratings["rain_01.wav"], 2) << "the other library's sounds were changed";
  EXPECT_EQ(ratings["rain forest.wav"], 0) << "the held library was written";

  // Damaged: zeroed while the program is stopped, found by the next start.
  orvane::testing::zero_root_page(meta, "files");
  const std::string before = orvane::testing::read_text(meta);
  {
    testing::RunningProgram app(p);
    ASSERT_TRUE(app.ready());
    int rating = 2;
    for (const Scope& s : scopes) {
      SCOPED_TRACE(std::string("damaged, ") + s.name);
      std::set<std::string> readable;
      for (const auto& name : s.healthy)
        if (kFoleyRain.count(name)) readable.insert(name);
      // Reads: the library's sounds left out, and said, by search and stats alike.
      auto read = p.orvane(with({"search", "sounds", "--fields", "name"}, s.args));
      EXPECT_EQ(read.code, 0) << read.err;
      EXPECT_EQ(listed_names(read).names, readable);
      EXPECT_NE(listed_names(read).warnings.find(damaged_said), std::string::npos) << read.out;
      auto stats = p.orvane(with({"get", "stats"}, s.args));
      const Json counted = Json::parse(stats.out, nullptr, false);
      ASSERT_TRUE(counted.is_object()) << stats.out << stats.err;
      EXPECT_EQ(at(counted, "/result/files"), readable.size()) << stats.out;
      EXPECT_NE(at(counted, "/result/warnings").dump().find(damaged_said), std::string::npos) << stats.out;
      // Changes: exit 5, the library named as damaged, the rest changed.
      auto change = p.orvane(with({"update", "sounds", "--rating", std::to_string(++rating)}, s.args));
      EXPECT_EQ(change.code, 5) << change.out;
      const Json reply = Json::parse(change.out, nullptr, false);
      ASSERT_TRUE(reply.is_object()) << change.out;
      EXPECT_EQ(at(reply, "/error/code"), readable.empty() ? "damaged" : "partial") << change.out;
      const Json failed = failed_libraries(reply);
      ASSERT_TRUE(failed.is_array() && failed.size() == 1) << change.out;
      EXPECT_EQ(failed[0].value("library", ""), "Ambience");
      EXPECT_EQ(failed[0].value("code", ""), "damaged");
      // A collection made of the selection: made of what could be read,
      // partial; of nothing that could be read, not made.
      const std::string made_name = std::string("Of ") + s.name;
      auto made = p.orvane(with({"create", "collection", "--name", made_name}, s.args));
      EXPECT_EQ(made.code, 5) << made.out;
      const Json created = Json::parse(made.out, nullptr, false);
      ASSERT_TRUE(created.is_object()) << made.out;
      EXPECT_EQ(at(created, "/error/code"), readable.empty() ? "damaged" : "partial") << made.out;
      EXPECT_EQ(at(created, "/result/items"), readable.empty() ? Json() : Json(readable.size())) << made.out;
      EXPECT_EQ(at(Json{{"failed", failed_libraries(created)}}, "/failed/0/code"), "damaged") << made.out;
      auto listing = p.orvane({"get", "collections", "--format", "paths"});
      EXPECT_EQ(listing.out.find(made_name) != std::string::npos, !readable.empty()) << listing.out;
      // Every plan op and member change answers alike; a removal fails the
      // library where the collection holds its sounds, which stay.
      auto plan = [](const std::string& op) { return R"({"ops":[)" + op + "]}"; };
      const std::vector<std::vector<std::string>> changes{
          {"update", "sounds", "--plan", plan(R"({"op":"rating_set","rating":4,"select":)" + s.select + "}"), "--dry-run"},
          {"update", "sounds", "--plan",
           plan(R"({"op":"collection_add_items","target":"collection:Spare","select":)" + s.select + "}"), "--dry-run"},
          {"update", "sounds", "--plan",
           plan(R"({"op":"collection_remove_items","target":"collection:Mixed","select":)" + s.select + "}"), "--dry-run"},
          {"update", "collections", "--plan",
           plan(R"({"op":"add_matching","target":"collection:Spare","select":)" + s.select + "}"), "--dry-run"},
          {"update", "collections", "--plan",
           plan(R"({"op":"remove_matching","target":"collection:Mixed","select":)" + s.select + "}"), "--dry-run"},
          {"update", "collections", "--plan",
           plan(R"({"op":"transfer","source":"collection:Mixed","target":"collection:Spare","select":)" + s.select + "}"),
           "--dry-run"},
          {"update", "collection", "collection:Mixed", "--remove", s.select, "--dry-run"},
      };
      for (const auto& args : changes) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto run = p.orvane(args);
        EXPECT_EQ(run.code, 5) << run.out << run.err;
        const Json answer = Json::parse(run.out, nullptr, false);
        const Json failed = failed_libraries_anywhere(answer);
        ASSERT_TRUE(failed.is_array() && !failed.empty()) << run.out;
        EXPECT_EQ(failed[0].value("library", ""), "Ambience");
        EXPECT_EQ(failed[0].value("code", ""), "damaged");
      }
    }
  }
  EXPECT_EQ(stored_ratings(p)["rain_01.wav"], 3) << "the other library's sounds were changed";
  EXPECT_EQ(orvane::testing::read_text(meta), before) << "the damaged catalogue was written";
}

}  // namespace
}  // namespace orvane::cli
