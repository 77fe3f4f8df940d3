// Command lines parsed against the table: outcomes, messages and hints.
#include "cli/parse_args.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace orvane::cli {
namespace {

// Fixes ORVANE_CLI_SHOW_UNRELEASED for the guard's lifetime. Passing false removes the variable
// instead of leaving it alone, so a value inherited from the shell that runs the tests cannot
// change the expected hints. The environment belongs to the whole process, so the guard must stand
// before the parse it is meant to affect.
struct Unreleased {
  explicit Unreleased(bool on) {
    if (on) ::setenv("ORVANE_CLI_SHOW_UNRELEASED", "1", 1);
    else ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED");
  }
  // Unsets the variable whichever way the guard was built. A value that was there before is not
  // put back, so a guard nested inside another would also end the outer one's setting.
  ~Unreleased() { ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED"); }
};

// Every parse in these tests gets /work/a as its current folder, which is where the expected
// absolute paths come from: ../out becomes /work/out. The result is a variant holding a CmdError,
// a NotACommand, a HelpRequest or a ParsedCommand, so callers check which one they hold before
// reading it.
CliParse parse(std::vector<std::string> args) { return parse_cli_args(args, "/work/a"); }

// Messages and hints are compared as whole strings, so rewording one in the parser or the command
// table means changing its row here too. A row with several things to object to also fixes which
// is reported: update sounds --plan {} --yes --dry-run --zzz must name --zzz, as the two options
// before it may stand beside a plan.
TEST(ParseArgs, ErrorsCarryTheirMessageAndHint) {
  struct Case {
    std::vector<std::string> args;
    // Whether the variable is set for this row. It changes hints, not messages: serch sounds is an
    // unknown command both ways, but only with true does the hint suggest 'search'.
    bool unreleased;
    std::string message;
    // nullopt expects that the error has no hint at all; an optional holding an empty string would
    // not compare equal to it.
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
      // A path command's count in the parser's own words.
      {{"show", "sound"}, false, "show sound takes <path> (absolute, or relative to the current folder) (got 0)",
       "see: orvane show sound --help"},
      {{"show", "similar", "a.wav", "b.wav"}, false,
       "show similar takes <path> (absolute, or relative to the current folder) (got 2)", "see: orvane show similar --help"},
      // The commands' own words where they have them.
      {{"update", "sound"}, false, "update sound takes exactly one sound", "use update sounds for several"},
      {{"update", "sound", "a.wav", "b.wav", "--rating", "3"}, false, "update sound takes exactly one sound",
       "use update sounds for several"},
      {{"update", "collection", "--name", "x"}, false, "update collection takes exactly one collection",
       "e.g. update collection collection:Ep03 --name Ep04"},
      {{"update", "tag", "--name", "x"}, false, "update tag takes one tag (tag:<path> or tag:#<id>)", std::nullopt},
      {{"update", "folder", "colfolder:A", "colfolder:B"}, false, "update folder takes one folder", std::nullopt},
      {{"update", "library", "library:A", "library:B"}, false, "update library takes one library", "use update libraries for several"},
      {{"update", "library-set", "--name", "x"}, false, "update library-set takes one library set", std::nullopt},
      {{"export", "library", "--dest", "/tmp"}, false, "export library needs the libraries to write",
       "give library:<name>, library:#<id> or libfolder:<name> (every library in that library folder)"},
      {{"delete", "collection", "--yes"}, false, "give the collections to delete (collection:<name> or collection:#<id>)", std::nullopt},
      {{"delete", "folder"}, false, "give the folders to delete (colfolder:<name> or libfolder:<name>)", std::nullopt},
      {{"delete", "tag"}, false, "give the tags to delete (tag:<path> or tag:#<id>)", std::nullopt},
      {{"delete", "library-set"}, false, "give the library sets to delete (library-set:<name>)", std::nullopt},
      // Choices the commands refuse in their own words.
      {{"search", "sounds", "--strength", "High"}, false, "strength expects high | medium | low, got: High", std::nullopt},
      {{"get", "stats", "--tag", "A", "--tag-mode", "ALL"}, false, "--tag-mode expects all | any, got: ALL", std::nullopt},
      {{"create", "folder", "--name", "x", "--top", "tags"}, false, "--top takes collections or libraries, got: tags", std::nullopt},
      {{"update", "folder", "--top", "Libraries", "--sort-children", "name"}, false,
       "--top takes collections or libraries, got: Libraries", std::nullopt},
      {{"update", "library", "library:A", "--realtime-updates", "yes"}, false, "--realtime-updates takes on or off, got: yes",
       std::nullopt},
      {{"update", "libraries", "library:A", "--realtime-updates=ON"}, false, "--realtime-updates takes on or off, got: ON",
       std::nullopt},
      // Integers the commands refuse in their own words.
      {{"create", "tag", "--name", "x", "--position", "-1"}, false, "--position expects a position from 1 (1 = first), got: -1",
       std::nullopt},
      {{"update", "collection", "collection:A", "--move-item", "x", "--to-position", "first"}, false,
       "--to-position expects a position from 1 (1 = first), got: first", std::nullopt},
      {{"update", "sounds", "--in", "home:", "--rating", "3", "--take", "ten"}, false, "--take expects a number from 1, got: ten",
       std::nullopt},
      {{"search", "sounds", "--similar-to", "a.wav", "--min-seed-hits", "+"}, false,
       "--min-seed-hits expects a non-negative integer up to 4294967295, got: +", std::nullopt},
      // Choices without words of their own.
      {{"search", "sounds", "--q-fields", "Name"}, false,
       "--q-fields expects one of name | dir | title | producer | description | genre | ucs, got: Name", std::nullopt},
      {{"get", "stats", "--group-by", "folder"}, false,
       "--group-by expects one of library | libfolder | collection | colfolder | library-set | tag, got: folder", std::nullopt},
      {{"update", "library", "library:A", "--top", "collections"}, false, "--top expects one of libraries, got: collections",
       std::nullopt},
      {{"get", "tags", "--format", "xml"}, false, "--format expects one of json | ndjson | paths | ids | tsv | csv, got: xml",
       std::nullopt},
      // A byte that is not UTF-8 is echoed as \xNN, never as another character.
      {{"get", "tags", "--format", "js\xFFon"}, false,
       "--format expects one of json | ndjson | paths | ids | tsv | csv, got: js\\xFFon", std::nullopt},
      {{"get", "tags", "--tre\xFF\xFE"}, false, "unknown option for get tags: --tre\\xFF\\xFE", "get tags takes: --tree"},
      {{"get", "st\xE9tus"}, false, "unknown target for get: st\\xE9tus", "run: orvane --help"},
      {{"s\xC3"}, false, "unknown command: s\\xC3", "run: orvane help"},
      {{"probe", "files"}, false, "probe files takes <path>... (absolute, or relative to the current folder), or - to read one path per line from "
       "standard input (got 0)",
       "see: orvane probe files --help"},
      // A plan carries every change.
      {{"update", "tags", "tag:A", "--plan", "{}"}, false, "--plan takes no references; put the targets in the plan's ops",
       R"(e.g. {"ops":[{"op":"rename","target":"collection:Ep03","name":"Ep04"}]})"},
      {{"update", "collections", "--plan", "{}", "--name", "x"}, false,
       "--plan cannot be combined with --name; put every change in the plan's ops", std::nullopt},
      {{"update", "sounds", "--rating", "3", "--plan=-"}, false,
       "--plan cannot be combined with --rating; put every change in the plan's ops", std::nullopt},
      {{"update", "sounds", "--plan", "{}", "--yes", "--dry-run", "--zzz"}, false,
       "--plan cannot be combined with --zzz; put every change in the plan's ops", std::nullopt},
      // Options begin with "--"; --name=value is --name value.
      {{"search", "sounds", "-q", "x"}, false, "unknown option for search sounds: -q",
       "options begin with --; write a path that begins with - as ./-q"},
      {{"probe", "files", "-loud.wav"}, false, "unknown option for probe files: -loud.wav",
       "options begin with --; write a path that begins with - as ./-loud.wav"},
      {{"search", "sounds", "--limit=x"}, false, "--limit expects a non-negative integer up to 4294967295, got: x", std::nullopt},
      {{"search", "sounds", "--all=yes"}, false, "--all takes no value", std::nullopt},
      {{"get", "tags", "--nope=3"}, false, "unknown option for get tags: --nope", "get tags takes: --tree"},
      {{"search", "sounds", "--q"}, false, "--q requires a value", std::nullopt},
      {{"search", "sounds", "--q", "--all"}, false, "--q requires a value", std::nullopt},
      {{"search", "sounds", "--limit", "10", "--limit", "20"}, false, "--limit can be given only once", std::nullopt},
      {{"search", "sounds", "--limit", "-1"}, false, "--limit expects a non-negative integer up to 4294967295, got: -1", std::nullopt},
      {{"get", "status", "--format", "json"}, false, "unknown option for get status: --format",
       "get status takes no options (see: orvane get status --help)"},
      {{"get", "tags", "--nope"}, false, "unknown option for get tags: --nope", "get tags takes: --tree"},
      {{"get", "tags", "--"}, false, "unknown option for get tags: --", "get tags takes: --tree"},
      {{"export", "files", "--dest", "   "}, false, "--dest expects a path, got an empty value", std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows have no name, so a failure is identified by its printed argument list.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Built anew for each row and before parse() runs. It goes out of scope at the end of the
    // iteration, so one row's setting does not reach the next.
    Unreleased env(c.unreleased);
    auto got = parse(c.args);
    // Must come before the std::get below, which throws when the variant holds another type. A
    // failed ASSERT returns from the test, so the rows after it are not run.
    ASSERT_TRUE(std::holds_alternative<CmdError>(got));
    const auto& e = std::get<CmdError>(got);
    EXPECT_EQ(e.code, "badArgs");
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.hint, c.hint);
  }
}

// Covers the outcomes that are neither an error nor a parsed command. No arguments at all, or a
// first argument that begins with a dash and is not a help option, give NotACommand; an empty
// first word is different and is an unknown command in the error table.
TEST(ParseArgs, NotACommandAndHelp) {
  Unreleased env(false);
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({})));
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"-x"})));
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"--something"})));
  struct Case {
    std::vector<std::string> args;
    // How much help is asked for follows from the words before --help: none gives All, a verb
    // gives Verb, a verb with its target gives Command. The target has to exist, since get nope
    // --help is an unknown target error in the table above.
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

// What a shell user writes: --option=value, and the verbs read the rating.
TEST(ParseArgs, AttachedValuesAndRatingsAsWritten) {
  // The name ends at the first equals sign and the rest is the value untouched, so --q=a=b stores
  // a=b. The std::get calls in this test have no check before them: if the parse is refused they
  // throw, and that fails the test.
  auto cmd = std::get<ParsedCommand>(parse({"search", "sounds", "--limit=2", "--q=a=b", "--where=length>3", "--all"}));
  EXPECT_EQ(cmd.flags["limit"], std::vector<std::string>{"2"});
  EXPECT_EQ(cmd.flags["q"], std::vector<std::string>{"a=b"});
  EXPECT_EQ(cmd.flags["where"], std::vector<std::string>{"length>3"});
  // An option that takes no value is stored as the text "true" when given. Writing a value onto
  // it, as in --all=yes, is an error.
  EXPECT_EQ(cmd.flags["all"], std::vector<std::string>{"true"});
  cmd = std::get<ParsedCommand>(parse({"get", "libraries", "--format=tsv", "--fields=id,name"}));
  EXPECT_EQ(cmd.client_flags["format"], std::vector<std::string>{"tsv"});
  // The parser keeps the comma list as one value; splitting it into columns is left to the code
  // that prints the table.
  EXPECT_EQ(cmd.client_flags["fields"], std::vector<std::string>{"id,name"});
  cmd = std::get<ParsedCommand>(parse({"export", "files", "--dest=../out", "--q="}));
  EXPECT_EQ(cmd.flags["dest"], std::vector<std::string>{"/work/out"});
  // An empty value attached with the equals sign counts as given and is stored as one empty
  // string. A bare --q with nothing after it is refused instead.
  EXPECT_EQ(cmd.flags["q"], std::vector<std::string>{""});
  // A rating is one of its six choices as written.
  EXPECT_EQ(std::get<ParsedCommand>(parse({"update", "sound", "a.wav", "--rating", "0"})).flags["rating"],
            std::vector<std::string>{"0"});
  // The choices are compared as text, not as numbers: +3 and 03 would both read as 3 but are
  // refused, although --limit accepts +20.
  for (const char* rating : {"+3", "03", "00005", "6", "-1", ""}) {
    SCOPED_TRACE(rating);
    // The rating stands as its own argument here, so -1 has to be taken as the value of --rating
    // and not as an unknown option. Only then does the message about the choices appear.
    auto parsed = parse({"update", "sounds", "--in", "library:A", "--rating", rating});
    ASSERT_TRUE(std::holds_alternative<CmdError>(parsed));
    EXPECT_EQ(std::get<CmdError>(parsed).message, std::string("--rating expects one of 0 | 1 | 2 | 3 | 4 | 5, got: ") + rating);
  }
  // The leading ./ keeps a file name that starts with a dash from being read as an option, and a
  // lone dash is accepted as a reference.
  EXPECT_TRUE(std::holds_alternative<ParsedCommand>(parse({"probe", "files", "./-loud.wav", "-"})));
}

TEST(ParseArgs, ValuesFlagsAndPaths) {
  // Repeated --tag values gather in the order given, while a second --limit would be an error. The
  // lone dash after --q is an ordinary value, whereas a following word such as --all would leave
  // --q without one.
  auto got = parse({"search", "sounds", "--q", "-", "--tag", "A", "--tag", "B", "--fields", "id", "--limit", "+20"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommand>(got));
  auto cmd = std::get<ParsedCommand>(got);
  EXPECT_EQ(cmd.flags["q"], std::vector<std::string>{"-"});
  EXPECT_EQ(cmd.flags["tag"], (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(cmd.flags["fields"], std::vector<std::string>{"id"}) << "its own option, sent to the program";
  // Indexing client_flags with an absent key would create an entry, so emptiness is checked
  // without looking up any key first.
  EXPECT_TRUE(cmd.client_flags.empty());

  // The same kind of option can land in either map: for get libraries, --format is kept in
  // client_flags and flags stays empty, while --fields of search sounds went into flags above.
  cmd = std::get<ParsedCommand>(parse({"get", "libraries", "--format", "tsv"}));
  EXPECT_EQ(cmd.client_flags["format"], std::vector<std::string>{"tsv"});
  EXPECT_TRUE(cmd.flags.empty());

  // Unlike --dest, the value of --add is not joined to the current folder. It may be a path, a
  // JSON query or a lone dash, so it passes through exactly as typed, leading blanks included.
  cmd = std::get<ParsedCommand>(parse({"update", "collection", "scratch:", "--add", "take1.wav"}));
  EXPECT_EQ(cmd.flags["add"], std::vector<std::string>{"take1.wav"}) << "resolved with the client's inputs";
  cmd = std::get<ParsedCommand>(parse({"update", "collection", "scratch:", "--add", "  {\"q\":\"rain\"}"}));
  EXPECT_EQ(cmd.flags["add"], std::vector<std::string>{"  {\"q\":\"rain\"}"});
  cmd = std::get<ParsedCommand>(parse({"update", "collection", "scratch:", "--add", "-"}));
  EXPECT_EQ(cmd.flags["add"], std::vector<std::string>{"-"});
  cmd = std::get<ParsedCommand>(parse({"export", "files", "--dest", "../out"}));
  EXPECT_EQ(cmd.flags["dest"], std::vector<std::string>{"/work/out"});
  cmd = std::get<ParsedCommand>(parse({"probe", "files", "x/./y.wav", "-", "/abs.wav"}));
  // Path references are made absolute and tidied: x/./y.wav under /work/a becomes /work/a/x/y.wav.
  // An absolute path stays as it is, and the dash is not mistaken for a file name.
  EXPECT_EQ(cmd.refs, (std::vector<std::string>{"/work/a/x/y.wav", "-", "/abs.wav"}));
  // --from waives the minimum count only
  EXPECT_TRUE(std::holds_alternative<ParsedCommand>(parse({"probe", "files", "--from", "list.txt"})));
  // show sound takes one path, and two are given. Only the refusal is checked here, not its
  // wording.
  EXPECT_TRUE(std::holds_alternative<CmdError>(parse({"show", "sound", "a", "b", "--range", "1"})));
  // word references are sent as typed
  cmd = std::get<ParsedCommand>(parse({"update", "sound", "./a.wav"}));
  // update sound keeps ./a.wav, whereas probe files would have turned it into /work/a/a.wav; which
  // of the two happens depends on the command.
  EXPECT_EQ(cmd.refs, std::vector<std::string>{"./a.wav"});
}

// Calls suggest_verb directly and without an Unreleased guard, because the variable decides
// whether parse() puts a suggestion in its hint, as the two serch rows of the error table show.
TEST(ParseArgs, SuggestionsCountCharactersNotBytes) {
  EXPECT_EQ(suggest_verb("serch"), "search");
  EXPECT_EQ(suggest_verb("gét"), "get");  // one substitution, though two bytes differ
  // With no verb close enough there is no suggestion, and the hint then falls back to the plain
  // help line, as for xyzzyq in the error table.
  EXPECT_EQ(suggest_verb("zzzzzz"), std::nullopt);
  EXPECT_EQ(suggest_verb("ge"), "get") << "ties go to the verb that comes first";
}

}  // namespace
}  // namespace orvane::cli
