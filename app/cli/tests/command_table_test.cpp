// Invariants of the command table and the option rules both sides share.
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::cli {
namespace {

// Calls the table's functions directly, with no program running. find_command turns a verb and an
// optional target into an entry of command_table(), lookup_option finds an option for that entry,
// and validate_option_value returns an error for a bad value or nothing for a good one. The tests
// follow that chain: first the table's shape, then exit codes, option lookup, and last the wording
// of refusals. Sizes, order and messages are compared exactly, so a change to the table usually
// needs a matching change here.
TEST(CommandTable, ShapeOfTheTable) {
  const auto& t = command_table();
  // A wrong size ends the test here, before t[24] is indexed below.
  ASSERT_EQ(t.size(), 44u);
  EXPECT_EQ(error_codes().size(), 28u);
  // Compared as a vector, so the order of the verbs counts as well as the names.
  EXPECT_EQ(distinct_verbs(), (std::vector<std::string_view>{"help", "describe", "get", "probe", "search", "show", "play",
                                                              "export", "update", "undo", "redo", "create", "delete"}));
  std::set<std::string> items, changing;
  for (const auto& c : t) {
    if (c.reply == ReplyKind::Items) items.insert(c.words());
    if (c.changes_data) changing.insert(c.words());
    // a verb has targets on every entry or is a single entry without
    auto targets = verb_targets(c.verb);
    // For example, undo has an entry without a target, so verb_targets("undo") must be empty.
    if (!c.target) {
      EXPECT_TRUE(targets.empty()) << c.words();
    }
    std::set<std::string_view> names;
    // insert(...).second is false for a repeated name. Only the command's own options are compared
    // with each other, so one may still share its name with a global option.
    for (const auto& o : c.options) EXPECT_TRUE(names.insert(o.name).second) << c.words() << " --" << o.name;
  }
  EXPECT_EQ(items, (std::set<std::string>{"probe files", "get libraries", "get library-sets", "get tags", "get collections",
                                          "get ucs", "search sounds", "get selection", "export files", "export library"}));
  EXPECT_EQ(changing.size(), 21u);
  // Compares addresses: the lookup returns the table's own entry, not a copy. Adding or removing
  // an entry before undo moves it from index 24.
  EXPECT_EQ(find_command("undo", std::nullopt), &t[24]);
  // A verb that needs a target finds nothing without one, and a verb without targets finds nothing
  // when given one.
  EXPECT_EQ(find_command("get", std::nullopt), nullptr);
  EXPECT_EQ(find_command("undo", "x"), nullptr);
}

TEST(CommandTable, ExitCodes) {
  struct Case {
    std::string_view code;
    int exit;
  };
  // "BADARGS" gets 5 where "badArgs" gets 2: codes match by exact case, and an unrecognised one
  // gets 5.
  for (auto [code, exit] : {Case{"badArgs", 2}, Case{"nameTaken", 2}, Case{"notRunning", 3}, Case{"unreadable", 4},
                            Case{"stale", 5}, Case{"unsupportedVersion", 5}, Case{"libraryBusy", 5}, Case{"BADARGS", 5}})
    EXPECT_EQ(exit_code_for(code), exit) << code;
}

TEST(CommandTable, OptionLookupAndShadowing) {
  // Dereferences the lookup unchecked, so the words passed must name an existing command.
  auto spec = [](std::string_view v, std::string_view t) -> const CommandSpec& { return *find_command(v, t); };
  // get libraries replies with items and so takes the global options; get status does not, and
  // --format is unknown there.
  EXPECT_EQ(lookup_option(spec("get", "libraries"), "format"), &global_options()[0]);
  EXPECT_EQ(lookup_option(spec("get", "status"), "format"), nullptr);
  const OptionSpec* own = lookup_option(spec("export", "metadata"), "format");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->choices, (std::vector<std::string_view>{"csv", "tsv", "json", "ndjson"}));
  const OptionSpec* fields = lookup_option(spec("search", "sounds"), "fields");
  ASSERT_NE(fields, nullptr);
  EXPECT_FALSE(fields->client_side);
  auto names = [](const std::vector<const OptionSpec*>& v) {
    std::vector<std::string_view> n;
    for (auto* o : v) n.push_back(o->name);
    return n;
  };
  EXPECT_EQ(names(options_for_display(spec("get", "tags"))),
            (std::vector<std::string_view>{"tree", "format", "encoding", "fields"}));
  // get tags lists fields after format and encoding. search sounds has its own fields, which comes
  // before them and is not repeated at the end.
  auto search = names(options_for_display(spec("search", "sounds")));
  EXPECT_EQ(std::vector<std::string_view>(search.end() - 3, search.end()),
            (std::vector<std::string_view>{"fields", "format", "encoding"}));
}

TEST(CommandTable, OptionValues) {
  OptionSpec limit;
  limit.name = "limit";
  limit.kind = OptionKind::Integer;
  // The last value is 2^64 - 1, the largest that fits 64 unsigned bits; one more is refused below
  // instead of wrapping to 0.
  for (auto ok : {"20", "+20", "0", "18446744073709551615"}) EXPECT_FALSE(validate_option_value(limit, ok)) << ok;
  for (auto bad : {"", "+", "-", "-5", "1e3", " 5", "18446744073709551616"}) {
    auto e = validate_option_value(limit, bad);
    ASSERT_TRUE(e) << bad;
    EXPECT_EQ(e->message, std::string("--limit expects a non-negative integer, got: ") + bad);
  }
  OptionSpec mode;
  mode.name = "tag-mode";
  mode.kind = OptionKind::Choice;
  mode.choices = {"all", "any"};
  EXPECT_FALSE(validate_option_value(mode, "all"));
  EXPECT_TRUE(validate_option_value(mode, "ALL")) << "choices are case-sensitive";
}

// The program checks a request's values against the table again: a choice
// or an integer whose command has words of its own for other values is
// refused in them there too, not in the table's general words.
TEST(CommandTable, ChoicesAndIntegersRefuseInTheirCommandsWords) {
  struct Case {
    const char* verb;
    const char* target;
    const char* option;
    const char* value;
    const char* message;
  };
  // The wording depends on the command as well as the option: a bad --top gets one sentence for a
  // folder and the general "expects one of" for update library.
  const Case cases[] = {
      {"search", "sounds", "strength", "High", "strength expects high | medium | low, got: High"},
      {"update", "sounds", "strength", "", "strength expects high | medium | low, got: "},
      {"get", "stats", "tag-mode", "both", "--tag-mode expects all | any, got: both"},
      {"export", "files", "tag-mode", "ALL", "--tag-mode expects all | any, got: ALL"},
      {"create", "folder", "top", "tags", "--top takes collections or libraries, got: tags"},
      {"update", "folder", "top", "Collections", "--top takes collections or libraries, got: Collections"},
      {"update", "library", "realtime-updates", "true", "--realtime-updates takes on or off, got: true"},
      {"update", "libraries", "realtime-updates", "On", "--realtime-updates takes on or off, got: On"},
      {"update", "library", "top", "collections", "--top expects one of libraries, got: collections"},
      {"search", "sounds", "q-fields", "Name",
       "--q-fields expects one of name | dir | title | producer | description | genre | ucs, got: Name"},
      {"update", "tag", "sort-children", "size", "--sort-children expects one of name, got: size"},
      // Integers, the same way.
      {"search", "sounds", "limit", "-1", "--limit expects a non-negative integer up to 4294967295, got: -1"},
      {"search", "sounds", "min-seed-hits", "1e3", "--min-seed-hits expects a non-negative integer up to 4294967295, got: 1e3"},
      {"update", "folder", "position", "-2", "--position expects a position from 1 (1 = first), got: -2"},
      {"create", "library-set", "position", "", "--position expects a position from 1 (1 = first), got: "},
      {"update", "collection", "to-position", "x", "--to-position expects a position from 1 (1 = first), got: x"},
      {"create", "collection", "take", "-5", "--take expects a number from 1, got: -5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.target + " --" + c.option);
    const OptionSpec* option = lookup_option(*find_command(c.verb, std::string_view(c.target)), c.option);
    // Fatal, as the pointer is dereferenced next; the remaining rows are then not run.
    ASSERT_TRUE(option);
    auto e = validate_option_value(*option, c.value);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, "badArgs");
    EXPECT_EQ(e->message, c.message);
    EXPECT_FALSE(e->hint);
  }
}

}  // namespace
}  // namespace orvane::cli
