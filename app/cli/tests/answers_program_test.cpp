// What the command line answers a script, against a running headless program:
// refusals from the command line to their code, message and hint, and the
// small answers a script reads (columns, piped lists, folders, the summary).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The error a refused command reports: the frame on standard output, or, in
// a line format (whose standard output holds data only), the "message (code)"
// and "hint: " lines on standard error.
Json error_of(const orvane::testing::Finished& got) {
  std::istringstream lines(got.out);
  Json found;
  for (std::string line; std::getline(lines, line);) {
    auto frame = Json::parse(line, nullptr, false);
    if (frame.is_object() && frame.contains("error")) found = frame["error"];
  }
  if (found.is_object() || !got.out.empty()) return found;
  std::istringstream err(got.err);
  for (std::string line; std::getline(err, line);) {
    if (line.rfind("hint: ", 0) == 0 && found.is_object()) found["hint"] = line.substr(6);
    const auto open = line.rfind(" (");
    if (found.is_null() && open != std::string::npos && line.back() == ')')
      found = Json{{"code", line.substr(open + 2, line.size() - open - 3)}, {"message", line.substr(0, open)}};
  }
  return found;
}

TEST(AnswersProgram, RefusalsAndTheOperationsLogInTheirWords) {
  testing::TwoLibraryProfile p;
  fs::create_directories(p.tmp / "handoff");
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  ASSERT_EQ(p.orvane({"create", "collection", "--name", "Picks"}).code, 0);

  const std::string kSortKeys =
      "sort keys: name title producer length_s size_bytes modified_at sample_rate format bit_rate channels bit_depth library "
      "loop description genre ucs rating relative_path";
  const std::string kFieldsHint = "run: orvane describe --json (the fields of search sounds are listed there)";
  const std::string kExportHint = "give library:<name>, library:#<id> or libfolder:<name> (every library in that library folder)";
  const std::string kRefHint = "a typed reference names the kind: collection:, colfolder:, tag:, library:, libfolder:, library-set:";
  const std::string handoff = (p.tmp / "handoff").string();
  struct Case {
    std::vector<std::string> args;
    std::string code;
    std::string message;  // a trailing "…" compares the beginning only
    std::string hint;     // "" for none
  };
  const Case cases[] = {
      {{"search", "sounds", "--sort", "tags"}, "fieldNotAllowed", "cannot sort by: tags", kSortKeys},
      {{"search", "sounds", "--sort", "colour:desc"}, "fieldNotAllowed", "--sort: colour is not a field you can use", kFieldsHint},
      {{"export", "library", "--dest", handoff}, "badArgs", "export library needs the libraries to write", kExportHint},
      // A plan's position is a whole number from 0; what a position may be is the command's to say.
      {{"update", "tags", "--plan", R"({"ops":[{"op":"create","name":"Rain","position":"3"}]})", "--dry-run"}, "badArgs",
       "op 1 (create): \"position\" takes a whole number from 0, got \"3\"", ""},
      {{"update", "tags", "--plan", R"({"ops":[{"op":"create","name":"Rain","position":-1}]})", "--dry-run"}, "badArgs",
       "op 1 (create): \"position\" takes a whole number from 0, got -1", ""},
      {{"update", "tags", "--plan", R"({"ops":[{"op":"create","name":"Rain","position":0}]})", "--dry-run"}, "badArgs",
       "op 1 (create): --position expects a position from 1 (1 = first), got: 0", ""},
      {{"update", "tags", "--plan", R"({"ops":[{"op":"rename","target":5,"name":"Z"}]})"}, "badArgs",
       "op 1 (rename): \"target\" takes a reference like \"collection:<name>\" or {\"$ref\": n} (an earlier op of this plan)", kRefHint},
      // Conditions are JSON; a word that names no file reaches the program's own refusal.
      {{"update", "collection", "collection:Picks", "--add", "rain", "--dry-run"}, "badArgs",
       "--add takes the conditions as JSON, got: rain",
       "write it like --select, e.g. --add '{\"in\":\"result:<token>\"}' or --add '{\"all\":[{\"in\":\"library:SFX\"},{\"q\":\"rain\"}]}'"},
      {{"update", "collection", "collection:Picks", "--remove", "rain", "--dry-run"}, "badArgs",
       "--remove takes the conditions as JSON, got: rain", ""},
      {{"create", "collection", "--name", "Rules", "--smart", "search-query:rain", "--dry-run"}, "badArgs",
       "--smart takes the conditions as JSON or search-query:, got: search-query:rain",
       "write it like --select, e.g. --smart '{\"all\":[{\"q\":\"rain\"},{\"where\":\"length>3\"}]}', or --smart search-query:"},
      {{"create", "collection", "--name", "Rules", "--smart", "Search-Query", "--dry-run"}, "badArgs",
       "--smart does not take Search-Query", "write search-query: (lowercase, with the colon) for the last search run in the app"},
      // A tree listing's columns are its items' fields.
      {{"get", "tags", "--format", "tsv", "--fields", "path,nosuch"}, "fieldNotAllowed", "--fields: nosuch is not a field you can use",
       "the fields of get tags: id, name, path, parent, files, children"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto got = p.orvane(c.args);
    EXPECT_EQ(got.code, 2) << got.out << got.err;
    const Json error = error_of(got);
    ASSERT_TRUE(error.is_object()) << got.out;
    EXPECT_EQ(error["code"], c.code);
    const std::string message = error.value("message", "");
    const std::string ellipsis = "…";
    if (c.message.size() > ellipsis.size() && c.message.compare(c.message.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
      EXPECT_EQ(message.rfind(c.message.substr(0, c.message.size() - ellipsis.size()), 0), 0u) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    if (!c.hint.empty()) {
      EXPECT_EQ(error.value("hint", ""), c.hint);
    }
  }

  // Blanks before pasted conditions are no part of them.
  auto indented = p.orvane({"update", "collection", "collection:Picks", "--add", "   {\"q\":\"rain\"}", "--dry-run"});
  EXPECT_EQ(indented.code, 0) << indented.out << indented.err;

  // A tree plan's line in the operations log names its kind and what it changed.
  ASSERT_EQ(p.orvane({"update", "tags", "--plan", R"({"ops":[{"op":"create","name":"Weather"}]})"}).code, 0);
  std::ifstream log(p.data / "logs" / "cli-operations.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("plan=tags ops=1 changed=1 recorded_ops="), std::string::npos) << text;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

TEST(AnswersProgram, SmallAnswersAScriptReads) {
  testing::TwoLibraryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  const std::string foley = p.roots[testing::kFoley].string();
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "UCS"}).code, 0);
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "DOORS", "--parent", "tag:UCS"}).code, 0);
  ASSERT_EQ(p.orvane({"update", "sound", foley + "/Doors/door.wav", "--add-tag", "UCS/DOORS"}).code, 0);

  struct Case {
    std::string line;  // run by /bin/sh with $ORVANE set
    int code;
    std::string out;  // exactly
  };
  const Case cases[] = {
      // --from - reads standard input, as - does.
      {"printf '%s\\n' " + foley + "/Doors/door.wav | \"$ORVANE\" search sounds --from - --format paths", 0, foley + "/Doors/door.wav\n"},
      // A folder is said to be one.
      {"\"$ORVANE\" probe files " + foley + " --format tsv --fields readable,reason", 4,
       "readable\treason\nfalse\tthe path is a folder, not a file\n"},
      // --summary adds the summary of every match beside the page.
      {"\"$ORVANE\" search sounds --summary | grep -c '\"summary\":{'", 0, "1\n"},
      {"\"$ORVANE\" search sounds --summary | grep -c 'door.wav'", 0, "1\n"},
      // Tags as get tags prints them, or as the tree commands name them.
      {"\"$ORVANE\" search sounds --tag tag:UCS/DOORS --format paths", 0, foley + "/Doors/door.wav\n"},
      {"\"$ORVANE\" search sounds --tag UCS/DOORS --format paths", 0, foley + "/Doors/door.wav\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = p.shell(c.line);
    EXPECT_EQ(got.code, c.code) << got.out << got.err;
    EXPECT_EQ(got.out, c.out) << got.err;
  }

  // Every column a tree listing's items carry is one its --fields takes.
  for (const std::string target : {"libraries", "library-sets", "tags", "collections", "ucs"}) {
    SCOPED_TRACE(target);
    auto listed = p.orvane({"get", target, "--tree", "--format", "ndjson"});
    if (listed.code != 0) listed = p.orvane({"get", target, "--format", "ndjson"});
    ASSERT_EQ(listed.code, 0) << listed.out << listed.err;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      auto item = Json::parse(line);
      if (item.contains("end")) continue;
      for (const auto& [key, value] : item.items()) {
        auto one = p.orvane({"get", target, "--format", "tsv", "--fields", key});
        EXPECT_EQ(one.code, 0) << key << ": " << one.out << one.err;
      }
    }
  }

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
