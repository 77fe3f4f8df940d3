// Client-side inputs: piped lists, references, paths and the one use of
// standard input, read through a scripted source.
#include "cli/cli_inputs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "cli_queries/sound_query.h"
#include "test_support/temp_dir.h"

namespace orvane::cli {
namespace {

const std::vector<std::string> kKeys{"id", "ref", "path"};

struct ScriptedSource final : CliInputSource {
  std::map<std::string, std::string> files;
  std::optional<std::string> input;
  bool terminal = false;
  int stdin_reads = 0;
  Result<std::string, std::string> read_file(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return unexpected(std::string("No such file or directory"));
    return it->second;
  }
  Result<std::string, std::string> read_stdin() override {
    ++stdin_reads;
    return input.value_or("");
  }
  bool stdin_is_terminal() override { return terminal; }
  bool exists(const std::string& path) override { return files.count(path) > 0; }
};

ParsedCommand parsed(std::vector<std::string> args) {
  auto p = parse_cli_args(args, "/w");
  EXPECT_TRUE(std::holds_alternative<ParsedCommand>(p));
  return std::get<ParsedCommand>(p);
}

TEST(PipedLists, PlainAndNdjson) {
  EXPECT_EQ(*read_piped_list("a.wav\r\n\r\nb.wav", "standard input", kKeys), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(*read_piped_list("{\"path\":5,\"ref\":\"result:abc\"}\n{\"id\":\"x\"}\n{\"end\":true,\"count\":2}\n\n", "standard input", kKeys),
            (std::vector<std::string>{"result:abc", "x"}));
  EXPECT_EQ(*read_piped_list("{\"end\":false,\"path\":\"x.wav\"}\n{\"end\":true,\"count\":1}", "standard input", kKeys),
            std::vector<std::string>{"x.wav"});
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{\"id\":\"a\"}\n{\"id\":\"b\"}\n{\"end\":true,\"count\":3}", "standard input: the end line says 3 items but 2 were read"},
      {"{\"id\":\"a\"}\n{\"end\":true,\"count\":\"1\"}", "standard input: the end line says ? items but 1 were read"},
      {"{\"error\":{\"code\":\"notRunning\"}}", "standard input: the upstream command reported an error on line 1"},
      {"{\"id\":\"a\"}\n{\"end\":true,\"count\":1}\n\nlate", "standard input: line 4 comes after the end line"},
      {"{\"name\":\"x\"}", "standard input: line 1 has none of \"id\", \"ref\", \"path\""},
      {"{not json", "standard input: line 1 is not valid JSON ("},
      {"{\"id\":\"a\"}", "standard input: the ndjson input has no end line"},
      {"", "standard input: no references"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_piped_list(c.text, "standard input", kKeys);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "badArgs");
    EXPECT_EQ(got.error().message.rfind(c.message, 0), 0u) << got.error().message;
  }
  EXPECT_EQ(read_piped_list("", "--from list.txt", kKeys).error().hint,
            "the input had no lines; check that the --from file lists file paths, one per line");
}

TEST(PipedLists, ChangeCommandsTakeOnlyWholeNdjson) {
  EXPECT_EQ(*read_change_list("{\"id\":\"a\"}\n{\"end\":true,\"count\":1}\n", kKeys), std::vector<std::string>{"a"});
  struct Case {
    std::string text;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {"", "incompleteInput", "standard input: the ndjson input has no end line"},
      {"{\"id\":\"a\"}\n", "incompleteInput", "standard input: the ndjson input has no end line"},
      {"{\"id\":\"a\"}\n/x.wav", "badArgs", "standard input: a change command takes only ndjson with its end line from standard input (line 2 is not JSON)"},
      {"{\"id\":\"a\"}\n{\"end\":true,\"count\":2}", "incompleteInput", "standard input: the end line says 2 items but 1 were read; nothing was changed"},
      {"{\"end\":true,\"count\":0}", "badArgs", "standard input: no references"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_change_list(c.text, kKeys);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message.rfind(c.message, 0), 0u) << got.error().message;
  }
}

TEST(References, KeptOrResolved) {
  const std::pair<std::string, std::string> cases[] = {
      {"scratch:#3", "scratch:#3"},
      {"library-set:main", "library-set:main"},
      {"0f8fad5b-d9cb-469f-a165-70867728950e:42", "0f8fad5b-d9cb-469f-a165-70867728950e:42"},
      {"0f8fad5bd9cb469fa16570867728950e:42", "0f8fad5bd9cb469fa16570867728950e:42"},  // stored by earlier versions
      {"0f8fad5bd9cb469fa16570867728950:42", "/w/0f8fad5bd9cb469fa16570867728950:42"},  // one digit short: a file
      // A kind in capitals is sent as typed, for the program to refuse: as a
      // path it would match nothing.
      {"Scratch:#3", "Scratch:#3"},
      {"Library:Foley", "Library:Foley"},
      {"TAG:#12", "TAG:#12"},
      {"Foo:bar", "/w/Foo:bar"},  // no kind at all: a file
      // Blanks around a reference are no part of it.
      {" collection:Ep01\u3000", "collection:Ep01"},
      {"\tLibrary:Foley ", "Library:Foley"},
      {"../a.wav", "/a.wav"},
      {"x/y.wav", "/w/x/y.wav"},
      {"-", "-"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(*normalize_reference(in, "/w"), out) << in;
  auto near = normalize_reference("selection", "/nonexistent-folder");
  ASSERT_FALSE(near);
  EXPECT_EQ(near.error().message, "no file named selection in the current folder: /nonexistent-folder/selection");
  EXPECT_EQ(near.error().hint, "if you meant the app's selection, write selection: (lowercase, with the colon)");
}

TEST(ClientInputs, PlansSelectorsAndStandardInput) {
  ScriptedSource src;
  src.files["/w/ops.json"] = "\xEF\xBB\xBF{\"b\":1, \"a\":2}";
  auto cmd = read_cli_inputs(parsed({"update", "tags", "--plan", "ops.json"}), "/w", src);
  ASSERT_TRUE(cmd) << cmd.error().message;
  EXPECT_EQ(cmd->flags["plan"], std::vector<std::string>{"{\"a\":2,\"b\":1}"});

  auto inline_plan = read_cli_inputs(parsed({"update", "tags", "--plan", " {\"ops\":[]} "}), "/w", src);
  EXPECT_EQ(inline_plan->flags["plan"], std::vector<std::string>{"{\"ops\":[]}"});

  // A value that starts with { or [ is JSON text, "-" standard input, anything else a file.
  auto select = read_cli_inputs(
      parsed({"search", "sounds", "--select", R"( {"all":[{"q":"stab"},{"where":"length>3"}]})"}), "/w", src);
  ASSERT_TRUE(select) << select.error().message;
  EXPECT_EQ(select->flags["select"], std::vector<std::string>{R"({"all":[{"q":"stab"},{"where":"length>3"}]})"});
  src.files["/w/sel.json"] = R"({"q":"rain"})";
  auto from_file = read_cli_inputs(parsed({"search", "sounds", "--select", "sel.json"}), "/w", src);
  ASSERT_TRUE(from_file) << from_file.error().message;
  EXPECT_EQ(from_file->flags["select"], std::vector<std::string>{R"({"q":"rain"})"});
  auto missing = read_cli_inputs(parsed({"search", "sounds", "--select", "nope.json"}), "/w", src);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("could not read the file for --select: /w/nope.json", 0), 0u);
  // A plan that is not an object is sent on, for the program to say what a plan is.
  auto array_plan = read_cli_inputs(parsed({"update", "tags", "--plan", "[1]"}), "/w", src);
  ASSERT_TRUE(array_plan) << array_plan.error().message;
  EXPECT_EQ(array_plan->flags["plan"], std::vector<std::string>{"[1]"});

  src.input = "{\"q\":\"rain\"}";
  auto twice = read_cli_inputs(parsed({"search", "sounds", "-", "--select", "-"}), "/w", src);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "standard input (-) can be used only once (again for references (-))");
  EXPECT_EQ(src.stdin_reads, 1);

  ScriptedSource bad;
  bad.input = "{\"q\":\"a\",\"tag\":\"b\"}";
  auto refused = read_cli_inputs(parsed({"search", "sounds", "--select", "-"}), "/w", bad);
  ASSERT_FALSE(refused) << "a bad selector is refused before anything is sent";
  EXPECT_EQ(refused.error().message.rfind("--select: one condition per object", 0), 0u);

  ScriptedSource tty;
  tty.terminal = true;
  auto terminal = read_cli_inputs(parsed({"probe", "files", "-"}), "/w", tty);
  ASSERT_FALSE(terminal);
  EXPECT_EQ(terminal.error().message, "standard input is a terminal, not a pipe or a file (for paths (-))");
  EXPECT_EQ(terminal.error().hint, "pipe the list in (… | orvane … -), or use --from <file>");
}

// --not takes references only: a condition tree is refused before anything
// is sent, pointing at --select, and a file whose name starts with a bracket
// stays a file.
TEST(ClientInputs, NotTakesReferencesAndRefusesJson) {
  ScriptedSource src;
  for (const char* json : {R"({"where":"rating>=3"})", R"( [{"q":"rain"}])", R"({"not":{"in":"library:Foley"}})"}) {
    SCOPED_TRACE(json);
    auto refused = read_cli_inputs(parsed({"update", "sounds", "--not", json, "--rating", "1"}), "/w", src);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "badArgs");
    EXPECT_EQ(refused.error().message, "--not takes references (paths, ids, ranges), not JSON: " + std::string(json));
    EXPECT_NE(refused.error().hint.value_or("").find("--select '{\"not\":"), std::string::npos) << *refused.error().hint;
  }
  for (const auto& [value, sent] : {std::pair<std::string, std::string>{"[draft].wav", "/w/[draft].wav"},
                                    {"{take 2}.wav", "/w/{take 2}.wav"},
                                    {"collection:Rejects", "collection:Rejects"}}) {
    auto taken = read_cli_inputs(parsed({"search", "sounds", "--not", value}), "/w", src);
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_EQ(taken->flags["not"], std::vector<std::string>{sent});
  }
  // The program refuses the same when a request carries one.
  auto sent = queries::build_sound_query({}, FlagMap{{"not", {R"({"where":"rating>=3"})"}}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, R"(--not takes references (paths, ids, ranges), not JSON: {"where":"rating>=3"})");
}

// A name that is not UTF-8 cannot travel in the JSON request: it is said so,
// never sent on to come back as "does not exist".
TEST(ClientInputs, PathsThatAreNotUtf8AreNamedNotLost) {
  ScriptedSource src;
  src.input = "ok.wav\n";
  for (const auto& args : {std::vector<std::string>{"probe", "files", "caf\xE9.wav"},
                           std::vector<std::string>{"probe", "files", "-", "/x/\x83\x7D.wav"}}) {
    auto got = read_cli_inputs(parsed(args), "/w", src);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "unreadable");
    EXPECT_NE(got.error().message.find("the file name is not valid UTF-8"), std::string::npos) << got.error().message;
  }
  auto named = read_cli_inputs(parsed({"probe", "files", "caf\xE9 \xE2\x9C\x93.wav"}), "/w", src);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message,
            "the file name is not valid UTF-8, so Orvane cannot read or catalogue the file by that name: /w/caf\\xE9 \xE2\x9C\x93.wav");
  EXPECT_EQ(shown_bytes("a\xFF\xE3\x81\x82"), "a\\xFF\xE3\x81\x82");
}

TEST(ClientInputs, ListsFromStandardInputAndFiles) {
  ScriptedSource src;
  src.input = "a.wav\n/abs/b.wav\n";
  src.files["/w/more.txt"] = "c.wav\n";
  auto probe = read_cli_inputs(parsed({"probe", "files", "-", "--from", "more.txt"}), "/w", src);
  ASSERT_TRUE(probe) << probe.error().message;
  EXPECT_EQ(probe->refs, (std::vector<std::string>{"/w/a.wav", "/abs/b.wav", "/w/c.wav"}));
  EXPECT_FALSE(probe->client_flags.count("from")) << "the files were read here";

  ScriptedSource del;
  del.input = "{\"id\":\"tag:#1\"}\n{\"end\":true,\"count\":1}\n";
  auto twice = read_cli_inputs(parsed({"delete", "tag", "-", "-", "tag:#2"}), "/w", del);
  ASSERT_TRUE(twice) << twice.error().message;
  EXPECT_EQ(twice->refs, (std::vector<std::string>{"tag:#1", "tag:#1", "tag:#2"}));
  EXPECT_EQ(del.stdin_reads, 1);

  ScriptedSource coll;
  coll.files["/w/rules.json"] = "  {\"q\":\"x\"}\n";
  auto scratch = read_cli_inputs(parsed({"update", "collection", "scratch:", "--add", "take.wav"}), "/w", coll);
  EXPECT_EQ(scratch->flags["add"], std::vector<std::string>{"/w/take.wav"}) << "a file for the program to copy";
  auto rules = read_cli_inputs(parsed({"update", "collection", "collection:a", "--add", "rules.json", "--smart", "search-query:"}), "/w", coll);
  ASSERT_TRUE(rules) << rules.error().message;
  EXPECT_EQ(rules->flags["smart"], std::vector<std::string>{"search-query:"});

  auto dir = read_cli_inputs(parsed({"search", "sounds", "--in", "dir:../sfx", "--not", "x.wav"}), "/w/v", coll);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->flags["in"], std::vector<std::string>{"dir:/w/sfx"});
  EXPECT_EQ(dir->flags["not"], std::vector<std::string>{"/w/v/x.wav"});
}

// --from - is standard input, with the rules of a - argument; never a file named -.
TEST(ClientInputs, FromDashReadsStandardInput) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> refs;  // when accepted
    std::string error;              // the message's start when refused
  };
  const Case cases[] = {
      {{"search", "sounds", "--from", "-"}, "a.wav\n", {"/w/a.wav"}, ""},
      {{"probe", "files", "--from", "-"}, "a.wav\n/abs/b.wav\n", {"/w/a.wav", "/abs/b.wav"}, ""},
      {{"update", "sounds", "--from", "-", "--rating", "3"}, "{\"path\":\"a.wav\"}\n{\"end\":true,\"count\":1}\n", {"/w/a.wav"}, ""},
      // A change takes only complete ndjson from standard input, whichever way it is named.
      {{"update", "sounds", "--from", "-", "--rating", "3"}, "a.wav\n", {},
       "standard input: a change command takes only ndjson with its end line"},
      {{"search", "sounds", "-", "--from", "-"}, "a.wav\n", {},
       "standard input (-) can be used only once (again for --from -)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ScriptedSource src;
    src.input = c.input;
    auto got = read_cli_inputs(parsed(c.args), "/w", src);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->refs, c.refs);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message.rfind(c.error, 0), 0u) << got.error().message;
    }
    EXPECT_EQ(src.stdin_reads, 1);
  }
}

// What each option that takes JSON makes of a value on the command line: JSON
// with blanks before it, a word, a misspelt marker, "-" and a real file. A
// rule value is read as a file only when one is there; any other goes as
// typed, for the program's own refusal. --plan and --select name files.
TEST(ClientInputs, JsonOptionValuesReadAsFilesOnlyWhereTheyMayBe) {
  const std::vector<std::string> update{"update", "collection", "collection:C1"};
  const std::vector<std::string> create{"create", "collection", "--name", "N"};
  struct Case {
    std::vector<std::string> command;
    std::string option;
    std::string value;
    std::string sent;   // the value the request carries
    std::string error;  // the start of the refusal instead
  };
  const std::string piped = "{\"q\":\"piped\"}";
  std::vector<Case> cases;
  for (const std::string option : {"smart", "add", "remove", "keep"}) {
    const auto& command = option == "smart" ? create : update;
    cases.push_back({command, option, "   {\"q\":\"snare\"}", "   {\"q\":\"snare\"}", ""});
    cases.push_back({command, option, "rain", "rain", ""});
    cases.push_back({command, option, "search-query:rain", "search-query:rain", ""});
    cases.push_back({command, option, "Search-Query", "Search-Query", ""});
    cases.push_back({command, option, " - ", piped, ""});
    cases.push_back({command, option, "rules.json", "{\"q\":\"x\"}", ""});
    cases.push_back({command, option, "../w/rules.json", "{\"q\":\"x\"}", ""});
    cases.push_back({command, option, "latin1.json", "", "could not read the file for --" + option + ": /w/latin1.json (not UTF-8 text)"});
  }
  cases.push_back({update, "smart", "search-query:", "search-query:", ""});
  for (const auto& [command, option] : {std::pair{std::vector<std::string>{"update", "tags"}, std::string("plan")},
                                        std::pair{std::vector<std::string>{"search", "sounds"}, std::string("select")}}) {
    cases.push_back({command, option, "   {\"q\":\"snare\"}", "{\"q\":\"snare\"}", ""});
    cases.push_back({command, option, "rain", "", "could not read the file for --" + option + ": /w/rain (No such file or directory)"});
    cases.push_back({command, option, "-", "{\"q\":\"piped\"}", ""});
    cases.push_back({command, option, "rules.json", "{\"q\":\"x\"}", ""});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " " + c.value);
    ScriptedSource src;
    src.files["/w/rules.json"] = " {\"q\":\"x\"}\n";
    src.files["/w/latin1.json"] = "";  // there, but the real source refuses its bytes
    src.input = piped + "\n";
    struct Refusing final : CliInputSource {
      ScriptedSource& inner;
      explicit Refusing(ScriptedSource& s) : inner(s) {}
      Result<std::string, std::string> read_file(const std::string& path) override {
        if (path == "/w/latin1.json") return unexpected(std::string("not UTF-8 text"));
        return inner.read_file(path);
      }
      Result<std::string, std::string> read_stdin() override { return inner.read_stdin(); }
      bool stdin_is_terminal() override { return false; }
      bool exists(const std::string& path) override { return inner.exists(path); }
    } source(src);
    auto args = c.command;
    args.push_back("--" + c.option);
    args.push_back(c.value);
    if (c.option == "plan") args.push_back("--dry-run");
    auto got = read_cli_inputs(parsed(args), "/w", source);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->flags[c.option], std::vector<std::string>{c.sent});
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// Bytes that are not UTF-8 in any argument the request carries are refused,
// never sent as U+FFFD: a path as the file name it cannot be, an option's
// value and a reference by their own words.
TEST(ClientInputs, ArgumentsThatAreNotUtf8AreRefusedNotReplaced) {
  const std::string kName = "the file name is not valid UTF-8, so Orvane cannot read or catalogue the file by that name: ";
  struct Case {
    std::vector<std::string> args;
    std::string code, message;
  };
  const Case cases[] = {
      {{"search", "sounds", "/x/bad\xff\xfe.wav"}, "unreadable", kName + "/x/bad\\xFF\\xFE.wav"},
      {{"update", "sounds", "bad\xff.wav", "--rating", "3"}, "unreadable", kName + "/w/bad\\xFF.wav"},
      {{"probe", "files", "bad\xff.wav"}, "unreadable", kName + "/w/bad\\xFF.wav"},
      {{"create", "tag", "--name", "Bad\xffTag"}, "badArgs", "--name is not UTF-8 text: Bad\\xFFTag"},
      {{"search", "sounds", "--q", "caf\xe9"}, "badArgs", "--q is not UTF-8 text: caf\\xE9"},
      {{"delete", "tag", "tag:Bad\xffTag"}, "badArgs", "the reference is not UTF-8 text: tag:Bad\\xFFTag"},
      // A sound id is a reference, whatever its file id holds.
      {{"search", "sounds", "0f3c9a2e-1b4d-4c8e-9f00-123456789abc:1\xff"}, "badArgs",
       "the reference is not UTF-8 text: 0f3c9a2e-1b4d-4c8e-9f00-123456789abc:1\\xFF"},
      {{"update", "sounds", "0F3C9A2E1B4D4C8E9F00123456789ABC:\xc3", "--rating", "3"}, "badArgs",
       "the reference is not UTF-8 text: 0F3C9A2E1B4D4C8E9F00123456789ABC:\\xC3"},
      {{"update", "sound", "0f3c9a2e-1b4d-4c8e-9f00-123456789abc:7\xfe", "--rating", "3"}, "badArgs",
       "the reference is not UTF-8 text: 0f3c9a2e-1b4d-4c8e-9f00-123456789abc:7\\xFE"},
      // A file that cannot be read is named as typed.
      {{"search", "sounds", "--from", "li\xffst.txt"}, "badArgs",
       "could not read the file for --from: /w/li\\xFFst.txt (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedSource src;
    auto got = read_cli_inputs(parsed(c.args), "/w", src);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
  }
  ScriptedSource src;
  src.files["/w/b\xff.txt"] = "a.wav\n";
  auto from = read_cli_inputs(parsed({"probe", "files", "--from", "b\xff.txt"}), "/w", src);
  ASSERT_TRUE(from) << "a list file is read here, its name never sent: " << from.error().message;
  EXPECT_EQ(from->refs, std::vector<std::string>{"/w/a.wav"});
}

// JSON nested past the program's own bound is refused before anything that
// walks it recursively (the compact writer, an error that quotes it) meets
// it; up to the bound it is taken. A refusal of broken JSON quotes where it
// broke by whole characters.
TEST(ClientInputs, JsonNestedPastTheBoundIsRefusedWithoutWalkingIt) {
  const auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += "{}";
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
  };
  const std::string too_deep = "nesting deeper than 512 levels";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string file;     // the text of /w/deep.json
    std::string refused;  // the message; empty: taken
  };
  const Case cases[] = {
      {"a plan of arrays 60,000 deep", {"update", "sounds", "--plan", nested(60000, "[", "]")}, "",
       "--plan is not valid JSON (" + too_deep + ")"},
      {"a plan from a file 60,000 deep", {"update", "sounds", "--plan", "deep.json"}, nested(60000, "{\"a\":", "}"),
       "--plan is not valid JSON (" + too_deep + ")"},
      {"a plan 512 deep", {"update", "sounds", "--plan", nested(511, "[", "]")}, "", ""},
      {"a plan 513 deep", {"update", "sounds", "--plan", nested(512, "[", "]")}, "",
       "--plan is not valid JSON (" + too_deep + ")"},
      {"a selection written 60,000 deep", {"search", "sounds", "--select", " " + nested(60000, "{\"not\":", "}")}, "",
       "--select is not valid JSON (" + too_deep + ")"},
      {"a selection of arrays 60,000 deep", {"search", "sounds", "--select", "deep.json"}, nested(60000, "[", "]"),
       "--select is not valid JSON (" + too_deep + ")"},
      {"a selection of conditions 60,000 deep", {"search", "sounds", "--select", "deep.json"},
       nested(60000, "{\"not\":", "}"), "--select is not valid JSON (" + too_deep + ")"},
      // Where reading stopped inside a character, the character is quoted whole.
      {"a selection broken inside a character", {"search", "sounds", "--select", "{\"in\":1\xC3\xA9}"}, "",
       "--select is not valid JSON ([json.exception.parse_error.101] parse error at line 1, column 8: syntax error "
       "while parsing object - invalid literal; last read: '1\xC3\xA9'; expected '}')"},
      {"a selection file broken inside a character", {"search", "sounds", "--select", "deep.json"}, "{\"in\":1\xC3\xA9}",
       "--select is not valid JSON ([json.exception.parse_error.101] parse error at line 1, column 8: syntax error "
       "while parsing object - invalid literal; last read: '1\xC3\xA9'; expected '}')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSource src;
    src.files["/w/deep.json"] = c.file;
    // What is written on the command line itself is refused before any file
    // is read or any program asked; what a file holds, only once it is read.
    const auto inline_refusal = inline_json_error(parsed(c.args));
    EXPECT_EQ(inline_refusal.has_value(), !c.refused.empty() && c.file.empty());
    if (inline_refusal) {
      EXPECT_EQ(inline_refusal->message, c.refused);
    }
    auto got = read_cli_inputs(parsed(c.args), "/w", src);
    if (c.refused.empty()) {
      EXPECT_TRUE(got) << got.error().message;
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "badArgs");
    EXPECT_EQ(got.error().message, c.refused);
  }
}

// A pipe standing in for this process's standard input while it lives.
class PipedStdin {
 public:
  explicit PipedStdin(const std::string& text) : saved_(::dup(0)) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    ::dup2(ends[0], 0);
    ::close(ends[0]);
  }
  ~PipedStdin() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Standard input is one input whatever it is called: a pipe named /dev/stdin
// or /proc/self/fd/0 meets the rules of "-", so a change refuses a list cut
// short (or plain lines) under every name, and standard input is read once.
TEST(ClientInputs, StandardInputByAnyNameIsReadByOneRule) {
  const std::string id1 = "0a1b2c3d-0000-4000-8000-00000000b3c4:1", id2 = "0a1b2c3d-0000-4000-8000-00000000b3c4:2";
  struct Input {
    const char* what;
    std::string text;
    std::string change_error;  // the start of the change's refusal; none: accepted
    std::string query_error;   // the same for a query
  };
  const Input inputs[] = {
      {"whole ndjson", "{\"id\":\"" + id1 + "\"}\n{\"id\":\"" + id2 + "\"}\n{\"count\":2,\"end\":true}\n", "", ""},
      {"cut short", "{\"id\":\"" + id1 + "\"}\n{\"id\":\"" + id2 + "\"}\n",
       "standard input: the ndjson input has no end line", "standard input: the ndjson input has no end line"},
      {"plain lines", id1 + "\n" + id2 + "\n", "standard input: a change command takes only ndjson with its end line", ""},
  };
  for (const auto& input : inputs)
    for (const std::string spelling : {"-", "/dev/stdin", "/proc/self/fd/0"}) {
      SCOPED_TRACE(std::string(input.what) + " through " + spelling);
      for (bool change : {true, false}) {
        PipedStdin piped(input.text);
        auto source = make_process_input_source();
        auto args = change ? std::vector<std::string>{"update", "sounds", "--from", spelling, "--rating", "3"}
                           : std::vector<std::string>{"search", "sounds", "--from", spelling};
        auto got = read_cli_inputs(parsed(args), "/w", *source);
        const std::string& error = change ? input.change_error : input.query_error;
        if (error.empty()) {
          ASSERT_TRUE(got) << got.error().message;
          EXPECT_EQ(got->refs, (std::vector<std::string>{id1, id2}));
        } else {
          ASSERT_FALSE(got);
          EXPECT_EQ(got.error().message.rfind(error, 0), 0u) << got.error().message;
        }
      }
      if (!input.query_error.empty()) continue;
      PipedStdin piped(input.text);
      auto source = make_process_input_source();
      auto twice = read_cli_inputs(parsed({"search", "sounds", "-", "--from", spelling}), "/w", *source);
      ASSERT_FALSE(twice);
      EXPECT_EQ(twice.error().message, "standard input (-) can be used only once (again for --from " + spelling + ")");
    }
}

// Standard input redirected from a file whose first line the shell (or a
// `read` before the command) has already taken, as in a `while read` loop.
class FileAsStdin {
 public:
  explicit FileAsStdin(const std::string& path) : saved_(::dup(0)) {
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
    }
    ::dup2(fd, 0);
    ::close(fd);
  }
  ~FileAsStdin() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  static off_t offset() { return ::lseek(0, 0, SEEK_CUR); }

 private:
  int saved_;
};

// A name that is not one of standard input's own is a file read from its
// start, even when fd 0 was redirected from that very file or from another
// on the same file system; fd 0 is left where it was.
TEST(ClientInputs, AFileNamedByItsPathIsReadWholeEvenWhenItIsStandardInput) {
  const std::string uuid = "0a1b2c3d-0000-4000-8000-00000000b3c4:";
  orvane::testing::TempDir dir;
  const std::string ids = (dir / "ids.txt").string(), other = (dir / "other.txt").string();
  std::ofstream(ids) << uuid << "1\n" << uuid << "2\n" << uuid << "3\n";
  std::ofstream(other) << uuid << "7\n";
  struct Case {
    const char* what;
    std::string from;
    std::vector<std::string> refs;
  };
  const Case cases[] = {
      {"another file beside it", other, {uuid + "7"}},
      {"the file standard input comes from", ids, {uuid + "1", uuid + "2", uuid + "3"}},
      {"the same file by a relative name", "ids.txt", {uuid + "1", uuid + "2", uuid + "3"}},
  };
  for (const auto& c : cases)
    for (bool change : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (change ? " for a change" : " for a query"));
      FileAsStdin input(ids);
      const off_t before = FileAsStdin::offset();
      auto source = make_process_input_source();
      auto args = change ? std::vector<std::string>{"update", "sounds", "--from", c.from, "--rating", "3"}
                         : std::vector<std::string>{"search", "sounds", "--from", c.from};
      auto got = read_cli_inputs(parsed(args), dir.path().string(), *source);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->refs, c.refs);
      EXPECT_EQ(FileAsStdin::offset(), before) << "standard input is left to the caller";
    }
}

}  // namespace
}  // namespace orvane::cli
