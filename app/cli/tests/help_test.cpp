// Help texts and the describe schema, made by the client from the table.
#include "cli/help.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <utility>

#include "cli/parse_args.h"
#include "command_docs.h"
#include "field_descriptions.h"

namespace orvane::cli {
namespace {

// Checks the help texts and the describe schema by calling their makers in this process, with no
// running app. Tests compare either with literal text or with a walk over command_table(), so a
// new command falls under the general rules without a new test. help_of turns a success or an
// error into plain text for both kinds of check. Unreleased sets an environment variable for the
// rest of its scope and removes it at the end. The variable belongs to the whole process and
// changes what help answers, so where it is created within a test matters.
struct Unreleased {
  Unreleased() { ::setenv("ORVANE_CLI_SHOW_UNRELEASED", "1", 1); }
  ~Unreleased() { ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED"); }
};

std::string help_of(std::vector<std::string> refs) {
  // Both outcomes come back as text, so a caller can tell an error from real help only by the
  // words. An answer that is neither of the two types makes std::get throw, which fails the test.
  auto got = help_handler(refs);
  return std::holds_alternative<LocalOutcome>(got) ? std::get<LocalOutcome>(got).out : std::get<LocalError>(got).text;
}

TEST(Help, TextsFollowTheTable) {
  // These two run before the switch is set: the hint then points to the general help. The same
  // unknown word is asked again below with the switch on, where the hint lists the verbs instead.
  EXPECT_EQ(help_of({"foo"}), "unknown command: foo\nhint: run: orvane --help");
  EXPECT_EQ(help_of({"get", "foo"}), "unknown command: get foo\nhint: run: orvane --help");
  Unreleased on;
  auto verb = help_of({"get"});
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(verb.rfind("Commands for 'get':\n", 0), 0u);
  // Each counted line ends in a newline: 1 title + 9 commands + 1 blank + 1 pointer = 12. Another
  // get command raises the number.
  EXPECT_EQ(std::count(verb.begin(), verb.end(), '\n'), 12) << verb;  // title, nine commands, blank, pointer
  EXPECT_EQ(help_of({"foo"}), "unknown command: foo\nhint: commands: help, describe, get, probe, search, show, play, export, update, "
                              "undo, redo, create, delete");
  auto undo = help_of({"undo"});
  EXPECT_NE(undo.find("Changes:\n  Reverts the last change made from the CLI or MCP (one level)."), std::string::npos);
  auto tags = help_of({"get", "tags"});
  EXPECT_NE(tags.find("Usage: orvane get tags [--tree] [--format <json|ndjson|paths|ids|tsv|csv>] [--encoding "
                      "<utf8-bom|utf8|sjis>] [--fields <value>]"),
            std::string::npos);
  EXPECT_EQ(help_of({"get", "status"}).find("Options:"), std::string::npos);
  auto search = help_of({"search", "sounds"});
  EXPECT_NE(search.find("[default: 5000]"), std::string::npos);
  // The padding between name, type and description is part of the expected text, so a change of
  // column widths fails here too.
  EXPECT_NE(search.find("  length_s         number   Length in seconds (the app's Length).\n"), std::string::npos) << search;
  EXPECT_NE(tags.find("  --fields <value>                   Columns for tsv/csv (repeat the flag for several columns). (repeatable)\n"),
            std::string::npos)
      << tags;
  EXPECT_NE(search.find("  --tag <value>                      Only sounds with this tag. (repeatable)\n"), std::string::npos);
  // Positions count from 1, as every tree command reads them.
  for (const auto& c : command_table())
    if (const OptionSpec* position = lookup_option(c, "position")) {
      // Commands without a --position are skipped, and the rest must share this exact sentence.
      EXPECT_EQ(position->description, "Position among its siblings, from 1 (1 = first).") << c.words();
    }
}

// The overview in the order and words the command line documents: the usage,
// the one line on flags, the commands, where to read more, what every change
// does, the exit codes.
TEST(Help, TheOverviewIsTheDocumentedOne) {
  const std::string all = help_of({});
  const std::string head =
      "Usage: orvane <verb> [<target>] [<refs>...] [--<flag> [<value>]]...\n\n"
      "Talks to the running Orvane. Each flag takes one value; repeat the flag for more values.\n\nCommands:\n"
      "  help               Show the commands, or the help of one verb or command.\n";
  // The head is anchored to the very start, so nothing may be printed before the usage line.
  EXPECT_EQ(all.rfind(head, 0), 0u) << all;
  const std::string tail =
      "Run 'orvane <verb> --help' or 'orvane <verb> <target> --help' for details.\n"
      "Run 'orvane describe --json' for the machine-readable schema.\n\n"
      "Changes:\n"
      "  Changes go to the same single-level Undo as MCP: 'orvane undo' reverts the last change made from the CLI or MCP, and "
      "'orvane redo' re-applies it.\n";
  // Despite its name, this part may stand anywhere in the text; the checks below settle what
  // follows it.
  EXPECT_NE(all.find(tail), std::string::npos) << all;
  // The leading newline makes each match a heading at the start of a line, not the same word
  // inside a sentence.
  const auto changes = all.find("\nChanges:\n"), exits = all.find("\nExit codes:\n  0  success\n  2  invalid arguments");
  ASSERT_NE(exits, std::string::npos);
  // A missing Changes heading fails here as well: npos is the largest size_t, so it cannot be less
  // than the other position.
  EXPECT_LT(changes, exits);
  // The log sentence, one blank line and the exit codes are matched as one string, which fixes
  // that they follow each other directly.
  EXPECT_NE(all.find("  Each change, including --dry-run, undo and redo, adds one line to cli-operations.log in the app's log folder "
                     "(About > Open log folder).\n\nExit codes:\n"),
            std::string::npos);
  Unreleased on;
  EXPECT_EQ(describe_json(true)["grammar"],
            "orvane <verb> [<target>] [<refs>...] [--<flag> [<value>]]... ; each flag takes one value, repeat the flag for more");
}

// Options whose description the command line documents word for word.
TEST(Help, OptionsAreDescribedInTheirDocumentedWords) {
  struct Case {
    const char* verb;
    const char* target;
    const char* option;
    const char* description;
  };
  const Case cases[] = {
      {"search", "sounds", "select",
       "Conditions as JSON ({\"all\"|\"any\"|\"not\": …}) from a file, or - for standard input. Cannot be combined with "
       "references or other condition flags."},
      {"update", "sounds", "select",
       "Conditions as JSON ({\"all\"|\"any\"|\"not\": …}) from a file, or - for standard input. Cannot be combined with "
       "references or other condition flags."},
      {"get", "tags", "fields", "Columns for tsv/csv (repeat the flag for several columns)."},
      {"get", "tags", "encoding", "Text encoding for --format csv (utf8-bom opens directly in Excel)."},
      {"get", "tags", "format", "Output format. ndjson ends with {\"end\":true,\"count\":N}; paths/ids print one value per line."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.target + " --" + c.option);
    // The command is dereferenced before anything is checked, so each row must name a verb and
    // target that are in the table. Only the option has its own assertion.
    const OptionSpec* option = lookup_option(*find_command(c.verb, std::string_view(c.target)), c.option);
    ASSERT_TRUE(option);
    EXPECT_EQ(option->description, c.description);
    // The suffix is added by help and is not part of the stored description, so it is expected
    // only for repeatable options. For get tags --fields the searched text ends in "several
    // columns). (repeatable)".
    EXPECT_NE(help_of({c.verb, c.target}).find(std::string(c.description) + (option->repeatable ? " (repeatable)" : "")),
              std::string::npos);
  }
}

// The words of one command line as a shell splits them: quotes and ~ only.
std::vector<std::string> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that an empty pair of quotes still counts as an argument:
  // a '' gives two words, the second one empty.
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    // Inside quotes only the same quote character ends the stretch; spaces, ~ and the other kind
    // of quote are taken as they are.
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ') {
      // Several spaces in a row add no empty words, because in_word is already false after the
      // first. The exchange empties word for the next one.
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
    } else {
      // Only a ~ that begins a word is replaced: ~/a becomes /home/me/a, while a~b stays as
      // written.
      word += c == '~' && !in_word ? std::string("/home/me") : std::string(1, c);
      in_word = true;
    }
  }
  // The last word has no space after it to push it out.
  if (in_word) words.push_back(word);
  return words;
}

// Every hint sends users to help that exists without any switch: the whole
// list, each verb's commands, each command with its result fields and
// examples, and every example is a command line the parser takes.
TEST(Help, HelpThatHintsNameExistsForEveryCommand) {
  const std::string all = help_of({});
  EXPECT_NE(all.find("Usage: orvane --show-in-library <file>"), std::string::npos) << "the launch options stay listed";
  for (const auto& c : command_table()) {
    SCOPED_TRACE(c.words());
    // The space after the words keeps a longer name from passing for a shorter one: "update tags"
    // does not count as "update tag".
    EXPECT_NE(all.find("  " + c.words() + " "), std::string::npos);
    const std::string verb = help_of({std::string(c.verb)});
    // A verb without a target has no list of commands under it, so its help is recognised by its
    // description.
    EXPECT_NE(verb.find(c.target ? c.words() : std::string(c.description)), std::string::npos) << verb;
    std::vector<std::string> refs{std::string(c.verb)};
    if (c.target) refs.push_back(std::string(*c.target));
    const std::string own = help_of(refs);
    // These two commands are exempt from the result fields section, here and in the schema test
    // below.
    if (c.verb != "help" && c.verb != "describe") {
      EXPECT_NE(own.find("Result fields:\n"), std::string::npos) << own;
    }
    const auto examples = command_examples(c.words());
    // Without this an empty list would skip the loop below and the command would pass with no
    // example tried.
    ASSERT_FALSE(examples.empty());
    for (auto example : examples) {
      SCOPED_TRACE(example);
      EXPECT_NE(own.find("  " + std::string(example) + "\n"), std::string::npos);
      // The part of a pipeline that runs this command.
      std::string_view line = example;
      // The example may start with something else that is piped into this command, so the line is
      // cut from where the command's own words begin.
      const auto at = line.find("orvane " + c.words());
      ASSERT_NE(at, std::string_view::npos);
      line = line.substr(at);
      // Cuts off what the output is piped into. The spaces around the bar are needed so that a bar
      // inside an argument does not end the line; with no pipe, find gives npos and the whole line
      // stays.
      line = line.substr(0, line.find(" | "));
      auto words = shell_words(line);
      // Drops the program name, as the parser is given only the arguments after it.
      words.erase(words.begin());
      auto parsed = parse_cli_args(words, "/work/a");
      ASSERT_TRUE(std::holds_alternative<ParsedCommand>(parsed))
          << (std::holds_alternative<CmdError>(parsed) ? std::get<CmdError>(parsed).message : std::string("help"));
      // Compares addresses, not contents: the parser must hand back the table's own entry. This
      // also catches an example that parses well but as a neighbouring command.
      EXPECT_EQ(std::get<ParsedCommand>(parsed).spec, &c);
    }
  }
  // Tables say what a spreadsheet or a script gets.
  const auto tags = help_of({"get", "tags"});
  // The line break and indent are part of the match, so wrapping this paragraph differently fails
  // the test.
  EXPECT_NE(tags.find("A csv cell\n  that starts with = + - or @ gets a leading apostrophe"), std::string::npos) << tags;
  EXPECT_NE(tags.find("tsv has none unless --encoding utf8-bom is given"), std::string::npos);
  EXPECT_EQ(help_of({"get", "status"}).find("Tables:"), std::string::npos);
  // The --sort example is one the query reads.
  auto search = help_of({"search", "sounds"});
  EXPECT_NE(search.find("--sort <value>"), std::string::npos);
  EXPECT_NE(search.find("length:desc"), std::string::npos);
  // This matches bare text anywhere in the help, so a flag whose name starts with --length would
  // fail it as well.
  EXPECT_EQ(search.find("-length"), std::string::npos);
}

// What the player verbs answer, in the words help and describe give.
TEST(Help, PlayerVerbFieldsSayWhatTheAppDid) {
  struct Case {
    const char* words;
    const char* field;
    const char* text;
  };
  const Case cases[] = {
      {"play toggle", "action",
       "What the app did: \"play\" (started the focused sound), \"stop\" (stopped) or \"none\" (nothing is selected in "
       "the list)."},
      {"play stop", "stopped", "It was playing and has been stopped (false = nothing was playing)."},
      {"show next", "moved", "The selection moved (false = already at the end of the list, or the list is empty)."},
      {"show previous", "auditioned",
       "The sound it moved to started playing (only when the app's auto play is on and set to play on selection, as with "
       "the arrow keys)."},
      {"show app", "focused", "Always true (a failure is an error)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.words) + " " + c.field);
    // Asks the description lookup directly, keyed by the command's words and the field name,
    // without going through the printed help.
    EXPECT_EQ(field_description(c.words, c.field), c.text);
  }
}

// Options whose words say what they take.
TEST(Help, SortAndRefreshSayWhatTheyTake) {
  const std::pair<const char*, const char*> options[] = {
      {"sort", "Sort key, optionally with :asc or :desc (e.g. length:desc)."},
      {"refresh", "Run a result:<token> selection again instead of using its snapshot."},
  };
  const CommandSpec* spec = find_command("search", "sounds");
  // Stops the test here, since the loop dereferences the command for each option.
  ASSERT_NE(spec, nullptr);
  for (const auto& [name, text] : options) {
    SCOPED_TRACE(name);
    const OptionSpec* option = lookup_option(*spec, name);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->description, text);
  }
}

// Every --dest takes a folder, and says what is written into it, in --help
// and in describe alike.
TEST(Help, EveryDestSaysItTakesAFolder) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"export", "metadata"}, "to write the metadata file into, named orvane-metadata-<yyyymmdd-hhmmss>.<format>"},
      {{"export", "files"}, "to write the files into"},
      {{"export", "library"}, "to write the .ovlib files into"},
  };
  const auto described = describe_json(true)["commands"];
  std::size_t with_dest = 0;
  // Adds 1 for each command that has the option, because the comparison gives a bool.
  for (const auto& c : command_table()) with_dest += lookup_option(c, "dest") != nullptr;
  EXPECT_EQ(with_dest, std::size(cases)) << "a new --dest needs its row here";
  for (const auto& [words, what] : cases) {
    const std::string name = words[0] + " " + words[1];
    SCOPED_TRACE(name);
    const std::string help = help_of(words);
    // The match begins at the newline before the option, so +1 gives the start of its line. If
    // nothing is found, npos + 1 wraps round to 0, a value no real match can give, and the next
    // line tests for it.
    const auto dest = help.find("\n  --dest <path>") + 1;
    ASSERT_NE(dest, 0u) << help;
    // Takes just this option's line, so that words from a neighbouring option cannot satisfy the
    // checks.
    const std::string line = help.substr(dest, help.find('\n', dest) - dest);
    EXPECT_NE(line.find("Required. An existing folder outside the libraries"), std::string::npos) << line;
    EXPECT_NE(line.find(what), std::string::npos) << line;
    // Commands and flags are arrays in the schema, so both are found by comparing names.
    for (const auto& c : described) {
      if (c["name"] != name) continue;
      for (const auto& o : c["flags"]) {
        if (o["name"] == "dest") {
          EXPECT_NE(o["description"].get<std::string>().find(what), std::string::npos) << o;
        }
      }
    }
  }
}

TEST(Help, DescribeSchema) {
  // The argument decides whether the extra parts, such as the grammar, are included. The command
  // list must be the same either way, which the last check of this test compares.
  auto plain = describe_json(false);
  EXPECT_FALSE(plain.contains("grammar"));
  EXPECT_FALSE(plain["reply"].contains("items_formats"));
  auto full = describe_json(true);
  // Both sizes are fixed numbers: adding or removing a command or an error code means changing
  // them here.
  ASSERT_EQ(full["commands"].size(), 44u);
  ASSERT_EQ(full["error_codes"].size(), 28u);
  // A write the disk refused (a full data folder) is one of the codes a script can meet.
  EXPECT_NE(std::find(full["error_codes"].begin(), full["error_codes"].end(), SortedJson{{"code", "writeFailed"}, {"exit", 5}}),
            full["error_codes"].end());
  const auto& commands = full["commands"];
  // Returns a copy of the command's entry, or a null value when no command has that name.
  auto find = [&](const std::string& name) {
    for (const auto& c : commands)
      if (c["name"] == name) return c;
    return SortedJson();
  };
  // search sounds has a JSON null here where show sound has the number 1. A command that takes no
  // references, like get status, has null for the whole refs entry.
  EXPECT_EQ(dump_compact(find("search sounds")["refs"]["max"]), "null");
  EXPECT_EQ(find("show sound")["refs"]["max"], 1);
  EXPECT_TRUE(find("get status")["refs"].is_null());
  EXPECT_EQ(find("get status")["output"]["kind"], "object");
  // A command that only reads has null here; one that changes something has its rules as text.
  EXPECT_TRUE(find("get status")["change_rules"].is_null());
  EXPECT_TRUE(find("delete tag")["change_rules"].is_string());
  // Result fields and examples for every command but the two local ones.
  for (const auto& c : commands) {
    SCOPED_TRACE(c["name"].get<std::string>());
    EXPECT_FALSE(c["examples"].empty());
    if (c["name"] != "help" && c["name"] != "describe") {
      EXPECT_FALSE(c["output"]["fields"].empty());
    }
  }
  // The position matters as well as the content: this must be the first field, with exactly these
  // three keys.
  EXPECT_EQ(find("get status")["output"]["fields"][0],
            (SortedJson{{"name", "app_version"}, {"type", "string"}, {"description", "Version of the running Orvane."}}));
  EXPECT_EQ(find("delete tag")["output"]["fields"][0]["name"], "matched") << "a change begins with its summary";
  // Every field says what it holds, in the command's own words where they differ.
  for (const auto& c : commands)
    for (const auto& f : c["output"]["fields"]) {
      SCOPED_TRACE(c["name"].get<std::string>() + " " + f["name"].get<std::string>());
      EXPECT_FALSE(f["description"].get<std::string>().empty());
    }
  auto field = [&](const std::string& command, const std::string& name) {
    // The entry is held in a variable because looping over a part of find's temporary result would
    // leave the loop reading freed memory.
    const SortedJson entry = find(command);
    for (const auto& f : entry["output"]["fields"])
      if (f["name"] == name) return f["description"].get<std::string>();
    // No such field gives an empty string, so the comparisons below fail and show the missing
    // text.
    return std::string();
  };
  EXPECT_EQ(field("export library", "bytes"), "Size of the .ovlib written. Null with --dry-run (the size is known only after writing).");
  EXPECT_EQ(field("search sounds", "id"), "<library_uuid>:<file_id>, or scratch:#<n> for a scratch item.");
  EXPECT_EQ(field("get tags", "path"), "Tag path from the top (\"Parent/Child\"), the form --tag and --add-tag take.");
  EXPECT_EQ(field("update sounds", "auto_detached"),
            "Tags that came off because a parent or child tag was added (a sound cannot have both, as in the app)");
  // A library export's dry run is shown, as the other changing exports' are.
  bool dry_run_example = false;
  // Held in a variable for the same reason as in the field lookup above.
  const SortedJson export_library = find("export library");
  // One example with --dry-run is enough; the flag stays true once it has been found.
  for (const auto& e : export_library["examples"])
    dry_run_example = dry_run_example || e.get<std::string>().find("--dry-run") != std::string::npos;
  EXPECT_TRUE(dry_run_example);
  EXPECT_EQ(dump_compact(plain["commands"]), dump_compact(full["commands"])) << "the same without the switch";
}

}  // namespace
}  // namespace orvane::cli
