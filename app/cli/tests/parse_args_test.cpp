// Command lines parsed against the table: outcomes, messages and hints.
#include "cli/parse_args.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace orvane::cli {
namespace {

struct Unreleased {
  explicit Unreleased(bool on) {
    if (on) ::setenv("ORVANE_CLI_SHOW_UNRELEASED", "1", 1);
    else ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED");
  }
  ~Unreleased() { ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED"); }
};

CliParse parse(std::vector<std::string> args) { return parse_cli_args(args, "/work/a"); }

TEST(ParseArgs, ErrorsCarryTheirMessageAndHint) {
  struct Case {
    std::vector<std::string> args;
    bool unreleased;
    std::string message;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {{""}, false, "unknown command: ", "run: orvane help"},
      {{"serch", "sounds"}, false, "unknown command: serch", "run: orvane help"},
      {{"serch", "sounds"}, true, "unknown command: serch", "did you mean 'search'? run: orvane help"},
      {{"xyzzyq"}, true, "unknown command: xyzzyq", "run: orvane help"},
      {{"api", "status"}, false, "orvane api was removed", "run: orvane --help"},
      {{"get"}, false, "get requires a target", "run: orvane --help"},
      {{"get"}, true, "get requires a target",
       "get takes one of: status, libraries, library-sets, tags, collections, ucs, stats, selection, playing"},
      {{"get", "--tree"}, false, "get requires a target", "run: orvane --help"},
      {{"get", "nope", "--help"}, false, "unknown target for get: nope", "run: orvane --help"},
      {{"get", "status", "extra"}, false, "get status takes no arguments (got 1)", "see: orvane get status --help"},
      {{"show", "sound"}, false, "show sound takes <path> (absolute, or relative to the current folder) (got 0)",
       "see: orvane show sound --help"},
      {{"search", "sounds", "--q"}, false, "--q requires a value", std::nullopt},
      {{"search", "sounds", "--q", "--all"}, false, "--q requires a value", std::nullopt},
      {{"search", "sounds", "--limit", "10", "--limit", "20"}, false, "--limit can be given only once", std::nullopt},
      {{"search", "sounds", "--limit", "-1"}, false, "--limit expects a non-negative integer, got: -1", std::nullopt},
      {{"get", "status", "--format", "json"}, false, "unknown option for get status: --format",
       "get status takes no options (see: orvane get status --help)"},
      {{"get", "tags", "--nope"}, false, "unknown option for get tags: --nope", "get tags takes: --tree"},
      {{"get", "tags", "--"}, false, "unknown option for get tags: --", "get tags takes: --tree"},
      {{"update", "sound", "a", "--rating", "6"}, false, "--rating expects one of 0 | 1 | 2 | 3 | 4 | 5, got: 6",
       std::nullopt},
      {{"export", "files", "--dest", "   "}, false, "--dest expects a path, got an empty value", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Unreleased env(c.unreleased);
    auto got = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<CmdError>(got));
    const auto& e = std::get<CmdError>(got);
    EXPECT_EQ(e.code, "badArgs");
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.hint, c.hint);
  }
}

TEST(ParseArgs, NotACommandAndHelp) {
  Unreleased env(false);
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({})));
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"-x"})));
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"--something"})));
  struct Case {
    std::vector<std::string> args;
    HelpRequest::Kind kind;
  };
  const Case cases[] = {
      {{"--help"}, HelpRequest::Kind::All},
      {{"-h"}, HelpRequest::Kind::All},
      {{"get", "--help"}, HelpRequest::Kind::Verb},
      {{"get", "status", "--help"}, HelpRequest::Kind::Command},
      // --help wins wherever it stands, also where a value was expected
      {{"get", "status", "--limit", "--help"}, HelpRequest::Kind::Command},
      {{"search", "sounds", "--q", "x", "--bogus", "--help"}, HelpRequest::Kind::Command},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto got = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<HelpRequest>(got));
    EXPECT_EQ(std::get<HelpRequest>(got).kind, c.kind);
  }
  // "-h" after the verb is an ordinary argument
  EXPECT_TRUE(std::holds_alternative<CmdError>(parse({"get", "status", "-h"})));
}

TEST(ParseArgs, ValuesFlagsAndPaths) {
  auto got = parse({"search", "sounds", "--q", "-", "--tag", "A", "--tag", "B", "--fields", "id", "--limit", "+20"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommand>(got));
  auto cmd = std::get<ParsedCommand>(got);
  EXPECT_EQ(cmd.flags["q"], std::vector<std::string>{"-"});
  EXPECT_EQ(cmd.flags["tag"], (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(cmd.flags["fields"], std::vector<std::string>{"id"}) << "its own option, sent to the program";
  EXPECT_TRUE(cmd.client_flags.empty());

  cmd = std::get<ParsedCommand>(parse({"get", "libraries", "--format", "tsv"}));
  EXPECT_EQ(cmd.client_flags["format"], std::vector<std::string>{"tsv"});
  EXPECT_TRUE(cmd.flags.empty());

  cmd = std::get<ParsedCommand>(parse({"update", "collection", "scratch:", "--add", "take1.wav"}));
  EXPECT_EQ(cmd.flags["add"], std::vector<std::string>{"/work/a/take1.wav"});
  cmd = std::get<ParsedCommand>(parse({"update", "collection", "scratch:", "--add", "  {\"q\":\"rain\"}"}));
  EXPECT_EQ(cmd.flags["add"], std::vector<std::string>{"  {\"q\":\"rain\"}"});
  cmd = std::get<ParsedCommand>(parse({"update", "collection", "scratch:", "--add", "-"}));
  EXPECT_EQ(cmd.flags["add"], std::vector<std::string>{"-"});
  cmd = std::get<ParsedCommand>(parse({"export", "files", "--dest", "../out"}));
  EXPECT_EQ(cmd.flags["dest"], std::vector<std::string>{"/work/out"});
  cmd = std::get<ParsedCommand>(parse({"probe", "files", "x/./y.wav", "-", "/abs.wav"}));
  EXPECT_EQ(cmd.refs, (std::vector<std::string>{"/work/a/x/y.wav", "-", "/abs.wav"}));
  // --from waives the minimum count only
  EXPECT_TRUE(std::holds_alternative<ParsedCommand>(parse({"probe", "files", "--from", "list.txt"})));
  EXPECT_TRUE(std::holds_alternative<CmdError>(parse({"show", "sound", "a", "b", "--range", "1"})));
  // word references are sent as typed
  cmd = std::get<ParsedCommand>(parse({"update", "sound", "./a.wav"}));
  EXPECT_EQ(cmd.refs, std::vector<std::string>{"./a.wav"});
}

TEST(ParseArgs, SuggestionsCountCharactersNotBytes) {
  EXPECT_EQ(suggest_verb("serch"), "search");
  EXPECT_EQ(suggest_verb("gét"), "get");  // one substitution, though two bytes differ
  EXPECT_EQ(suggest_verb("zzzzzz"), std::nullopt);
  EXPECT_EQ(suggest_verb("ge"), "get") << "ties go to the verb that comes first";
}

}  // namespace
}  // namespace orvane::cli
