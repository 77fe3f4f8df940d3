// The result fields and examples of the 44 commands.
#include "command_docs.h"

#include <utility>

#include "field_descriptions.h"

namespace orvane::cli {
namespace {

// Takes the place of the bare word "summary" in a row. append_fields does not remove duplicates,
// so a row with "summary" should not list one of these eight names again. Adjacent literals are
// joined as they stand, so a list broken over several source lines needs its ", " inside the
// quotes at the break.
constexpr std::string_view kSummary =
    "matched integer, changed integer, unchanged integer, failed array, renamed array, auto_detached integer, "
    "undo_available boolean, dry_run boolean";

// One row per command. The views refer to string literals, so a row built from a temporary string
// would be left dangling.
struct Docs {
  // The lookup key, compared character by character: "get library-sets" is found, while different
  // case or an extra blank is not.
  std::string_view words;
  // append_fields splits this on a comma plus one blank, and each item at its first blank. A comma
  // without the blank would fold the next field into the type of the one before it. Empty text
  // means that no result fields are documented, as for "help".
  std::string_view fields;  // "name type, …"; "summary" stands for the change summary
  // Examples with JSON in them are easiest to keep as raw strings, where the quotes need no
  // escaping. Such a string ends at the first closing parenthesis followed by a quote, so an
  // example containing that pair needs a custom delimiter.
  std::vector<std::string_view> examples;
};

const std::vector<Docs>& docs() {
  // Built on the first call and never changed afterwards, which is why docs_of can hand out
  // pointers into it. Row order has no effect on lookups as long as the words are unique.
  static const std::vector<Docs> table{
      {"help", "", {"orvane help", "orvane help search", "orvane help update sounds"}},
      {"describe", "", {"orvane describe --json | jq '.commands[].name'"}},
      {"get status",
       "app_version string, api_version integer, edition string, index_ready boolean, index_rebuilding boolean, "
       "libraries array, connection_unknown integer",
       {"orvane get status", "orvane get status | jq '.result.libraries[] | select(.connected == false) | .name'"}},
      {"probe files", "input string, path string, readable boolean, reason string, damaged string",
       {"orvane probe files take.wav notes.txt", "find . -name '*.wav' | orvane probe files - --format tsv"}},
      {"get libraries",
       "id integer, uuid string, name string, path string, connected boolean, files integer, folder integer, "
       "position integer, realtime_updates boolean, realtime_updates_off string, sync_held string, kind string, "
       "children array",
       {"orvane get libraries --format tsv --fields id,name,path,connected", "orvane get libraries --tree"}},
      {"get library-sets", "id integer, uuid string, name string, position integer, libraries array, active boolean",
       {"orvane get library-sets"}},
      {"get tags", "id integer, name string, path string, parent integer, files integer, children array",
       {"orvane get tags --format tsv --fields path,files", "orvane get tags --tree"}},
      {"get collections",
       "kind string, id integer, name string, path string, parent integer, position integer, locked boolean, smart boolean, "
       "files integer, capped boolean, warning string, children array, select object, q_fields array, sort string, "
       "not_expressed array, warnings array",
       {"orvane get collections --tree", "orvane get collections --smart collection:\"Long Rain\""}},
      {"get ucs", "category string, files integer, subcategories array", {"orvane get ucs --format tsv --fields category,files"}},
      {"search sounds",
       "id string, path string, library string, library_uuid string, relative_path string, name string, ext string, "
       "size_bytes integer, modified_at string, format string, sample_rate integer, bit_depth integer, float boolean, "
       "channels integer, bit_rate integer, length_s number, loop object, rating integer, checked boolean, "
       "in_play_history boolean, tags array, ucs object, title string, producer string, description string, genre string, "
       "input string, match string",
       {"orvane search sounds --in library:Foley --q rain --where 'length>3' --sort length:desc --fields id,name,length_s",
        R"(orvane search sounds --select '{"all":[{"q":"stab"},{"where":"length>3"}]}' --all --format paths)",
        "orvane search sounds --similar-to ./door.wav --limit 20"}},
      {"get stats", "files integer, length_s number, size_bytes integer, breakdown object, groups array",
       {"orvane get stats --in library:Foley --group-by tag"}},
      {"show sound", "id string, matched integer", {"orvane show sound ./door.wav --range 1.5-3"}},
      {"show similar", "registered boolean, warnings array", {"orvane show similar /tmp/take.wav"}},
      {"get selection",
       "id string, path string, name string, length_s number, format string, sample_rate integer, bit_depth integer, "
       "channels integer, rating integer, tags array, start_s number, end_s number, rate number",
       {"orvane get selection --format paths"}},
      {"get playing",
       "id string, path string, length_s number, playing boolean, position_s number, start_s number, end_s number, "
       "rate number, loop_playback boolean",
       {"orvane get playing"}},
      {"play toggle", "action string", {"orvane play toggle"}},
      {"play stop", "stopped boolean", {"orvane play stop"}},
      {"show next", "moved boolean, auditioned boolean", {"orvane show next"}},
      {"show previous", "moved boolean, auditioned boolean", {"orvane show previous"}},
      {"show app", "focused boolean", {"orvane show app"}},
      {"export metadata", "path string, count integer, dry_run boolean",
       {"orvane export metadata --in library:Foley --fields name,length_s,rating --dest ~/handoff"}},
      {"export files",
       "id string, source string, dest string, format string, sample_rate integer, bit_depth integer, channels integer, "
       "length_s number, bytes integer, error object",
       {"orvane export files --in collection:Ep03 --dest ~/handoff",
        "orvane export files ./door.wav --range 1.5-3 --speed 0.5 --dest ~/handoff --format ndjson"}},
      {"export library", "id integer, library string, uuid string, dest string, file_count integer, bytes integer, error object",
       {"orvane export library library:Foley --dest ~/bundles",
        "orvane export library library:Foley library:Ambience --dest ~/bundles --dry-run"}},
      {"update collection",
       "summary, id string, outcome string, source_deleted boolean, items integer, removed integer, removed_by_keep integer, "
       "added integer, limit_exceeded boolean, item_moved boolean, items_sorted integer, warnings array, name string, "
       "smart boolean, rules_changed boolean, locked boolean, files integer, fixed array",
       {"orvane update collection collection:Ep03 --name Ep04",
        R"(orvane update collection collection:Ep03 --add '{"q":"rain"}' --sort-items duration:desc)"}},
      {"undo", "reverted integer, skipped integer, operation string, recorded integer, undo_available boolean, dry_run boolean",
       {"orvane undo --dry-run", "orvane undo"}},
      {"redo", "reverted integer, skipped integer, operation string, recorded integer, undo_available boolean, dry_run boolean",
       {"orvane redo"}},
      {"update sound", "summary, failed_libraries array, id string, path string, rating object, tags_added array, tags_removed array",
       {"orvane update sound ./door.wav --rating 4 --add-tag Foley/Doors"}},
      {"update sounds", "summary, failed_libraries array, rating object, tags object, ops array",
       {"orvane update sounds --in library:Foley --q rain --rating 3 --dry-run",
        "orvane search sounds --q rain --all --format ndjson | orvane update sounds - --add-tag Weather/Rain"}},
      {"create collection",
       "summary, id integer, name string, parent integer, items integer, unmatched integer, smart boolean, files integer, "
       "fixed array, warnings array",
       {"orvane create collection --name Ep03 --in library:Foley --q door --take 50",
        R"(orvane create collection --name "Long Rain" --smart '{"all":[{"q":"rain"},{"where":"length>3"}]}')"}},
      {"create folder", "summary, id integer, name string, kind string, parent integer",
       {"orvane create folder --name Delivery --top collections"}},
      {"create tag", "summary, id integer, name string, path string, parent integer",
       {"orvane create tag --name Steps --parent tag:Foley"}},
      {"create library-set", "summary, id integer, uuid string, name string, libraries array",
       {"orvane create library-set --name Outdoor --add library:Ambience"}},
      {"update folder", "summary, id integer, name string, kind string, children_sorted integer",
       {"orvane update folder colfolder:Delivery --name Deliveries", "orvane update folder --top collections --sort-children name"}},
      {"update tag", "summary, id integer, name string, path_before string, children_sorted integer",
       {"orvane update tag tag:Foley/Steps --parent tag:Foley/Feet"}},
      {"update tags", "summary, children_sorted integer, ops array",
       {"orvane update tags --top --sort-children name",
        R"(orvane update tags --plan '{"ops":[{"op":"create","name":"Rain"},{"op":"create","name":"Light","parent":{"$ref":1}}]}')"}},
      {"update library", "summary, id integer, uuid string, name string, removed integer, sync_held string",
       {"orvane update library library:Foley --name \"Foley 2026\"", "orvane update library library:Foley --confirm-removals --dry-run"}},
      {"update libraries",
       "summary, libraries array, ucs_sounds integer, created_tags integer, attached integer, tagged_files integer, "
       "failed_libraries array, cancelled boolean, warnings array, ops array",
       {"orvane update libraries library:Foley library:Ambience --realtime-updates on",
        "orvane update libraries --autotag-ucs library:Foley --dry-run"}},
      {"update library-set", "summary, id integer, uuid string, name string, libraries array",
       {"orvane update library-set library-set:Outdoor --add library:Foley"}},
      {"delete collection", "summary, deleted array, children_moved_up integer",
       {"orvane delete collection collection:Ep03 --dry-run", "orvane delete collection collection:Ep03 --yes"}},
      {"delete folder", "summary, deleted array, children_moved_up integer", {"orvane delete folder colfolder:Old --yes"}},
      {"delete tag", "summary, deleted array, children_moved_up integer", {"orvane delete tag tag:Foley/Steps --yes"}},
      {"delete library-set", "summary, deleted array, children_moved_up integer", {"orvane delete library-set library-set:Outdoor --yes"}},
      {"update collections", "summary, ops array",
       {R"(orvane update collections --plan '{"ops":[{"op":"rename","target":"collection:Ep03","name":"Ep04"}]}' --dry-run)"}},
      {"update library-sets", "summary, ops array",
       {R"(orvane update library-sets --plan '{"ops":[{"op":"create","name":"Night"}]}')"}},
  };
  return table;
}

// Returns null for words without a row, and both public functions check for it. The pointer goes
// into the static table, so callers neither free it nor have to worry about its lifetime.
const Docs* docs_of(std::string_view words) {
  // A linear scan in which the first match wins, so a second row with the same words would never
  // be reached.
  for (const auto& d : docs())
    if (d.words == words) return &d;
  return nullptr;
}

// Adds to out instead of replacing it, which lets the recursive call put the summary fields
// exactly where the word stands. For "delete tag", "summary, deleted array, children_moved_up
// integer" gives the eight summary fields, then deleted, then children_moved_up: ten in all.
void append_fields(std::string_view words, std::string_view text, std::vector<ResultField>& out) {
  while (!text.empty()) {
    const auto comma = text.find(", ");
    // On the last item comma is npos, and substr then takes all that is left.
    std::string_view item = text.substr(0, comma);
    // Has to move on before the item is handled, because the summary branch continues straight to
    // the next round. The + 2 skips the comma and its blank; after the last item the text becomes
    // empty and ends the loop.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 2);
    // Matches only the bare word, so a field that was called summary and had a type would be
    // treated as an ordinary one.
    if (item == "summary") {
      // The recursion goes one level deep because kSummary holds no bare "summary" itself; putting
      // one there would make it endless. The original words are passed on, so the shared fields
      // are still described in terms of the command that was asked for.
      append_fields(words, kSummary, out);
      continue;
    }
    // Only the first blank separates, so anything after it, further blanks included, is the type.
    // An item with no blank would end up with its full text as both name and type, since npos + 1
    // wraps round to 0.
    const auto blank = item.find(' ');
    const std::string_view name = item.substr(0, blank);
    // The description is looked up by command and field name together, because names such as files
    // or id occur in many rows. Name and type are copied into strings of their own.
    out.push_back({std::string(name), std::string(item.substr(blank + 1)), std::string(field_description(words, name))});
  }
}

}  // namespace

// Fields come back in the order of the row, with the summary expanded in place. An empty result
// has two meanings that a caller can't tell apart here: the words are unknown, or the row lists no
// fields, as with "describe".
std::vector<ResultField> result_fields(std::string_view words) {
  std::vector<ResultField> out;
  if (const Docs* d = docs_of(words)) append_fields(words, d->fields, out);
  return out;
}

// Unknown words give an empty list, not an error. The vector is a copy that the caller may change
// freely, while the views in it still point at the literals of the table and stay valid.
std::vector<std::string_view> command_examples(std::string_view words) {
  const Docs* d = docs_of(words);
  return d ? d->examples : std::vector<std::string_view>{};
}

}  // namespace orvane::cli
