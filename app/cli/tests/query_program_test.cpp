// The query verbs end to end: the real `orvane` against a running headless
// program whose catalogue holds two libraries, read back with jq and csv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
using Json = nlohmann::json;

using QueryProfile = testing::TwoLibraryProfile;
using testing::kAmbience;
using testing::kFoley;

// jq reads the client's JSON output here; it is a test dependency, so its
// absence fails the test rather than skipping what it checks.
bool jq_installed() { return std::system("command -v jq >/dev/null 2>&1") == 0; }

TEST(QueryProgram, SearchSoundsAnswersInEveryFormat) {
  ASSERT_TRUE(jq_installed()) << "jq is missing (scripts/install-deps installs it)";
  QueryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));

  // One library, a word, ndjson read with jq (the last line is the end record).
  auto names = p.shell("\"$ORVANE\" search sounds --in library:Foley --q rain --format ndjson | jq -r 'select(.end != true) | .name' | sort");
  EXPECT_EQ(names.code, 0) << names.err;
  EXPECT_EQ(names.out, "rain, \"heavy\".wav\nrain_01.wav\n") << names.err;

  auto json = p.orvane({"search", "sounds", "--q", "rain", "--where", "length>5", "--fields", "id,name,length_s,library"});
  ASSERT_EQ(json.code, 0) << json.err;
  auto reply = Json::parse(json.out, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << json.out;
  const auto& items = reply["items"];
  ASSERT_EQ(items.size(), 2u) << json.out;
  EXPECT_EQ(items[0]["library"], "Ambience");  // by name: "rain forest.wav" before "rain_01.wav"
  EXPECT_EQ(items[1], (Json{{"id", std::string(kFoley) + ":1"}, {"length_s", 12.0}, {"library", "Foley"}, {"name", "rain_01.wav"}}));
  EXPECT_EQ(reply["count"], 2);

  // csv read back by Python's csv module: the quoted name survives whole.
  auto csv = p.shell(
      "\"$ORVANE\" search sounds --in library:Foley --where 'name~heavy' --fields name,length_s --format csv --encoding utf8 | "
      "python3 -c 'import csv,sys; rows=list(csv.reader(sys.stdin)); print(rows[0]); print(rows[1])'");
  EXPECT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out, "['name', 'length_s']\n['rain, \"heavy\".wav', '3.0']\n") << csv.err;

  auto tsv = p.orvane({"search", "sounds", "--in", "library:Ambience", "--fields", "name,library", "--format", "tsv", "--encoding", "utf8"});
  EXPECT_EQ(tsv.code, 0) << tsv.err;
  EXPECT_EQ(tsv.out, "name\tlibrary\nrain forest.wav\tAmbience\n");

  // Paging: a page of one, then the cursor, then --all.
  auto first = Json::parse(p.orvane({"search", "sounds", "--in", "library:Foley", "--limit", "2"}).out, nullptr, false);
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["total"], 3);
  EXPECT_EQ(first["capped"], true);
  ASSERT_TRUE(first["next_cursor"].is_string());
  auto second = Json::parse(p.orvane({"search", "sounds", "--cursor", first["next_cursor"].get<std::string>()}).out, nullptr, false);
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["items"].size(), 1u);
  EXPECT_EQ(second["next_cursor"], nullptr);
  EXPECT_EQ(second["vanished"], 0);
  auto all = p.shell("\"$ORVANE\" search sounds --in result:" + first["token"].get<std::string>() +
                     " --all --format paths | wc -l");
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out, "3\n");

  auto stats = Json::parse(p.orvane({"get", "stats", "--in", "library:Foley", "--group-by", "library"}).out, nullptr, false);
  ASSERT_TRUE(stats.is_object());
  EXPECT_EQ(stats["result"]["files"], 3) << stats.dump();
  EXPECT_EQ(stats["result"]["groups"][0]["name"], "Foley") << stats.dump();

  // export metadata writes a new csv file, read back with Python's csv.
  fs::create_directories(p.tmp / "handoff");
  auto exported = Json::parse(p.orvane({"export", "metadata", "--in", "library:Foley", "--dest", (p.tmp / "handoff").string(),
                                        "--fields", "name,length_s", "--encoding", "utf8"}).out,
                              nullptr, false);
  ASSERT_TRUE(exported.is_object());
  EXPECT_EQ(exported["result"]["count"], 3) << exported.dump();
  const std::string file = exported["result"].value("path", "");
  auto rows = p.shell("python3 -c 'import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=\"\"))); print(len(rows), rows[0])' '" +
                      file + "'");
  EXPECT_EQ(rows.out, "4 ['name', 'length_s']\n") << rows.err;

  // The errors a user meets most.
  auto unknown = p.orvane({"search", "sounds", "--in", "library:Nowhere"});
  EXPECT_NE(unknown.code, 0);
  EXPECT_NE(unknown.err.find("no library named Nowhere"), std::string::npos) << unknown.err << unknown.out;
  auto bad_date = p.orvane({"search", "sounds", "--where", "modified_at=2026-13-01"});
  EXPECT_EQ(bad_date.code, 2) << bad_date.err;
  EXPECT_NE(bad_date.err.find("not a valid value: 2026-13-01"), std::string::npos) << bad_date.err;
  // A day past its month's end is taken, as the days that follow it.
  auto late_day = p.orvane({"search", "sounds", "--where", "modified_at<2026-02-30", "--format", "ids"});
  EXPECT_EQ(late_day.code, 0) << late_day.err;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}


// A reply of hundreds of groups reaches the user as the program wrote it,
// piped (every character beyond ASCII as its \u escape) and read by jq; a page
// of sounds in one reply prints as its ndjson listing does.
TEST(QueryProgram, LargeSingleRepliesArePrintedAsTheProgramWroteThem) {
  ASSERT_TRUE(jq_installed()) << "jq is missing (scripts/install-deps installs it)";
  QueryProfile p;
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    dbt::core_exec(db, "WITH RECURSIVE t(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM t WHERE i < 300) "
                       "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) SELECT i, "
                       "CASE i % 3 WHEN 0 THEN '雨の音 ' || i WHEN 1 THEN 'Caf\u00e9 \"' || i || '\" \\ 🌧' "
                       "ELSE 'Tag ' || i END, NULL, i, 0, 't' || i FROM t");
    for (const char* uuid : {kFoley, kAmbience})
      dbt::lib_exec(db, uuid, "INSERT INTO lib.file_tags (file_id, tag_id) SELECT f.id, t.i FROM lib.files f, "
                              "(WITH RECURSIVE t(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM t WHERE i < 300) SELECT i FROM t) t "
                              "WHERE (f.id + t.i) % 2 = 0");
  }
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));

  // The program's own reply, read from its socket.
  auto conn = platform::open_cli_pipe(p.data);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->write_all(R"({"kind":"cmd","v":1,"verb":"get","target":"stats","flags":{"group-by":["tag"]}})" "\n"));
  auto read = conn->read_line_until(std::size_t{1} << 24, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_EQ(read.status, platform::LineStatus::Line) << read.error;
  AsciiJsonEscaper escaper;
  const std::string piped = escaper.feed(read.text + "\n") + escaper.finish();

  auto stats = p.orvane({"get", "stats", "--group-by", "tag"});
  ASSERT_EQ(stats.code, 0) << stats.err;
  EXPECT_TRUE(stats.out == piped) << stats.out.size() << " bytes printed, " << piped.size() << " bytes expected";
  EXPECT_GT(stats.out.size(), 30000u);
  auto groups = p.shell("\"$ORVANE\" get stats --group-by tag | jq -r '.result.groups | length, (.[] | select(.ref == \"tag:#4\") | .name)'");
  EXPECT_EQ(groups.out, "300\nCaf\u00e9 \"4\" \\ \U0001F327\n") << groups.err;

  auto page = p.shell("\"$ORVANE\" search sounds --limit 3 --fields all | jq -c '.items[]'");
  auto listed = p.shell("\"$ORVANE\" search sounds --limit 3 --fields all --format ndjson | jq -c 'select(.end != true)'");
  EXPECT_EQ(page.code, 0) << page.err;
  EXPECT_EQ(page.out, listed.out);
  EXPECT_EQ(std::count(page.out.begin(), page.out.end(), '\n'), 3);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// The line formats print one member of what ndjson lists, item for item and
// in the same order, whatever the listing is asked to hold.
TEST(QueryProgram, LineFormatsPrintTheMemberNdjsonLists) {
  ASSERT_TRUE(jq_installed()) << "jq is missing (scripts/install-deps installs it)";
  QueryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  const std::string rain = "'" + (p.roots[std::string(kFoley)] / "Rain/rain_01.wav").string() + "'";
  const std::string door = "'" + (p.roots[std::string(kFoley)] / "Doors/door.wav").string() + "'";
  struct Case {
    const char* what;
    std::string args;
    std::size_t lines;
  };
  const std::vector<Case> cases = {
      {"every sound", "--all", 4},
      {"a page", "--limit 2", 2},
      {"a word in one library", "--in library:Foley --q rain --all", 2},
      {"a condition", "--where 'length_s>5' --all", 2},
      {"sounds given by path", rain + " " + door + " --all", 2},
      {"fields chosen by the user", "--fields name --all", 4},
  };
  for (const auto& c : cases)
    for (const char* member : {"path", "id"}) {
      const std::string format = std::string(member) + "s";
      auto lines = p.shell("\"$ORVANE\" search sounds " + c.args + " --format " + format);
      auto listed = p.shell("\"$ORVANE\" search sounds " + c.args + " --format ndjson | jq -r 'select(.end != true) | ." + member + "'");
      const bool chosen = c.args.find("--fields") != std::string::npos;
      SCOPED_TRACE(std::string(c.what) + ", --format " + format);
      EXPECT_EQ(lines.code, 0) << lines.err;
      if (!chosen) {
        EXPECT_EQ(listed.code, 0) << listed.err;
        EXPECT_EQ(lines.out, listed.out);
      }
      EXPECT_EQ(static_cast<std::size_t>(std::count(lines.out.begin(), lines.out.end(), '\n')), chosen ? 0u : c.lines)
          << lines.out << lines.err;
    }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// The catalogue holds its sounds out of name order (rain_01.wav was scanned
// first): without --sort every listing and page gives them by name.
TEST(QueryProgram, WithoutSortSoundsComeByName) {
  QueryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  const std::string foley = p.roots[std::string(kFoley)].string(), ambience = p.roots[std::string(kAmbience)].string();
  const std::string by_name = foley + "/Doors/door.wav\n" + ambience + "/rain forest.wav\n" + foley + "/Rain/rain, \"heavy\".wav\n" +
                              foley + "/Rain/rain_01.wav\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"every sound", {"--all"}, by_name},
      {"a page", {"--limit", "2"}, by_name.substr(0, by_name.find(".wav\n", by_name.find(".wav\n") + 1) + 5)},
      {"a condition", {"--where", "length_s>2", "--all"}, ambience + "/rain forest.wav\n" + foley + "/Rain/rain, \"heavy\".wav\n" +
                                                             foley + "/Rain/rain_01.wav\n"},
      {"the same as sorting by name", {"--sort", "name", "--all"}, by_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"search", "sounds", "--format", "paths"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto listed = p.orvane(args);
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, c.out);
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
