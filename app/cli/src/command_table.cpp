// The command table: 44 commands, their options and reply kinds.
#include "cli/command_table.h"

#include <algorithm>
#include <charconv>

namespace orvane::cli {
namespace {

using K = OptionKind;
using P = PositionalKind;
// An empty maximum stands for no upper bound on the positional arguments, as opposed to 0, which
// stands for none at all. cmd() passes it on unchanged unless the command takes no positionals.
constexpr std::optional<unsigned> kNoLimit = std::nullopt;

// The braces fill OptionSpec by position: name, kind, choices, description, default, repeatable,
// and a last flag that in this table is true just for the from options and the global ones. A new
// field in the middle of the struct would shift the values here and in the options written out by
// hand below.
OptionSpec sw(std::string_view name, std::string_view d) { return {name, K::Switch, {}, d, {}, false, false}; }
// There is no parameter for a default, so a string option that has one is written out in braces,
// as speed is in export files. With rep set, the flag may be given several times.
OptionSpec str(std::string_view name, std::string_view d, bool rep = false) {
  return {name, K::String, {}, d, {}, rep, false};
}
// The default is text, not a number, because option values are kept and checked as the user would
// type them, for example "5000" for limit.
OptionSpec integer(std::string_view name, std::string_view d, std::optional<std::string_view> def = {}) {
  return {name, K::Integer, {}, d, def, false, false};
}
// The choices are taken by value and moved into the spec, so a braced list costs no second copy
// while a shared list such as kQFields stays intact for the next command.
OptionSpec choice(std::string_view name, std::vector<std::string_view> c, std::string_view d,
                  std::optional<std::string_view> def = {}, bool rep = false) {
  return {name, K::Choice, std::move(c), d, def, rep, false};
}
// A choice or an integer whose command refuses other values in words of its
// own: the table's check answers first, so it answers in those words.
OptionSpec choice_in_own_words(std::string_view name, std::vector<std::string_view> c, std::string_view d,
                               std::string_view refusal, std::optional<std::string_view> def = {}) {
  // Building on choice() keeps the kind, so the value is checked the same way and only the wording
  // of the error differs. The refusal is a view, so its text must outlive the table, as the
  // literals passed here do, and it needs a {} where the refused value goes; without one the
  // general wording is used.
  OptionSpec o = choice(name, std::move(c), d, def);
  o.refusal = refusal;
  return o;
}
OptionSpec integer_in_own_words(std::string_view name, std::string_view d, std::string_view refusal,
                                std::optional<std::string_view> def = {}) {
  // The words may state a narrower range than the table checks: the check for an integer only asks
  // for digits that fit 64 bits. A 0 for take therefore passes validate_option_value, although the
  // words speak of a number from 1.
  OptionSpec o = integer(name, d, def);
  o.refusal = refusal;
  return o;
}
OptionSpec path(std::string_view name, std::string_view d) { return {name, K::Path, {}, d, {}, false, false}; }

// Shared by the sound conditions and update collection, so both accept the same fields. It is
// filled while the program starts, so command_table(), which copies it, should not be called first
// from another file's static initialiser.
const std::vector<std::string_view> kQFields{"name", "dir", "title", "producer", "description", "genre", "ucs"};

// An option that several commands share has one function, so its name, kind and text stay the same
// wherever it is used. Changing one of these functions changes every command that calls it.
OptionSpec dry_run() { return sw("dry-run", "Show what would change without changing anything."); }
OptionSpec yes() { return sw("yes", "Confirm a change that removes or reorders many entries."); }
OptionSpec select_opt() {
  return str("select",
             "Conditions as JSON ({\"all\"|\"any\"|\"not\": …}) from a file, or - for standard input. Cannot be combined with "
             "references or other condition flags.");
}
OptionSpec refresh() { return sw("refresh", "Run a result:<token> selection again instead of using its snapshot."); }
OptionSpec plan() { return str("plan", "A JSON plan of operations (inline, a file, or - for standard input)."); }
OptionSpec name() { return str("name", "The new name."); }
OptionSpec parent() { return str("parent", "The folder or parent to place it under."); }
// Only the description varies between one library and many; the values and the refusal are shared.
// A value of maybe is answered with "--realtime-updates takes on or off, got: maybe".
OptionSpec realtime_updates(std::string_view d) {
  return choice_in_own_words("realtime-updates", {"on", "off"}, d, "--realtime-updates takes on or off, got: {}");
}
OptionSpec take() {
  return integer_in_own_words("take", "At most this many sounds.", "--take expects a number from 1, got: {}");
}
OptionSpec position() {
  return integer_in_own_words("position", "Position among its siblings, from 1 (1 = first).",
                              "--position expects a position from 1 (1 = first), got: {}");
}

// The fifteen sound conditions, in their fixed order.
std::vector<OptionSpec> sound_conditions(bool with_sort = true) {
  // The order here is the order in which options_for_display lists them, ahead of what the command
  // adds. The from entry is written out because its last flag is true, which none of the helpers
  // above can set.
  std::vector<OptionSpec> v{
      {"from", K::String, {}, "A file with one reference per line, read by the client; - reads standard input.", {}, true, true},
      str("in", "Limit to a range (library:, libfolder:, collection:, colfolder:, library-set:, dir:, scratch:, home:).", true),
      str("q", "Search text."),
      choice("q-fields", kQFields, "Fields the search text looks in.", {}, true),
      str("tag", "Only sounds with this tag.", true),
      str("not-tag", "Leave out sounds with this tag.", true),
      sw("untagged", "Only sounds without tags."),
      choice_in_own_words("tag-mode", {"all", "any"}, "Whether every --tag or any one must match.",
                          "--tag-mode expects all | any, got: {}", "all"),
      str("where", "A field condition such as rating>=3; a date alone is the whole local day, a time without a zone is local time.", true),
      str("not", "Leave out the sounds of these references (paths, ids, ranges); conditions go in --select.", true),
      str("not-similar-to", "Leave out sounds similar to these sounds.", true),
      choice_in_own_words("strength", {"high", "medium", "low"}, "How similar counts as similar.",
                          "strength expects high | medium | low, got: {}", "high"),
      str("sort", "Sort key, optionally with :asc or :desc (e.g. length:desc)."),
      str("similar-to", "Rank by similarity to these sounds.", true),
      integer_in_own_words("min-seed-hits", "How many seeds a sound must be similar to.",
                           "--min-seed-hits expects a non-negative integer up to 4294967295, got: {}"),
  };
  // Sorting means nothing for a result of counts and totals, so get stats asks for the list
  // without it and gets 14 options instead of 15. Removing it by name keeps the order of the
  // others and does not depend on its place in the list.
  if (!with_sort) v.erase(std::remove_if(v.begin(), v.end(), [](const OptionSpec& o) { return o.name == "sort"; }), v.end());
  return v;
}

// Joins option lists left to right without looking for duplicate names; if a name came twice,
// lookup_option would find the left one. The left list is taken by value so that a chain of +
// keeps extending one temporary. For update sounds the chain is 15 conditions, 2 selection
// options, 3 rating and tag options and 3 more, 23 in all.
std::vector<OptionSpec> operator+(std::vector<OptionSpec> a, const std::vector<OptionSpec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fills the parts that every command has. The local and probe marks are not parameters:
// build_table sets them on the entry after it has been added.
CommandSpec cmd(std::string_view verb, std::optional<std::string_view> target, std::string_view d,
                ReplyKind reply, bool changes, P pos, unsigned min, std::optional<unsigned> max,
                std::string_view usage, std::vector<OptionSpec> options) {
  CommandSpec c;
  c.verb = verb;
  c.target = target;
  c.description = d;
  c.reply = reply;
  c.changes_data = changes;
  c.positional = pos;
  c.min = min;
  // A command without positionals gets a maximum of 0 whatever the caller passed, so the two can't
  // disagree. For the other kinds the value is kept, and an empty one (kNoLimit) leaves the number
  // open.
  c.max = pos == P::None ? std::optional<unsigned>(0) : max;
  c.usage = usage;
  c.options = std::move(options);
  return c;
}

// One usage text for the commands that pick sounds as search sounds does. update sounds has a
// longer text of its own, since it also explains reading ndjson from standard input.
constexpr std::string_view kSoundRefs = "[<sound>…] the same references as search sounds";

// The order of the entries is visible outside: verb_targets and distinct_verbs return names in
// table order. A new command needs a pair of verb and target that is not in the table yet, because
// find_command stops at the first match.
std::vector<CommandSpec> build_table() {
  using R = ReplyKind;
  std::vector<CommandSpec> t;
  auto none = std::vector<OptionSpec>{};
  t.push_back(cmd("help", {}, "Show the commands, or the help of one verb or command.", R::Text, false,
                  P::Word, 0, 2, "[<verb> [<target>]]", none));
  t.push_back(cmd("describe", {}, "Describe every command; --json prints the machine-readable schema.",
                  R::Text, false, P::None, 0, 0, "", {sw("json", "Print the schema as JSON.")}));
  // The marks are set by index, so help and describe must stay the first two entries. A command
  // inserted before them would be marked local in place of one of them.
  t[0].local = t[1].local = true;
  t.push_back(cmd("get", "status", "Whether Orvane is ready, and its libraries with their reachability.",
                  R::Object, false, P::None, 0, 0, "", none));
  // At least one path is required, and - counts as one. The from option is written out rather than
  // taken from sound_conditions() because its lines are paths here, not sound references.
  t.push_back(cmd("probe", "files", "Tell for each file whether Orvane can read it as audio, and why not.",
                  R::Items, false, P::Path, 1, kNoLimit,
                  "<path>... (absolute, or relative to the current folder), or - to read one path per line from standard input",
                  {{"from", K::String, {}, "A file with one path per line, read by the client; - reads standard input.", {}, true, true}}));
  // This marks the entry added last, so it must directly follow the push of probe files; a command
  // added between the two would get the mark instead.
  t.back().probe = true;
  t.push_back(cmd("get", "libraries", "List the registered libraries.", R::Items, false, P::None, 0, 0, "",
                  {sw("tree", "Nest libraries inside their library folders.")}));
  t.push_back(cmd("get", "library-sets", "List the library sets.", R::Items, false, P::None, 0, 0, "", none));
  t.push_back(cmd("get", "tags", "List the tags.", R::Items, false, P::None, 0, 0, "",
                  {sw("tree", "Nest tags inside their parents.")}));
  t.push_back(cmd("get", "collections", "List the collections and collection folders.", R::Items, false, P::None,
                  0, 0, "", {sw("tree", "Nest collections inside their folders."), str("smart", "Show the rule of this smart collection.")}));
  t.push_back(cmd("get", "ucs", "List the UCS categories with their sound counts.", R::Items, false, P::None, 0, 0,
                  "", none));
  // The command has its own fields option, which takes the place of the global one. Its 15
  // conditions and 7 further options are therefore shown with just format and encoding added, 24
  // in all.
  t.push_back(cmd("search", "sounds", "Find sounds; at most 5000 per page unless --all.", R::Items, false, P::Word, 0,
                  kNoLimit,
                  "[<sound>…] paths, <library_uuid>:<file_id>, scratch:#<n>, selection:, checked:, result:<token> or - (standard input)",
                  sound_conditions() + std::vector<OptionSpec>{integer_in_own_words("limit", "Items per page.", "--limit expects a non-negative integer up to 4294967295, got: {}", "5000"),
                                                               str("cursor", "Continue from this cursor."),
                                                               sw("all", "Every matching sound, without pages."),
                                                               select_opt(), refresh(),
                                                               sw("summary", "Adds a summary of every matching sound beside the page."),
                                                               str("fields", "Columns of each sound.", true)}));
  // The reply is one object, not a list, so the global format, encoding and fields options don't
  // apply. What can be given is 14 conditions and the 3 options added here.
  t.push_back(cmd("get", "stats", "Count, length and size of the selected sounds, optionally grouped.", R::Object,
                  false, P::Word, 0, kNoLimit, kSoundRefs,
                  sound_conditions(false) + std::vector<OptionSpec>{
                                                select_opt(), refresh(),
                                                choice("group-by", {"library", "libfolder", "collection", "colfolder", "library-set", "tag"},
                                                       "Group the counts.")}));
  t.push_back(cmd("show", "sound",
                  "Show a file in the app's list: matched by its place in a library, or by its name, size and modified time. "
                  "Answers at once; the window shows it when it can.",
                  R::Object, false, P::Path, 1, 1, "<path> (absolute, or relative to the current folder)",
                  {sw("no-focus", "Do not bring the window to the front."),
                   str("range", "Also load the sound into the player and select this span: <start>-<end> in seconds (the end may be left out).")}));
  t.push_back(cmd("show", "similar",
                  "Find sounds similar to a file in the window. A file outside every library must read as audio and is copied "
                  "into the scratch area first. Answers at once; the window searches when it can.",
                  R::Object, false, P::Path, 1, 1, "<path> (absolute, or relative to the current folder)",
                  {str("range", "Search with this span of the file only: <start>-<end> in seconds (the end may be left out)."),
                   sw("delete-source", "Ask for the file to be deleted once it is in the scratch area (only a file inside your own temporary folder: $TMPDIR, $XDG_RUNTIME_DIR or Orvane's runtime folder, where the REAPER extension renders; outside every library; not with --range). The reply warns why a file would be kept."),
                   sw("delete-source-dir", "With --delete-source: also remove the file's folder when it is left empty.")}));
  t.push_back(cmd("get", "selection", "List the sounds selected in the window.", R::Items, false, P::None, 0, 0, "", none));
  t.push_back(cmd("get", "playing", "What is playing.", R::Object, false, P::None, 0, 0, "", none));
  t.push_back(cmd("play", "toggle", "Play or stop, as the Space key in the app (it follows the app's Space key setting): stop when playing, otherwise play the sound focused in the app's list. Fails while a dialog is open in the app, as the key does nothing then.", R::Object, false, P::None, 0, 0, "", none));
  t.push_back(cmd("play", "stop", "Stop playback, as the Esc key in the app. Nothing happens when nothing is playing. Fails while a dialog is open in the app.", R::Object, false, P::None, 0, 0, "", none));
  t.push_back(cmd("show", "next", "Move the selection in the app's list to the next sound, as the Down arrow key (with the app's auto play on, the sound plays). Fails while a dialog is open in the app.", R::Object, false, P::None, 0, 0, "", none));
  t.push_back(cmd("show", "previous", "Move the selection in the app's list to the previous sound, as the Up arrow key (with the app's auto play on, the sound plays). Fails while a dialog is open in the app.", R::Object, false, P::None, 0, 0, "", none));
  t.push_back(cmd("show", "app", "Bring the app's window to the front (restored when minimized).", R::Object, false, P::None, 0, 0, "", none));
  // With an object as its reply, this command gets no global options, so format, encoding and
  // fields are its own. They describe the file that is written: format offers csv, tsv, json and
  // ndjson with csv as the default, while the global one also knows paths and ids and defaults to
  // json.
  t.push_back(cmd("export", "metadata", "Write the metadata of the selected sounds to a new file in a folder.", R::Object, false,
                  P::Word, 0, kNoLimit, kSoundRefs,
                  sound_conditions() + std::vector<OptionSpec>{
                                           select_opt(), refresh(),
                                           path("dest", "Required. An existing folder outside the libraries and the data folder "
                                                        "of Orvane, to write the metadata file into, named "
                                                        "orvane-metadata-<yyyymmdd-hhmmss>.<format> (relative paths are "
                                                        "resolved against the current folder). Nothing is overwritten."),
                                           choice("format", {"csv", "tsv", "json", "ndjson"}, "File format.", "csv"),
                                           choice("encoding", {"utf8-bom", "utf8", "sjis"}, "Text encoding.", "utf8-bom"),
                                           str("fields", "Columns to write.", true), dry_run()}));
  // Unlike export metadata this replies with a list, so the global format, encoding and fields
  // options apply, and they concern the printed reply, not the files that are written.
  t.push_back(cmd("export", "files", "Copy or convert the selected sounds into a folder.", R::Items, false, P::Word, 0,
                  kNoLimit, kSoundRefs,
                  sound_conditions() + std::vector<OptionSpec>{select_opt(), refresh(), path("dest", "Required. An existing folder outside the libraries and the data folder of Orvane, to write the files "
                                                                            "into (relative paths are resolved against the current folder). Nothing is "
                                                                            "overwritten."),
                                                               str("range", "Write clips of <start>-<end> in seconds (the end may be left out: to the end of each file)."),
                                                               {"speed", K::String, {}, "Write clips played at this speed, 0.25 to 4.0 in steps of 0.01.", "1.0", false, false},
                                                               dry_run()}));
  // Libraries must be named, hence the minimum of 1; there are no sound conditions to select by.
  // The dry-run option has its own text here, so an edit of dry_run() does not reach it.
  t.push_back(cmd("export", "library",
                  "Write libraries as .ovlib files (Orvane's library exchange file, the same as the app's \"Export Libraries\": the "
                  "library's database, waveforms and analysis for similar-sound search; the audio files themselves are not included) "
                  "into a folder outside the libraries. The name is \"<library name>_<yyyy-mm-dd-hhmmss>.ovlib\" (local time, one time "
                  "for the whole command); a taken name gets \" (1)\", \" (2)\"… and nothing is overwritten. Libraries are written one "
                  "at a time; a library being scanned or exported fails on its own (libraryBusy) and the others go on. One item per "
                  "library, plus totals {written, renamed, failed, bytes} (with --dry-run, written is 0 and planned is the number that "
                  "would be written); exit 5 (partial) if any library failed. While writing, the heartbeats carry the stage (preparing / "
                  "compressing) and the bytes done, shown on one line when stderr is a terminal. Ctrl+C stops the library being written "
                  "(no partial file is left); the .ovlib files already written stay. Import .ovlib files in the app.",
                  R::Items, false, P::Word, 1, kNoLimit,
                  "<library>… library:<name>, library:#<id>, or libfolder:<name> (every library in that library folder)",
                  {path("dest", "Required. An existing folder outside the libraries and the data folder of Orvane, to write the .ovlib "
                                "files into (relative paths are resolved against the current folder). Nothing is overwritten."),
                   sw("dry-run", "Check the destination and report what would be written, without writing anything.")}));
  // Takes exactly one reference. Here top is a switch, as it is for update tag, because a
  // collection has one tree to go to the top of; for folders it takes a value that names the tree.
  // The add option is written out because no helper makes the kind that accepts a path or JSON.
  t.push_back(cmd("update", "collection", "Rename, move, fill or reorder one collection.", R::Object, true, P::Word, 1, 1,
                  "<collection> (collection:<name> or collection:#<id>), or scratch:",
                  {name(), parent(), sw("top", "Move to the top level."), position(),
                   {"add", K::PathOrJson, {}, "Add sounds: a file, inline JSON or - for standard input.", {}, false, false},
                   str("remove", "Remove these sounds."), str("keep", "Keep only these sounds."),
                   str("move-item", "Move this item."), integer_in_own_words("to-position", "Where --move-item goes.", "--to-position expects a position from 1 (1 = first), got: {}"),
                   str("sort-items", "Sort the items by this key."), str("smart", "The rule of a smart collection."),
                   choice("q-fields", kQFields, "Fields the search text looks in.", {}, true),
                   sw("delete-source", "Delete the added file once it is in the scratch area."),
                   sw("delete-source-dir", "Delete the added file's folder once it is in the scratch area."), dry_run(), yes()}));
  // Undo and redo have no target, so they are found with an empty target and their words are the
  // verb alone.
  t.push_back(cmd("undo", {}, "Undo the last change made from the command line or MCP.", R::Object, true, P::None, 0, 0,
                  "", {dry_run()}));
  t.push_back(cmd("redo", {}, "Redo the last undone change.", R::Object, true, P::None, 0, 0, "", {dry_run()}));
  // Shared by update sound and update sounds so both rate and tag alike. The rating is a choice,
  // not an integer, which bounds it in the table: 6 is refused with "--rating expects one of 0 | 1
  // | 2 | 3 | 4 | 5, got: 6", and +3 is refused too, although an integer option would take it.
  const std::vector<OptionSpec> rating_tags{choice("rating", {"0", "1", "2", "3", "4", "5"}, "Set the rating: 0 to 5 (0 = no rating)."),
                                            str("add-tag", "Add this tag.", true), str("remove-tag", "Remove this tag.", true)};
  t.push_back(cmd("update", "sound", "Rate or tag one sound.", R::Object, true, P::Word, 1, 1,
                  "<sound> one path (absolute, or relative to the current folder) or <library_uuid>:<file_id>",
                  rating_tags + std::vector<OptionSpec>{dry_run()}));
  // No reference is required, because the sounds can also come from the conditions, from select or
  // from a plan. The single-sound command above has none of these and insists on one reference.
  t.push_back(cmd("update", "sounds", "Rate or tag many sounds as one undo step.", R::Object, true, P::Word, 0, kNoLimit,
                  "[<sound>…] the same references as search sounds; - reads the ndjson of search sounds with its end line (… search sounds … --all --format ndjson | orvane update sounds - --rating 3)",
                  sound_conditions() + std::vector<OptionSpec>{select_opt(), refresh()} + rating_tags +
                      std::vector<OptionSpec>{take(), dry_run(), plan()}));
  t.push_back(cmd("create", "collection", "Create a collection, filled with the selected sounds or a smart rule.",
                  R::Object, true, P::Word, 0, kNoLimit, kSoundRefs,
                  sound_conditions() + std::vector<OptionSpec>{select_opt(), refresh(), name(), parent(),
                                                               sw("top", "Place at the top level."), position(),
                                                               take(),
                                                               str("smart", "Make a smart collection with this rule."), dry_run()}));
  // For folders the top level alone is ambiguous, since collections and libraries each have a
  // tree, so the option takes the name of one. The lambda shares values and refusal between create
  // folder and update folder, which differ only in the description.
  auto top_tree = [](std::string_view d) {
    return choice_in_own_words("top", {"collections", "libraries"}, d, "--top takes collections or libraries, got: {}");
  };
  t.push_back(cmd("create", "folder", "Create a collection folder or library folder.", R::Object, true, P::None, 0, 0, "",
                  {name(), parent(), top_tree("Which tree the folder goes in."), position(), dry_run()}));
  t.push_back(cmd("create", "tag", "Create a tag.", R::Object, true, P::None, 0, 0, "", {name(), parent(), position(), dry_run()}));
  t.push_back(cmd("create", "library-set", "Create a library set.", R::Object, true, P::None, 0, 0, "",
                  {name(), str("add", "A library to put in the set.", true), position(), dry_run()}));
  // The reference may be left out because top together with sort-children works on a whole tree
  // level rather than on one folder.
  t.push_back(cmd("update", "folder", "Rename, move or sort a folder.", R::Object, true, P::Word, 0, 1,
                  "<folder> (colfolder:<name>, libfolder:<name>, or #<id>), or none with --top … --sort-children name",
                  {name(), parent(), top_tree("Which tree's top level."), position(),
                   choice("sort-children", {"name"}, "Sort the children."), dry_run()}));
  t.push_back(cmd("update", "tag", "Rename, move or sort a tag.", R::Object, true, P::Word, 1, 1, "<tag> (tag:<path> or tag:#<id>)",
                  {name(), parent(), sw("top", "Move to the top level."), position(),
                   choice("sort-children", {"name"}, "Sort the children."), dry_run()}));
  t.push_back(cmd("update", "tags", "Sort or reorganise the tag tree.", R::Object, true, P::None, 0, 0, "",
                  {sw("top", "Work on the top level."), choice("sort-children", {"name"}, "Sort the children."), dry_run(), yes(), plan()}));
  // Here top accepts the single value libraries and has no wording of its own, so another value
  // gets the general answer, such as "--top expects one of libraries, got: collections".
  t.push_back(
      cmd("update", "library", "Rename or move a library, or switch its realtime updates.",
          R::Object, true, P::Word, 1, 1, "<library> (library:<name> or library:#<id>)",
          {name(), parent(), choice("top", {"libraries"}, "Move to the top level."), position(),
           realtime_updates("Watch the folder for changes."),
           sw("confirm-removals",
              "Confirm that the files whose removal holds the library's updates really are gone."),
           dry_run(), yes()}));
  // The minimum is 0 because a plan names its libraries itself. That references and a plan exclude
  // each other is said in the usage text only; the table has no field that expresses it.
  t.push_back(cmd("update", "libraries", "Move libraries, switch their realtime updates, or tag them from UCS names.",
                  R::Object, true, P::Word, 0, kNoLimit,
                  "<library>… (library:<name> or library:#<id>; with --autotag-ucs also libfolder:<name> = every library in it). None with --plan.",
                  {parent(), choice("top", {"libraries"}, "Move to the top level."),
                   realtime_updates("Watch the folders for changes."),
                   sw("autotag-ucs", "Tag the sounds from their UCS category."), dry_run(), yes(), plan()}));
  t.push_back(cmd("update", "library-set", "Rename a library set or change its libraries.", R::Object, true, P::Word, 1, 1,
                  "<set> (library-set:<name> or library-set:#<id>)",
                  {name(), str("add", "A library to add.", true), str("remove", "A library to remove.", true), position(), dry_run()}));
  // The four delete commands follow one pattern: at least one reference, no upper limit, dry-run
  // to look first and yes to confirm.
  t.push_back(cmd("delete", "collection", "Delete collections.", R::Object, true, P::Word, 1, kNoLimit,
                  "<collection>… (collection:<name> or collection:#<id>)", {dry_run(), yes()}));
  t.push_back(cmd("delete", "folder", "Delete folders; their children move up.", R::Object, true, P::Word, 1, kNoLimit,
                  "<folder>… (colfolder:<name> or libfolder:<name>)", {dry_run(), yes()}));
  t.push_back(cmd("delete", "tag", "Delete tags.", R::Object, true, P::Word, 1, kNoLimit, "<tag>… (tag:<path> or tag:#<id>)",
                  {dry_run(), yes()}));
  t.push_back(cmd("delete", "library-set", "Delete library sets.", R::Object, true, P::Word, 1, kNoLimit,
                  "<set>… (library-set:<name> or library-set:#<id>)", {dry_run(), yes()}));
  // The two plan commands take no references, so what they act on comes from the plan.
  t.push_back(cmd("update", "collections", "Apply a plan to the collection tree as one undo step.", R::Object, true,
                  P::None, 0, 0, "", {plan(), dry_run(), yes()}));
  t.push_back(cmd("update", "library-sets", "Apply a plan to the library sets as one undo step.", R::Object, true,
                  P::None, 0, 0, "", {plan(), dry_run(), yes()}));
  return t;
}

}  // namespace

// Gives "update sound" for a verb with a target and "undo" for one without, with no trailing
// space. The string is new on each call, so a view of it must not be kept longer than the string
// itself.
std::string CommandSpec::words() const {
  std::string w(verb);
  if (target) {
    w += ' ';
    w += *target;
  }
  return w;
}

// Built on the first call and unchanged after that; the language makes sure that concurrent first
// calls build it once. find_command, lookup_option and options_for_display hand out pointers into
// this storage, which is why the vector must stay constant: growing it would leave them dangling.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

// Offered only for commands that reply with a list, a rule that lookup_option and
// options_for_display both apply. A command's own option of the same name comes before the one
// here.
const std::vector<OptionSpec>& global_options() {
  static const std::vector<OptionSpec> options{
      {"format", K::Choice, {"json", "ndjson", "paths", "ids", "tsv", "csv"},
       "Output format. ndjson ends with {\"end\":true,\"count\":N}; paths/ids print one value per line.", "json", false, true},
      {"encoding", K::Choice, {"utf8-bom", "utf8", "sjis"},
       "Text encoding for --format csv (utf8-bom opens directly in Excel).", "utf8-bom", false, true},
      {"fields", K::String, {}, "Columns for tsv/csv (repeat the flag for several columns).", {}, true, true},
  };
  return options;
}

// Both parts must match exactly, including an absent target: get without a target gives null
// although get has many targets, and so does undo with one. The loop variable has to be a
// reference, since the address returned must be that of the table's entry.
const CommandSpec* find_command(std::string_view verb, std::optional<std::string_view> target) {
  for (const auto& c : command_table())
    if (c.verb == verb && c.target == target) return &c;
  return nullptr;
}

// Empty both for an unknown verb and for one without targets such as undo, so an empty result does
// not prove that the verb is unknown. For play it gives toggle and stop.
std::vector<std::string_view> verb_targets(std::string_view verb) {
  std::vector<std::string_view> out;
  for (const auto& c : command_table())
    if (c.verb == verb && c.target) out.push_back(*c.target);
  return out;
}

// Keeps each verb at its first appearance, so get comes before probe although more get commands
// follow later. The table is not sorted by verb, so comparing with the previous entry alone would
// let repeats through.
std::vector<std::string_view> distinct_verbs() {
  std::vector<std::string_view> out;
  for (const auto& c : command_table())
    if (std::find(out.begin(), out.end(), c.verb) == out.end()) out.push_back(c.verb);
  return out;
}

namespace {
bool own_option_named(const CommandSpec& spec, std::string_view name) {
  return std::any_of(spec.options.begin(), spec.options.end(), [&](const OptionSpec& o) { return o.name == name; });
}
}  // namespace

// Takes the name without its dashes. The command's own options are searched first: fields for
// search sounds is its own option, while format falls through to the global one. The pointer
// belongs to the table and is null for an unknown name.
const OptionSpec* lookup_option(const CommandSpec& spec, std::string_view name) {
  for (const auto& o : spec.options)
    if (o.name == name) return &o;
  // Without this check, get status would accept format, although its reply is a single object and
  // options_for_display does not list the option.
  if (spec.reply != ReplyKind::Items) return nullptr;
  for (const auto& g : global_options())
    if (g.name == name) return &g;
  return nullptr;
}

// Must follow the same rules as lookup_option, or help would show options that are refused or hide
// ones that work. Own options come first in table order, then the global ones whose names the
// command does not use itself; get tags gives tree, format, encoding and fields.
std::vector<const OptionSpec*> options_for_display(const CommandSpec& spec) {
  std::vector<const OptionSpec*> out;
  for (const auto& o : spec.options) out.push_back(&o);
  if (spec.reply == ReplyKind::Items)
    for (const auto& g : global_options())
      if (!own_option_named(spec, g.name)) out.push_back(&g);
  return out;
}

namespace {
// The refusal of `value` in the option's command's own words, when it has them.
std::optional<CmdError> in_own_words(const OptionSpec& option, std::string_view value) {
  // An empty refusal has no {} either, so this one test covers options with no wording of their
  // own, and the caller goes on to the general message. Only the first {} is filled, and braces
  // inside the value are copied as they are. For take and the value abc the result is "--take
  // expects a number from 1, got: abc".
  const auto slot = option.refusal.find("{}");
  if (slot == std::string_view::npos) return std::nullopt;
  return CmdError::make("badArgs", std::string(option.refusal.substr(0, slot)) + std::string(value) +
                                       std::string(option.refusal.substr(slot + 2)));
}
}  // namespace

// Returns nothing when the value is acceptable and a badArgs error otherwise. It looks at one
// value at a time, so a repeatable option needs a call for each of its values, and it knows
// nothing of how options combine.
std::optional<CmdError> validate_option_value(const OptionSpec& option, std::string_view value) {
  const std::string name(option.name);
  switch (option.kind) {
    // Strings pass whatever they contain, even when empty, so the syntax of conditions, ranges or
    // sort keys is not judged at this point.
    case K::Switch:
    case K::String:
      return std::nullopt;
    case K::Integer: {
      std::string_view digits = value;
      // std::from_chars does not accept a plus sign, so one is taken off first: +5 passes as 5.
      // Only one is removed, so ++5 still fails the digit test.
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      std::uint64_t parsed = 0;
      // Requires at least one character, which refuses an empty value and a lone plus sign.
      // Comparing with '0' and '9' keeps the test independent of the locale.
      bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
      // The digit test alone is not enough: 18446744073709551616 is all digits but one above the
      // 64-bit maximum, and only the error code reveals it. The parsed number is dropped, as this
      // function only judges the text.
      if (all_digits && ec == std::errc() && end == digits.data() + digits.size()) return std::nullopt;
      if (auto own = in_own_words(option, value)) return own;
      return CmdError::make("badArgs", "--" + name + " expects a non-negative integer, got: " + std::string(value));
    }
    case K::Choice: {
      // The match is exact and depends on case, so High is refused for strength, and an empty
      // value is refused because no list here contains one.
      if (std::find(option.choices.begin(), option.choices.end(), value) != option.choices.end()) return std::nullopt;
      if (auto own = in_own_words(option, value)) return own;
      std::string joined;
      // The separator goes in front of every choice but the first, which gives csv | tsv | json |
      // ndjson without a trailing bar.
      for (auto c : option.choices) joined += (joined.empty() ? "" : " | ") + std::string(c);
      return CmdError::make("badArgs", "--" + name + " expects one of " + joined + ", got: " + std::string(value));
    }
    case K::Path:
    case K::PathOrJson: {
      // A value made only of whitespace counts as empty. Nothing is trimmed or looked up on disk:
      // a path with spaces around it passes unchanged, and so do - and inline JSON.
      auto first = value.find_first_not_of(" \t\r\n\f\v");
      if (first != std::string_view::npos) return std::nullopt;
      return CmdError::make("badArgs", "--" + name + " expects a path, got an empty value");
    }
  }
  // The cases above all return, so this is reached only by a kind that has no case of its own; its
  // values would be accepted unchecked. A new kind therefore needs a case here if its values have
  // rules.
  return std::nullopt;
}

}  // namespace orvane::cli
