// Ids the program hands out are never given twice, against a running headless
// program: after a delete, the old id names nothing on the command line, and a
// smart rule that named the deleted thing selects nothing and changes nothing
// (it never reaches the next one made). A sound's too: nothing stored for the
// one that went reaches the one that came after.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_queries/smart_selection.h"
#include "test_support/eventually.h"
#include "test_support/patience.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

std::int64_t new_id(const orvane::testing::Finished& made) {
  auto reply = Json::parse(made.out, nullptr, false);
  return reply.is_object() && reply.contains("result") ? reply["result"].value("id", std::int64_t{-1}) : -1;
}

TEST(IdsNeverGivenTwice, AnOldIdNamesNothingAndARuleThatNamedItSelectsNothing) {
  testing::TwoLibraryProfile p;
  // Real-time updates on in Foley's own folder: a file deleted or added there
  // leaves or joins the catalogue by itself.
  p.scanned_in_own_folder(1, testing::kFoley);
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  auto ok = [&](const std::vector<std::string>& args) {
    auto done = p.orvane(args);
    EXPECT_EQ(done.code, 0) << ::testing::PrintToString(args) << done.out << done.err;
    return done;
  };
  // Every kind the command line creates and deletes: made, deleted, made
  // again; the second has an id of its own, and the first's names nothing.
  struct Kind {
    std::vector<std::string> create;  // --name is added
    std::string deleting;             // the delete verb's target word
    std::string prefix;               // the reference's kind word
    std::string reading;              // a read through the reference, "{}" for it
  };
  const std::vector<Kind> kinds{
      {{"create", "folder", "--top", "libraries"}, "folder", "libfolder", "search sounds --in {}"},
      {{"create", "folder", "--top", "collections"}, "folder", "colfolder", "search sounds --in {}"},
      {{"create", "library-set", "--add", "library:Foley"}, "library-set", "library-set", "search sounds --in {}"},
      {{"create", "collection"}, "collection", "collection", "search sounds --in {}"},
      {{"create", "tag"}, "tag", "tag", "search sounds --tag {}"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.prefix);
    auto with_name = [&](const std::string& name) {
      auto args = k.create;
      args.insert(args.end(), {"--name", name});
      return args;
    };
    const auto first = new_id(ok(with_name("First")));
    ok({"delete", k.deleting, k.prefix + ":First", "--yes"});
    const auto second = new_id(ok(with_name("Second")));
    ASSERT_GT(first, 0);
    EXPECT_NE(second, first) << "the id of the deleted one is never given again";
    std::string reading = k.reading;
    reading.replace(reading.find("{}"), 2, k.prefix + ":#" + std::to_string(first));
    auto old = p.shell("\"$ORVANE\" " + reading + " --all --format ids");
    EXPECT_NE(old.code, 0) << reading << ": " << old.out;
    EXPECT_EQ(old.out, "") << reading;
  }

  // A sound: the file of the library's highest id deleted, then a new file
  // added, each seen by the real-time updates. The new sound's id is its own,
  // and what was stored for the old one (its collection place, its tag, its
  // rating's undo record, a reference by its id) reaches nothing.
  const fs::path foley = p.roots[testing::kFoley];
  const std::string highest = (foley / "Rain" / "rain, \"heavy\".wav").string();
  const std::string fresh = (foley / "Rain" / "fresh.wav").string();
  auto key_of = [&](const std::string& path) { return p.orvane({"search", "sounds", path, "--format", "ids"}).out; };
  auto foley_sounds = [&] {
    return p.shell("\"$ORVANE\" search sounds --in library:Foley --all --format ids | wc -l").out;
  };
  const std::string old_key = key_of(highest);
  ASSERT_EQ(old_key, std::string(testing::kFoley) + ":3\n") << "the file of the highest id";
  ok({"create", "tag", "--name", "Dry"});
  ok({"create", "collection", "--name", "Holds", highest});
  ok({"update", "sounds", highest, "--add-tag", "Dry"});
  ok({"update", "sounds", highest, "--rating", "4"});
  fs::remove(highest);
  ASSERT_TRUE(orvane::testing::eventually([&] { return foley_sounds() == "2\n"; },
                                          orvane::testing::patient(std::chrono::seconds(40))))
      << foley_sounds();
  std::ofstream(fresh, std::ios::binary) << orvane::testing::wav_bytes(4800);
  ASSERT_TRUE(orvane::testing::eventually([&] { return foley_sounds() == "3\n"; },
                                          orvane::testing::patient(std::chrono::seconds(40))))
      << foley_sounds();
  const std::string new_key = key_of(fresh);
  ASSERT_FALSE(new_key.empty());
  EXPECT_NE(new_key, old_key) << "the new sound takes no deleted sound's id";
  const std::string gone = old_key.substr(0, old_key.size() - 1);
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in collection:Holds --all --format ids | grep -c " + new_key, 1, "0\n", ""},
      {"\"$ORVANE\" search sounds --tag Dry --all --format ids 2>/dev/null | wc -l", 0, "0\n", ""},
      {"\"$ORVANE\" search sounds '" + gone + "' --format ids", 0, "", "1 reference matched no sound"},
  });
  ok({"undo"});
  EXPECT_EQ(p.ratings()["fresh.wav"], 0) << "the rating's undo does not reach the new sound";

  // A smart collection by a library folder: the folder deleted and the next
  // one made (holding another library), the rule selects nothing, says why,
  // and no change goes through it.
  ok({"create", "folder", "--top", "libraries", "--name", "LF1"});
  ok({"update", "library", "library:Ambience", "--parent", "libfolder:LF1"});
  ok({"create", "collection", "--name", "S_lf", "--smart", R"({"all":[{"in":"libfolder:LF1"}]})"});
  auto held = p.shell("\"$ORVANE\" search sounds --in collection:S_lf --all --format ids | wc -l");
  EXPECT_EQ(held.out, "1\n") << held.err;
  ok({"delete", "folder", "libfolder:LF1", "--yes"});
  ok({"create", "folder", "--top", "libraries", "--name", "LF2"});
  ok({"update", "library", "library:Foley", "--parent", "libfolder:LF2"});
  const std::string said = std::string("collection:S_lf: ") + queries::kSmartMissingReference;
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in collection:S_lf --all --format ids | wc -l", 0, "0\n", said},
      {"\"$ORVANE\" update sounds --in collection:S_lf --rating 1 --dry-run >/dev/null", 2, "", said},
      {"\"$ORVANE\" update sounds --not collection:S_lf --rating 1 --dry-run >/dev/null", 2, "", said},
  });
  for (const auto& [name, rating] : p.ratings()) EXPECT_EQ(rating, 0) << name;
}

}  // namespace
}  // namespace orvane::cli
