// Help texts and the describe schema.
#include "cli/help.h"

#include <algorithm>
#include <optional>

#include "command_docs.h"

namespace orvane::cli {
namespace {

// Shown at the end of the general help only, not in the help of a verb or command. Each line
// carries its own newline, so help_text adds none after it; a line added here must end in one too.
constexpr std::string_view kLaunchUsage =
    "Usage: orvane --show-in-library <file>                 Reveal the file in the library\n"
    "       orvane --find-similar <file> [--range <s>-<e>]  Find sounds similar to the file (or to the span <s>-<e> in seconds)\n"
    "       orvane --find-similar <file> --delete-source-after-scratch-add\n"
    "                                                      Same, then delete <file> once it has been copied into Scratch\n"
    "                                                      (only for files inside your own temporary folder, $TMPDIR, $XDG_RUNTIME_DIR\n"
    "                                                      or Orvane's runtime folder, and outside every library; not with --range)\n"
    "       orvane --find-similar <file> --delete-source-after-scratch-add --delete-source-dir-if-empty\n"
    "                                                      Same, and also remove the folder of <file> if it is left empty\n"
    "                                                      (only a folder inside one of those temporary folders, never the folder itself)\n"
    "       orvane --probe-audio <file>                    Exit 0 if Orvane can read <file> as audio, 4 if it cannot\n"
    "                                                      (3 if Orvane is not running; no other option)\n"
    "Orvane must already be running. Exactly one of the options is required.\n";

// One table feeds both the exit code list of the general help and exit_codes in the describe
// schema, so an entry changed here changes in both. The entries appear in the order written.
const std::pair<int, std::string_view> kExitMeanings[] = {
    {0, "success"},
    {2, "invalid arguments (the message and a hint go to stderr)"},
    {3, "Orvane is not running (start the app first; the CLI never starts it)"},
    {4, "not readable (probe files: at least one file cannot be read; show: the file cannot be read)"},
    {5, "runtime error, including partial success and a connection to Orvane that could not be made or checked (the JSON reply goes to stdout)"},
};

// These notes appear in three places: after the specific rule in the help of each changing
// command, in the general help, and as changes.notes in the schema. Each entry is printed as one
// indented line. The limit of 100000 is written again as max_sounds_per_command in describe_json,
// so the two must change together.
constexpr std::string_view kChangeNotes[] = {
    "Changes go to the same single-level Undo as MCP: 'orvane undo' reverts the last change made from the CLI or MCP, and 'orvane redo' re-applies it.",
    "The next change (from the CLI or MCP) makes the previous one final: when one task needs two commands (for example tags, then sounds), only the second can be undone. Check the first with --dry-run before running it.",
    "Turning off the AI integration master switch in the app also discards the CLI's last change from Undo (turning off only the operation index does not).",
    "Every change command takes --dry-run (show what would change, change nothing). Deleting needs --yes.",
    "A command that changes nothing makes no Undo step: its undo_available is false and 'orvane undo' still reverts the change before it.",
    "One command changes at most 100000 sounds (more: exit 2, code tooMany; split the change). The exception is update libraries --autotag-ucs, which tags them all but cannot record more than 100000 tags for Undo (undo_available false, with a warning). A result token from before the search index changed is refused (exit 5, code stale).",
    "From standard input (-), a change command takes only ndjson with its end line (search sounds --format ndjson); a plain list of paths or ids is refused (exit 2), and input without a matching end line changes nothing (exit 5, code incompleteInput).",
    "Each change, including --dry-run, undo and redo, adds one line to cli-operations.log in the app's log folder (About > Open log folder).",
};

// The general rule. changes_rules_for returns it alone for a changing command that has no branch
// of its own, and puts it in front of more specific text for update tags and update library.
constexpr std::string_view kRuleG =
    "One command is one Undo step, even with several flags (all or nothing: if one part fails, nothing is changed). A command that changes nothing makes no Undo step. A name already used where it would go is refused (exit 2, nameTaken), as the app's dialogs do.";
// Added to or used as the rule of commands whose help describes --plan. It starts with "With
// --plan:" so that it still reads correctly when it follows another rule in the same paragraph.
constexpr std::string_view kRuleP =
    "With --plan: several changes from one JSON plan ({\"ops\":[...]}, written here, as a file path, or - for standard input) as one Undo step, all or nothing. Every condition (select) and reference is read once at the start, so a later op does not see what an earlier op changed; an op refers to what an earlier op created with {\"$ref\": n} (n = its number, from 1). Each op gives the same result as the single command it stands for. Every op is checked before anything is changed (a tree plan on a working copy of the tree): an error (for example a name already used, also by an earlier op of the plan: exit 2 nameTaken) names the op in details.op and changes nothing; --dry-run shows the same. At most 200 ops (more: exit 2 tooMany). A plan with a delete needs --yes.";
// Used for update sound and update sounds in place of kRuleG, because here a change can succeed in
// one library and fail in another, which the all-or-nothing wording of kRuleG would deny.
constexpr std::string_view kRuleS =
    "A command that changes something is one Undo step, even with --rating and --add-tag together; a command that changes nothing (no match, or already that way) makes no Undo step and keeps the previous one. Each library is written on its own, as in the app: a library where a requested change could not be made is listed in failed_libraries (exit 5, partial), and the changes that were made stay.";
constexpr std::string_view kRuleD =
    "Needs --yes (check first with --dry-run). Deleting several items is one Undo step; 'orvane undo' restores them. Items inside a deleted folder or tag move up to its parent (a taken name gets a number, listed in renamed), as in the app.";

// command_help adds this straight after the options of a command that replies with items. It
// already ends with a blank line, so nothing is added between it and the next block.
constexpr std::string_view kTableNote =
    "Tables:\n"
    "  Without --fields the columns are every field of the items. csv starts with a byte-order mark (utf8-bom, its\n"
    "  default) so that spreadsheets read it as UTF-8; tsv has none unless --encoding utf8-bom is given. A csv cell\n"
    "  that starts with = + - or @ gets a leading apostrophe, so that a spreadsheet shows it instead of running it as a\n"
    "  formula.\n"
    "  In paths, ids, tsv and csv, errors go to standard error only; standard output holds data lines.\n\n";

// The change-rules text of a changing command; none for the others.
std::optional<std::string> changes_rules_for(const CommandSpec& spec) {
  // The empty result has two readers: command_help leaves out the whole Changes block, notes
  // included, and describe_json writes change_rules as null. undo and redo also need changes_data
  // set, or their texts further down are not reached.
  if (!spec.changes_data) return std::nullopt;
  // The branches compare the full command words, so "update collection" and "update collections"
  // stay apart; a prefix test would give the second the rule of the first.
  const std::string words = spec.words();
  const std::string p(kRuleP);
  if (words == "update collection")
    return std::string(
        "A change to a collection is one Undo step (even with several flags). Copying into scratch (--add <path>) does not touch Undo, as dropping a file on the Scratch tab; reordering or removing scratch sounds cannot be undone and makes the previous change final (removing needs --yes).");
  if (words == "update tags") return std::string(kRuleG) + " " + p;
  if (words == "update libraries")
    return "Moving libraries or turning realtime updates on or off is one Undo step. --autotag-ucs waits until it finishes (Ctrl+C stops it at the next file; what was tagged until then stays and can be undone). The tags it attaches are one Undo step; the tag nodes it creates (UCS > category > subcategory) stay after undo, as in the app. A library being scanned or exported is skipped and listed in failed_libraries (exit 5, partial). " + p;
  if (words == "update collections")
    return p + " A plan that sorts scratch: cannot be undone and makes the previous change final (scratch: is kept in a separate place).";
  if (words == "update library-sets") return p;
  if (words == "update library")
    return std::string(kRuleG) +
           " When most or all of a library's files vanish at once (an unplugged disk looks the "
           "same), or a folder of another identity in its place (a copy put back, a backup) lacks "
           "any of them, its realtime updates hold the removal and wait (get libraries: sync_held). If "
           "the files really were deleted, --confirm-removals --yes compares the folder again at "
           "once and removes them from the catalogue (no Undo step; --dry-run shows the hold); "
           "without --yes nothing is removed and the hold stays.";
  // Tested on the verb alone, so every delete command gets this rule whatever its target, and a
  // new delete target needs no branch here.
  if (spec.verb == "delete") return std::string(kRuleD);
  if (words == "undo") return std::string("Reverts the last change made from the CLI or MCP (one level). undo itself is not undoable; run redo instead.");
  if (words == "redo") return std::string("Re-applies what the last undo reverted (one level).");
  if (words == "update sound") return std::string(kRuleS);
  if (words == "update sounds")
    return std::string(kRuleS) + " " + p + " Unlike a single update sounds, a plan is all or nothing: if a library cannot be written, nothing is changed.";
  // A changing command without its own branch ends here. Add a branch above when the new command
  // is not all or nothing, or when its changes cannot be undone, since this text promises both.
  return std::string(kRuleG);
}

// Fills with spaces on the right and never cuts: padded("undo", 18) gives the word and 14 spaces,
// while a text of 18 or more comes back as it is. Callers add one more space themselves, so that a
// long text does not run into the next column. The width counts bytes, which equals columns for
// ASCII text.
std::string padded(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string_view kind_name(OptionKind k) {
  // There is no default case, so a compiler that checks enum switches can point out a new
  // OptionKind that has no name here. The return after the switch covers a value outside the
  // listed kinds.
  switch (k) {
    case OptionKind::Switch: return "switch";
    case OptionKind::String: return "string";
    case OptionKind::Integer: return "integer";
    case OptionKind::Choice: return "choice";
    case OptionKind::Path: return "path";
    case OptionKind::PathOrJson: return "path|json";
  }
  return "string";
}

// Both the Options list and the usage line take their wording from here, so the two show an option
// in the same way. Only a switch has no placeholder after its name.
std::string option_synopsis(const OptionSpec& o) {
  std::string s = "--" + std::string(o.name);
  switch (o.kind) {
    case OptionKind::Switch: return s;
    case OptionKind::String: return s + " <value>";
    case OptionKind::Integer: return s + " <n>";
    case OptionKind::Path: return s + " <path>";
    case OptionKind::PathOrJson: return s + " <path|json>";
    case OptionKind::Choice: {
      std::string joined;
      // The bar goes in only once something has been joined, so choices csv and tsv give "csv|tsv"
      // and the option ends in <csv|tsv>.
      for (auto c : o.choices) joined += (joined.empty() ? "" : "|") + std::string(c);
      return s + " <" + joined + ">";
    }
  }
  return s;
}

// Builds the text from blocks that each end with a blank line and are left out when they have
// nothing to show. Because of this the blocks can follow each other in any combination, and
// describe_handler can join whole command texts without checking how they end.
std::string command_help(const CommandSpec& spec) {
  std::string t = std::string(spec.description) + "\n\nUsage: " + command_usage_line(spec) + "\n\n";
  // The list is taken from options_for_display and not from spec.options, so a command that
  // replies with items gets this block even when its own option list is empty.
  if (!spec.options.empty() || spec.reply == ReplyKind::Items) {
    t += "Options:\n";
    for (const auto* o : options_for_display(spec)) {
      // A synopsis longer than 34 characters, as a choice with many values can be, is kept whole
      // and moves its description to the right on that row only.
      t += "  " + padded(option_synopsis(*o), 34) + " " + std::string(o->description);
      if (o->repeatable) t += " (repeatable)";
      if (o->default_value) t += " [default: " + std::string(*o->default_value) + "]";
      t += "\n";
    }
    t += "\n";
  }
  if (spec.reply == ReplyKind::Items) t += std::string(kTableNote);
  // The fields are looked up by the command's words, the same key describe_json uses, so help and
  // schema list the same fields. An empty result leaves out the heading as well.
  if (auto fields = result_fields(spec.words()); !fields.empty()) {
    t += "Result fields:\n";
    for (const auto& f : fields) t += "  " + padded(f.name, 16) + " " + padded(f.type, 8) + " " + f.description + "\n";
    t += "\n";
  }
  // The specific rule comes first and the general notes follow it; both are skipped for a command
  // that changes no data.
  if (auto rules = changes_rules_for(spec)) {
    t += "Changes:\n  " + *rules + "\n";
    for (auto note : kChangeNotes) t += "  " + std::string(note) + "\n";
    t += "\n";
  }
  if (auto examples = command_examples(spec.words()); !examples.empty()) {
    t += "Examples:\n";
    for (auto e : examples) t += "  " + std::string(e) + "\n";
    t += "\n";
  }
  return t;
}

// Used for the flags of each command and for the shared item options. The default is passed on as
// text whatever the kind, so a default of 50 on an integer option is written as "50", and null
// means that there is none.
SortedJson option_schema(const OptionSpec& o) {
  SortedJson j = {{"name", o.name},
                  {"type", kind_name(o.kind)},
                  {"repeatable", o.repeatable},
                  {"default", o.default_value ? SortedJson(*o.default_value) : SortedJson(nullptr)},
                  {"description", o.description}};
  // The key exists for choice options only. Other kinds lack it altogether instead of having null,
  // so a reader of the schema has to test for its presence.
  if (o.kind == OptionKind::Choice) j["choices"] = o.choices;
  return j;
}

}  // namespace

// Shared by the help text and the schema's usage member. Every option is put in square brackets,
// even one that the command's rules demand, so the brackets do not prove that it can be left out.
std::string command_usage_line(const CommandSpec& spec) {
  std::string line = "orvane " + spec.words();
  if (spec.positional != PositionalKind::None) line += " " + std::string(spec.usage);
  for (const auto* o : options_for_display(spec)) line += " [" + option_synopsis(*o) + "]";
  return line;
}

// Every command the program serves is listed: a hint that sends users to
// help must find them there.
std::string help_text(const HelpRequest& request, bool) {
  // A Command request must carry a non-null spec, as it is dereferenced unchecked. help_handler
  // keeps to this by building such a request only after find_command has returned a match.
  if (request.kind == HelpRequest::Kind::Command) return command_help(*request.spec);
  std::string t;
  if (request.kind == HelpRequest::Kind::Verb) {
    t = "Commands for '" + request.verb + "':\n";
    // A verb that is not in the table would give the heading with no rows under it; help_handler
    // turns such a verb down before it gets here.
    for (const auto& c : command_table())
      if (c.verb == request.verb) t += "  " + padded(c.words(), 18) + " " + std::string(c.description) + "\n";
    return t + "\nRun 'orvane " + request.verb + " <target> --help' for details.\n";
  }
  // Reached for a request that is neither Command nor Verb. Neither spec nor verb is read from
  // here on.
  t = "Usage: orvane <verb> [<target>] [<refs>...] [--<flag> [<value>]]...\n\n"
      "Talks to the running Orvane. Each flag takes one value; repeat the flag for more values.\n\nCommands:\n";
  // "update collections" has exactly 18 characters and gets no padding; the separate space alone
  // keeps it apart from its description.
  for (const auto& c : command_table()) t += "  " + padded(c.words(), 18) + " " + std::string(c.description) + "\n";
  t += "\nRun 'orvane <verb> --help' or 'orvane <verb> <target> --help' for details.\n"
       "Run 'orvane describe --json' for the machine-readable schema.\n\nChanges:\n";
  for (auto note : kChangeNotes) t += "  " + std::string(note) + "\n";
  t += "\nExit codes:\n";
  for (const auto& [code, meaning] : kExitMeanings) t += "  " + std::to_string(code) + "  " + std::string(meaning) + "\n";
  return t + "\nLaunch options (the old form of show sound, show similar and probe files):\n" + std::string(kLaunchUsage);
}

// Takes no words, a verb, or a verb with a target, and answers with a text or an error. The
// unreleased setting only changes how detailed the hint of an error is: the general pointer to
// --help, or the list of accepted words.
std::variant<LocalOutcome, LocalError> help_handler(const std::vector<std::string>& refs) {
  const bool unreleased = show_unreleased();
  if (refs.empty()) return LocalOutcome{help_text(HelpRequest{}, unreleased)};
  const auto verbs = distinct_verbs();
  if (refs.size() == 1) {
    // The verb is checked first, so that the two returns further down can rely on its being in the
    // list.
    if (std::find(verbs.begin(), verbs.end(), refs[0]) == verbs.end()) {
      std::string hint = "run: orvane --help";
      if (unreleased) {
        hint = "commands: ";
        for (std::size_t i = 0; i < verbs.size(); ++i) hint += (i ? ", " : "") + std::string(verbs[i]);
      }
      return LocalError{"unknown command: " + refs[0] + "\nhint: " + hint};
    }
    // Looks for the verb as a command without a target. If there is one, its full help is shown;
    // if not, the verb needs a target and the commands under it are listed.
    if (const CommandSpec* only = find_command(refs[0], std::nullopt))
      return LocalOutcome{help_text(HelpRequest{HelpRequest::Kind::Command, refs[0], only}, unreleased)};
    return LocalOutcome{help_text(HelpRequest{HelpRequest::Kind::Verb, refs[0], nullptr}, unreleased)};
  }
  // The verb is not checked separately here: an unknown verb and an unknown target both fail this
  // lookup and share the error at the end.
  if (const CommandSpec* spec = find_command(refs[0], std::string_view(refs[1])))
    return LocalOutcome{help_text(HelpRequest{HelpRequest::Kind::Command, refs[0], spec}, unreleased)};
  std::string hint = "run: orvane --help";
  if (unreleased) {
    hint = refs[0] + " takes one of: ";
    auto targets = verb_targets(refs[0]);
    for (std::size_t i = 0; i < targets.size(); ++i) hint += (i ? ", " : "") + std::string(targets[i]);
  }
  return LocalError{"unknown command: " + refs[0] + " " + refs[1] + "\nhint: " + hint};
}

// Only the presence of the json flag counts; its value is not read. Without it the answer is the
// help text of every command in table order, under a heading for each.
LocalOutcome describe_handler(const FlagMap& flags) {
  const bool unreleased = show_unreleased();
  if (flags.count("json")) return LocalOutcome{dump_compact(describe_json(unreleased)) + "\n", 0, true};
  std::string t;
  // command_help already ends with a blank line, so this newline adds a second one that sets the
  // commands apart.
  for (const auto& c : command_table()) t += "== " + c.words() + " ==\n" + command_help(c) + "\n";
  return LocalOutcome{t};
}

// The parameter decides just two members, grammar and reply.items_formats, which are missing and
// not null when it is false. The commands themselves are not filtered by it.
SortedJson describe_json(bool unreleased) {
  SortedJson schema = SortedJson::object();
  schema["api_version"] = 1;
  schema["program"] = "orvane";
  schema["requires_running_app"] = true;
  if (unreleased)
    schema["grammar"] =
        "orvane <verb> [<target>] [<refs>...] [--<flag> [<value>]]... ; each flag takes one value, repeat the flag for more";
  // The two reply shapes are sample texts held as strings, not nested objects, so nothing ties
  // them to the code that writes replies; they have to be kept in step by hand.
  SortedJson reply = {{"single",
                       {{"ok", "{\"api_version\":1,\"ok\":true,\"result\":...}"},
                        {"error", "{\"api_version\":1,\"ok\":false,\"error\":{\"code\":...,\"message\":...,\"hint\":...}}"}}}};
  if (unreleased) {
    // Made an array before the loop, so that it stays an empty list and does not become null if
    // nothing is added. The other lists below are started in the same way.
    reply["items_formats"] = SortedJson::array();
    for (const auto& g : global_options()) reply["items_formats"].push_back(option_schema(g));
  }
  schema["reply"] = reply;
  schema["exit_codes"] = SortedJson::array();
  for (const auto& [code, meaning] : kExitMeanings) schema["exit_codes"].push_back({{"code", code}, {"meaning", meaning}});
  schema["error_codes"] = SortedJson::array();
  // The exit code is asked from exit_code_for instead of being written out, so this list follows
  // that mapping when it changes.
  for (auto code : error_codes()) schema["error_codes"].push_back({{"code", code}, {"exit", exit_code_for(code)}});
  schema["changes"] = {{"notes", kChangeNotes},
                       {"max_sounds_per_command", 100000},
                       {"summary_fields", {"matched", "changed", "unchanged", "failed", "renamed", "auto_detached", "undo_available", "dry_run"}},
                       {"operation_log", "cli-operations.log"}};
  schema["commands"] = SortedJson::array();
  for (const auto& c : command_table()) {
    // Members that do not apply are written as null and not dropped, so each command has the same
    // set of keys: target is null for a command without one, and change_rules for a command that
    // changes no data.
    SortedJson cmd = {{"name", c.words()},
                      {"verb", c.verb},
                      {"target", c.target ? SortedJson(*c.target) : SortedJson(nullptr)},
                      {"summary", c.description},
                      {"usage", command_usage_line(c)},
                      {"mutating", c.changes_data},
                      {"change_rules", changes_rules_for(c) ? SortedJson(*changes_rules_for(c)) : SortedJson(nullptr)},
                      {"examples", command_examples(c.words())}};
    // refs is null when the command takes no positional words. Otherwise a null max means that no
    // upper limit is set, and any kind other than Path is reported as "word".
    if (c.positional == PositionalKind::None) {
      cmd["refs"] = nullptr;
    } else {
      cmd["refs"] = {{"kind", c.positional == PositionalKind::Path ? "path" : "word"},
                     {"min", c.min},
                     {"max", c.max ? SortedJson(*c.max) : SortedJson(nullptr)},
                     {"description", c.usage}};
    }
    cmd["flags"] = SortedJson::array();
    for (const auto* o : options_for_display(c)) cmd["flags"].push_back(option_schema(*o));
    // Any reply kind other than Text and Object is reported as items.
    const char* kind = c.reply == ReplyKind::Text ? "text" : c.reply == ReplyKind::Object ? "object" : "items";
    SortedJson fields = SortedJson::array();
    for (const auto& f : result_fields(c.words()))
      fields.push_back({{"name", f.name}, {"type", f.type}, {"description", f.description}});
    cmd["output"] = {{"kind", kind}, {"fields", fields}};
    schema["commands"].push_back(cmd);
  }
  return schema;
}

}  // namespace orvane::cli
