// Help texts and the describe schema, made by the client from the table.
#include "cli/help.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace orvane::cli {
namespace {

struct Unreleased {
  Unreleased() { ::setenv("ORVANE_CLI_SHOW_UNRELEASED", "1", 1); }
  ~Unreleased() { ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED"); }
};

std::string help_of(std::vector<std::string> refs) {
  auto got = help_handler(refs);
  return std::holds_alternative<LocalOutcome>(got) ? std::get<LocalOutcome>(got).out : std::get<LocalError>(got).text;
}

TEST(Help, TextsFollowTheTable) {
  EXPECT_EQ(help_of({}).rfind("Usage: orvane --show-in-library <file>", 0), 0u) << "the launch usage without the switch";
  EXPECT_EQ(help_of({"foo"}), "unknown command: foo\nhint: run: orvane --help");
  EXPECT_EQ(help_of({"get", "foo"}), "unknown command: get foo\nhint: run: orvane --help");
  Unreleased on;
  auto verb = help_of({"get"});
  EXPECT_EQ(verb.rfind("Commands for 'get':\n", 0), 0u);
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
  EXPECT_NE(search.find("  --tag <value>                      Only sounds with this tag. (repeatable)\n"), std::string::npos);
}

TEST(Help, DescribeSchema) {
  auto plain = describe_json(false);
  EXPECT_FALSE(plain.contains("grammar"));
  EXPECT_FALSE(plain["reply"].contains("items_formats"));
  auto full = describe_json(true);
  ASSERT_EQ(full["commands"].size(), 44u);
  ASSERT_EQ(full["error_codes"].size(), 26u);
  const auto& commands = full["commands"];
  auto find = [&](const std::string& name) {
    for (const auto& c : commands)
      if (c["name"] == name) return c;
    return SortedJson();
  };
  EXPECT_EQ(dump_compact(find("search sounds")["refs"]["max"]), "null");
  EXPECT_EQ(find("show sound")["refs"]["max"], 1);
  EXPECT_TRUE(find("get status")["refs"].is_null());
  EXPECT_EQ(find("get status")["output"]["kind"], "object");
  EXPECT_TRUE(find("get status")["change_rules"].is_null());
  EXPECT_TRUE(find("delete tag")["change_rules"].is_string());
}

}  // namespace
}  // namespace orvane::cli
