// docs/command-line.md against the help the client prints: every command and
// option the help lists has its place on the page, each command's section
// opens with the description its help prints, and the page documents no
// command the help does not know.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cmd_error.h"
#include "cli/help.h"

namespace orvane::cli {
namespace {

// What `orvane help …` prints for these words.
std::string printed_help(const std::vector<std::string>& words) {
  auto got = help_handler(words);
  return std::holds_alternative<LocalOutcome>(got) ? std::get<LocalOutcome>(got).out : std::get<LocalError>(got).text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "get status" from "  get status         Whether Orvane is ready…": a
// description starts with a capital, verbs and targets never do.
std::vector<std::string> listed_commands(const std::string& listing) {
  std::vector<std::string> commands;
  bool inside = false;
  for (const auto& line : lines_of(listing)) {
    if (line == "Commands:") {
      inside = true;
    } else if (inside && line.empty()) {
      break;
    } else if (inside) {
      auto words = words_of(line);
      std::string command = words.at(0);
      if (words.size() > 1 && words[1][0] >= 'a' && words[1][0] <= 'z') command += " " + words[1];
      commands.push_back(command);
    }
  }
  return commands;
}

// "--in" from "  --in <value>     Limit to a range…" in the Options section.
std::vector<std::string> listed_options(const std::string& help) {
  std::vector<std::string> options;
  bool inside = false;
  for (const auto& line : lines_of(help)) {
    if (line == "Options:") {
      inside = true;
    } else if (inside && line.empty()) {
      break;
    } else if (inside && line.rfind("  --", 0) == 0) {
      options.push_back(words_of(line).at(0));
    }
  }
  return options;
}

// The description a command's help opens with: its first paragraph, joined on one line.
std::string first_paragraph(const std::string& text) {
  std::string joined;
  bool started = false;
  for (const auto& line : lines_of(text)) {
    if (line.empty()) {
      if (started) break;
      continue;
    }
    started = true;
    joined += (joined.empty() ? "" : " ") + line;
  }
  return joined;
}

// The page's command sections: "### `orvane get status`" up to the next heading.
std::map<std::string, std::string> page_sections(const std::string& page) {
  std::map<std::string, std::string> sections;
  const std::string open = "### `orvane ";
  std::string* current = nullptr;
  for (const auto& line : lines_of(page)) {
    if (line.rfind(open, 0) == 0 && line.size() > open.size() && line.back() == '`') {
      current = &sections[line.substr(open.size(), line.size() - open.size() - 1)];
    } else if (line.rfind("#", 0) == 0) {
      current = nullptr;
    } else if (current) {
      *current += line + "\n";
    }
  }
  return sections;
}

// The commands run in the page's console examples ("$ orvane-cli get status …").
std::set<std::string> example_commands(const std::string& page) {
  std::set<std::string> commands;
  for (const auto& line : lines_of(page)) {
    auto words = words_of(line);
    if (words.size() < 3 || words[0] != "$" || (words[1] != "orvane" && words[1] != "orvane-cli")) continue;
    if (words[2].rfind("--", 0) == 0) continue;  // a launch option, listed on its own
    std::string command = words[2];
    if (words.size() > 3 && words[3].rfind("-", 0) != 0) command += " " + words[3];
    commands.insert(command);
  }
  return commands;
}

using HelpOf = std::function<std::string(const std::vector<std::string>&)>;

// Every disagreement between the help and the page, one line each.
std::vector<std::string> disagreements(const HelpOf& help, const std::string& page) {
  std::vector<std::string> found;
  const auto commands = listed_commands(help({}));
  const auto sections = page_sections(page);
  std::set<std::string> known;
  for (const auto& command : commands) {
    known.insert(command);
    auto section = sections.find(command);
    if (section == sections.end()) {
      found.push_back("not on the page: orvane " + command);
      continue;
    }
    const std::string own_help = help(words_of(command));
    if (first_paragraph(own_help) != first_paragraph(section->second))
      found.push_back("another description on the page: orvane " + command);
    for (const auto& option : listed_options(own_help))
      if (section->second.find("`" + option) == std::string::npos)
        found.push_back("not in the section of orvane " + command + ": " + option);
  }
  for (const auto& [command, text] : sections)
    if (!known.count(command)) found.push_back("not in the help: orvane " + command);
  for (const auto& command : example_commands(page)) {
    const auto first = words_of(command).at(0);
    if (!known.count(command) && !known.count(first)) found.push_back("an example runs no command: orvane " + command);
  }
  return found;
}

struct UnreleasedOff {
  UnreleasedOff() { ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED"); }
};

std::string command_line_page() {
  const std::string path = std::string(ORVANE_SOURCE_DIR) + "/docs/command-line.md";
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::stringstream page;
  page << in.rdbuf();
  return page.str();
}

TEST(CommandLinePage, AgreesWithTheHelpTheProgramPrints) {
  UnreleasedOff off;
  ASSERT_FALSE(listed_commands(printed_help({})).empty()) << "the help listing was not understood";
  for (const auto& line : disagreements(printed_help, command_line_page())) ADD_FAILURE() << line;
}

// A script reads a refusal by its code: each code the program can answer has
// its row with the exit status it gives.
TEST(CommandLinePage, NamesEveryErrorCodeWithItsExitStatus) {
  const std::string page = command_line_page();
  for (std::string_view code : error_codes()) {
    const std::string row = "| `" + std::string(code) + "` | " + std::to_string(exit_code_for(code)) + " |";
    EXPECT_NE(page.find(row), std::string::npos) << "no row " << row;
  }
}

// The launch options the help prints are each said on the page.
TEST(CommandLinePage, NamesEveryLaunchOption) {
  UnreleasedOff off;
  const std::string page = command_line_page();
  std::set<std::string> options;
  bool inside = false;
  for (const auto& line : lines_of(printed_help({}))) {
    if (line.starts_with("Launch options")) inside = true;
    if (!inside) continue;
    for (auto word : words_of(line)) {
      word.erase(0, word.find_first_not_of("[("));
      if (word.starts_with("--") && word.size() > 2) options.insert(word.substr(0, word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-")));
    }
  }
  ASSERT_TRUE(options.contains("--probe-audio")) << "the launch options were not understood";
  for (const auto& option : options) EXPECT_NE(page.find(option), std::string::npos) << "not on the page: " << option;
}

// The check on a help of two commands and small pages: each kind of
// disagreement is found, and a page that agrees passes.
TEST(CommandLinePage, FindsEachKindOfDisagreement) {
  const HelpOf help = [](const std::vector<std::string>& words) -> std::string {
    if (words.empty())
      return "Usage: orvane <verb>\n\nCommands:\n  get status         Whether it runs.\n"
             "  get tags           List the tags.\n  undo               Undo the last change.\n\nExit codes:\n";
    if (words == std::vector<std::string>{"get", "tags"})
      return "List the tags.\n\nUsage: orvane get tags [--tree]\n\nOptions:\n  --tree       Nest them.\n"
             "  --format <json|tsv>    Output format.\n\nResult fields:\n  id  integer\n";
    if (words == std::vector<std::string>{"get", "status"}) return "Whether it runs.\n\nUsage: orvane get status\n\n";
    return "Undo.\n\nUsage: orvane " + words.at(0) + "\n\n";
  };
  const std::string agreeing =
      "# The command line\n\n```console\n$ orvane-cli get tags --tree\n$ orvane undo\n```\n\n"
      "### `orvane get status`\n\nWhether it runs.\n\n### `orvane get tags`\n\nList the tags.\n\n- `--tree`: Nest them.\n"
      "- `--format <json|tsv>`: Output format.\n\n### `orvane undo`\n\nUndo.\n";
  struct Case {
    std::string name;
    std::string page;
    std::vector<std::string> found;
  };
  auto replaced = [&](std::string from, std::string to) {
    std::string page = agreeing;
    page.replace(page.find(from), from.size(), to);
    return page;
  };
  const std::vector<Case> cases = {
      {"agrees", agreeing, {}},
      {"a command left out", replaced("### `orvane undo`\n\nUndo.\n", ""), {"not on the page: orvane undo"}},
      {"an option left out", replaced("- `--format <json|tsv>`: Output format.\n", ""),
       {"not in the section of orvane get tags: --format"}},
      {"an option only in another command's section",
       replaced("- `--tree`: Nest them.\n", "") + "\nTakes `--tree` too.\n",
       {"not in the section of orvane get tags: --tree"}},
      {"a description the help does not print", replaced("Whether it runs.\n\n###", "Whether it runs, and why.\n\n###"),
       {"another description on the page: orvane get status"}},
      {"a command the help does not know", agreeing + "\n### `orvane get moods`\n\nList moods.\n",
       {"not in the help: orvane get moods"}},
      {"an example of a removed command", replaced("$ orvane undo", "$ orvane-cli get moods --tree"),
       {"an example runs no command: orvane get moods"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(disagreements(help, c.page), c.found);
  }
}

}  // namespace
}  // namespace orvane::cli
