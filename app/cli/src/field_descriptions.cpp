// What each result field of a command holds, for help and describe: a
// command's own words first, then the meaning a name has wherever it appears.
#include "field_descriptions.h"

#include <utility>
#include <vector>

namespace orvane::cli {
namespace {

// A meaning that holds for one command only, for names that would mislead if they were described
// the same way everywhere. For example "files" is the number of matching sounds in "get stats",
// but in "get tags" it also takes in the tags below, each sound counted once, while the shared
// text just says "How many sounds." The members are views and own nothing: the rows point at
// string literals, which live as long as the program, and a row must keep to that because its text
// is handed out without a copy.
struct Own {
  // The rows fill these three by position, and since all are the same type a row with two of them
  // swapped still compiles; it just never matches, and the shared text or nothing comes out
  // instead. words is the whole command phrase with a single space between its parts, such as "get
  // status", or one word for "undo" and "redo". Singular and plural are different commands here:
  // "update library" has the row for "removed", "update libraries" has the one for "warnings", and
  // neither sees the other's.
  std::string_view words, field, text;
};

// Fields whose meaning depends on the command.
constexpr Own kOwn[] = {
    {"get status", "libraries", "Every library as {id, name, path, connected, files}; connected is null when its folder did not answer in time."},
    {"probe files", "path", "The file's absolute path."},
    {"get libraries", "id", "Library id (library:#<id>); with --tree, a library folder's id (libfolder:#<id>) for a folder."},
    {"get libraries", "name", "Display name of the library or library folder."},
    {"get libraries", "path", "The library's root folder; null when it cannot be found on this machine (a library folder has none)."},
    {"get libraries", "files", "How many sounds the library holds."},
    {"get libraries", "kind", "With --tree: library, or folder for a library folder."},
    {"get libraries", "children", "With --tree: the libraries and folders inside this folder."},
    {"get library-sets", "id", "Library set id (library-set:#<id>)."},
    {"get library-sets", "libraries", "The member libraries, in the set's order."},
    {"get library-sets", "position", "Place among the library sets as stored, counted from 0 (--position counts from 1)."},
    {"get tags", "id", "Tag id (tag:#<id>)."},
    {"get tags", "name", "The tag's own name."},
    {"get tags", "path", "Tag path from the top (\"Parent/Child\"), the form --tag and --add-tag take."},
    {"get tags", "files", "Sounds that carry the tag or a tag below it, each counted once."},
    {"get tags", "children", "With --tree: the tags below this one."},
    {"get collections", "kind", "collection, smart (a smart collection) or folder (a collection folder)."},
    {"get collections", "id", "Id of the collection (collection:#<id>) or folder (colfolder:#<id>)."},
    {"get collections", "path", "Path from the top (\"Folder/Name\")."},
    {"get collections", "files", "Sounds in the collection; for a smart collection, what its rules match now."},
    {"get collections", "children", "With --tree: the collections and folders inside this folder."},
    {"get collections", "warning", "Why files is null or may be short, when it is."},
    {"get collections", "warnings", "With --smart: what could not be read of the rules."},
    {"get ucs", "files", "Sounds of all libraries filed under the category."},
    {"get stats", "files", "How many sounds match."},
    {"get stats", "length_s", "Their total length in seconds."},
    {"get stats", "size_bytes", "Their total size in bytes."},
    {"show sound", "id", "The sound the window shows (<library_uuid>:<file_id>)."},
    {"show similar", "warnings", "Why --delete-source keeps the file, when it does."},
    {"get selection", "start_s", "Start of the selected range in seconds, or null."},
    {"get selection", "end_s", "End of the selected range in seconds, or null."},
    {"get selection", "rate", "Playback rate of the transport."},
    {"export metadata", "path", "The file written (with --dry-run, the file that would be written)."},
    {"export metadata", "count", "How many sounds it holds."},
    {"export files", "dest", "The file written (with --dry-run, the file that would be written). Null when it failed."},
    {"export files", "bytes", "Size of the file written. Null with --dry-run."},
    {"export files", "error", "Only on failed items: {code, message, hint?}."},
    {"export library", "id", "Library id (library:#<id>)."},
    {"export library", "library", "Library name."},
    {"export library", "uuid", "Library uuid (the first part of the sound ids, <library_uuid>:<file_id>)."},
    {"export library", "dest", "The .ovlib written (with --dry-run, the file that would be written). Null when it failed."},
    {"export library", "file_count", "How many sounds the .ovlib holds."},
    {"export library", "bytes", "Size of the .ovlib written. Null with --dry-run (the size is known only after writing)."},
    {"export library", "error",
     "Only on failed items: {code, message, hint?}. code is libraryBusy (the library is being scanned or exported), notFound "
     "(the library was removed), destRejected (the folder was refused, e.g. it became part of a library, or writing was not "
     "allowed), writeFailed or internal."},
    {"update collection", "id", "Collection id, or with scratch: --add the scratch item made (null with --dry-run)."},
    {"update collection", "items", "Sounds in the collection after the change."},
    {"update collection", "files", "For a smart collection: the sounds its rules match now."},
    {"update collection", "warnings", "Notes on what was kept or could not be counted."},
    {"undo", "operation", "What the reverted change was, as the log names it."},
    {"redo", "operation", "What the re-applied change was, as the log names it."},
    {"update sound", "id", "The sound (<library_uuid>:<file_id>)."},
    {"update sound", "path", "Its absolute path."},
    {"update sounds", "tags", "The tags added and removed, with how many sounds each changed."},
    {"update sounds", "ops", "With --plan: one entry per op, in plan order."},
    {"create collection", "id", "Id of the new collection (null with --dry-run)."},
    {"create collection", "items", "Sounds put in it."},
    {"create collection", "files", "For a smart collection: the sounds its rules match now."},
    {"create folder", "id", "Id of the new folder (null with --dry-run)."},
    {"create folder", "kind", "collections or libraries: the tree the folder is in."},
    {"create tag", "id", "Id of the new tag (null with --dry-run)."},
    {"create tag", "path", "Its tag path from the top."},
    {"create library-set", "id", "Id of the new set (null with --dry-run)."},
    {"create library-set", "libraries", "Its member libraries."},
    {"update folder", "kind", "collections or libraries: the tree the folder is in."},
    {"update library-set", "libraries", "Its member libraries after the change."},
    {"update libraries", "libraries", "The libraries the command changed or would change."},
    {"update library", "removed", "With --confirm-removals: files taken out of the catalogue."},
    {"update library", "sync_held", "The removal realtime updates still hold back, or null."},
    {"update libraries", "warnings", "Notes, such as tags that could not be recorded for Undo."},
};

// The meaning of a name wherever a command's own words do not replace it.
constexpr std::pair<std::string_view, std::string_view> kShared[] = {
    {"matched", "How many items the command matched."},
    {"changed", "How many of them it changed (or would change, with --dry-run)."},
    {"unchanged", "How many were already that way."},
    {"failed", "What could not be changed, each with its reason."},
    {"renamed", "Items that got a numbered name because theirs was taken, as {from, to}."},
    {"auto_detached", "Tags that came off because a parent or child tag was added (a sound cannot have both, as in the app)"},
    {"undo_available", "'orvane undo' reverts this change."},
    {"dry_run", "Nothing was changed: this is what the command would do."},
    {"app_version", "Version of the running Orvane."},
    {"api_version", "Version of the command line's reply format."},
    {"edition", "portable when this run is the portable edition, else standard."},
    {"index_ready", "The search index is loaded; searches answer."},
    {"index_rebuilding", "The search index is being rebuilt."},
    {"connection_unknown", "How many libraries' folders did not answer in time (connected null)."},
    {"input", "The path or reference as it was given."},
    {"readable", "Orvane can read the file as audio."},
    {"reason", "Why it cannot, when readable is false."},
    {"damaged", "What is damaged in a file it can read: its audio breaks off before the end of the file, or its first frames cannot be decoded."},
    {"connected", "The library's folder can be reached now."},
    {"folder", "Id of the library folder it is in, or null at the top."},
    {"position", "Place among its siblings as stored, counted from 0 (--position counts from 1)."},
    {"realtime_updates", "The library follows changes in its folder as they happen."},
    {"realtime_updates_off", "Why the program switched realtime updates off itself (they come back on by themselves once it is resolved), or null when they are as you set them."},
    {"sync_held", "Why realtime updates hold back removing vanished files and wait (see update library --confirm-removals), or null."},
    {"active", "The set is the one active in the window."},
    {"parent", "Id of the item above it, or null at the top."},
    {"locked", "The collection is locked in the app (its sounds cannot be changed)."},
    {"smart", "A smart collection: its rules choose its sounds."},
    {"capped", "More matched than were listed."},
    {"select", "With --smart: the rules as --select JSON, null when they cannot all be written so."},
    {"q_fields", "With --smart: the fields the rules' search text looks in."},
    {"sort", "With --smart: the rules' order (<field>:<asc|desc>)."},
    {"not_expressed", "With --smart: the saved rules the command line cannot write."},
    {"category", "UCS category."},
    {"subcategories", "Its subcategories, each with files."},
    {"breakdown", "Counts by format, channels, bit depth, sample rate, length, rating, tag, UCS category and library."},
    {"groups", "With --group-by: the same for each group."},
    {"match", "How a path given as input was found: by path, or by name, size and modified time."},
    {"registered", "The file is a registered sound (it is searched from where it is, not copied into scratch)."},
    {"playing", "The transport is playing."},
    {"position_s", "Playback position in seconds."},
    {"start_s", "Start of the played range in seconds, or null."},
    {"end_s", "End of the played range in seconds, or null."},
    {"rate", "Playback rate."},
    {"loop_playback", "Loop playback is on."},
    {"action", "What the app did: \"play\" (started the focused sound), \"stop\" (stopped) or \"none\" (nothing is selected in the list)."},
    {"stopped", "It was playing and has been stopped (false = nothing was playing)."},
    {"moved", "The selection moved (false = already at the end of the list, or the list is empty)."},
    {"auditioned", "The sound it moved to started playing (only when the app's auto play is on and set to play on selection, as with the arrow keys)."},
    {"focused", "Always true (a failure is an error)."},
    {"count", "How many items."},
    {"source", "The sound's own file."},
    {"bytes", "Bytes written."},
    {"error", "Only on failed items: {code, message, hint?}."},
    {"outcome", "What scratch: --add did: added, updated, existing, inLibrary (a registered sound, not copied), or wouldAdd with --dry-run."},
    {"source_deleted", "With --delete-source: the source file was deleted."},
    {"removed", "Sounds taken out (--remove)."},
    {"removed_by_keep", "Sounds taken out because --keep did not match them."},
    {"added", "Sounds added (--add)."},
    {"limit_exceeded", "The member limit left matched sounds out."},
    {"item_moved", "--move-item moved the sound."},
    {"items_sorted", "Sounds put in order by --sort-items."},
    {"warnings", "Notes on the result."},
    {"rules_changed", "--smart changed the rules."},
    {"fixed", "Ranges of the rules that were saved as fixed references, as {ref, saved_as}."},
    {"reverted", "Recorded changes put back."},
    {"skipped", "Recorded changes that no longer applied and were left alone."},
    {"recorded", "Recorded changes of the step."},
    {"failed_libraries", "Libraries that could not be written, each with its error; the others were changed."},
    {"rating", "The rating asked for, with how many sounds it changed."},
    {"tags_added", "Tag paths added to the sound."},
    {"tags_removed", "Tag paths taken off the sound."},
    {"unmatched", "References of the selection that matched no sound."},
    {"children_sorted", "Children put in order by --sort-children."},
    {"path_before", "The tag's path before the change."},
    {"ucs_sounds", "Sounds with a UCS category in those libraries."},
    {"created_tags", "Tags created for UCS categories (UCS > category > subcategory)."},
    {"attached", "Tags attached."},
    {"tagged_files", "Sounds that gained their UCS tag."},
    {"cancelled", "Ctrl+C stopped it; what was done until then stays."},
    {"deleted", "The deleted items, each with id and name."},
    {"children_moved_up", "Items inside the deleted ones that moved up to their parent."},
    {"ops", "With --plan: one entry per op, in plan order."},
    {"children", "With --tree: the items below this one."},
    {"files", "How many sounds."},
    {"kind", "The kind of item."},
    {"id", "Id of the item."},
    {"uuid", "UUID of the item."},
    {"name", "Name."},
    {"path", "Path."},
    {"libraries", "Libraries."},
    // The sound fields, as search sounds and the screen verbs print them.
    {"library", "Display name of the library (null for a scratch item)."},
    {"library_uuid", "UUID of the library (null for a scratch item)."},
    {"relative_path", "Path relative to the library root (the app's Folder column plus the file name)."},
    {"ext", "File extension without the dot."},
    {"size_bytes", "File size in bytes."},
    {"modified_at", "Last modified time of the file (ISO 8601)."},
    {"format", "Audio format (wav, flac, mp3, ...)."},
    {"sample_rate", "Sample rate in Hz."},
    {"bit_depth", "Bit depth."},
    {"float", "The samples are floating point (32f / 64f)."},
    {"channels", "Number of channels."},
    {"bit_rate", "Bit rate in bits per second (compressed formats only)."},
    {"length_s", "Length in seconds (the app's Length)."},
    {"loop", "Loop points stored in the file as {start_s, end_s}, or null."},
    {"checked", "The sound is in the app's Checked list."},
    {"in_play_history", "The sound is in the play history."},
    {"ucs", "UCS classification as {category, subcategory}, or null."},
    {"title", "Title from the file's metadata."},
    {"producer", "Producer (artist) from the file's metadata."},
    {"description", "Description from the file's metadata (BWF description etc.)."},
    {"genre", "Genre from the file's metadata."},
};

// The sound listings print the sound fields under these names.
constexpr std::pair<std::string_view, std::string_view> kSoundRow[] = {
    {"id", "<library_uuid>:<file_id>, or scratch:#<n> for a scratch item."},
    {"path", "Absolute path of the file."},
    {"name", "File name."},
    {"rating", "Rating 0-5 (0 = not rated)."},
    {"tags", "Tag paths (\"Parent/Child\")."},
};

// Picks the commands whose fields id, path, name, rating and tags describe a sound, so that
// kSoundRow applies to them. A new command that prints sound rows has to be added here. Left out,
// and without rows of its own, it would get the shared "rating" text, which speaks of a rating
// asked for and how many sounds it changed, instead of "Rating 0-5 (0 = not rated).", and its
// "tags" would have no text, since kShared has no entry of that name.
bool lists_sounds(std::string_view words) {
  // The comparison is exact and takes in the whole phrase, so "search" alone or another letter
  // case gives false. Being listed here does not stop a command from having rows in kOwn: "get
  // selection" takes start_s, end_s and rate from there and its sound fields from kSoundRow.
  // Commands about a single sound, such as "show sound" and "update sound", are not listed and
  // word their "id" in kOwn.
  return words == "search sounds" || words == "get selection" || words == "get playing" || words == "export files";
}

}  // namespace

// Goes from the narrowest meaning to the widest and returns at the first hit, so the order of the
// three lookups decides which text wins. For "export files" and "path", kOwn has rows for the
// command but none for that field, so the sound row answers "Absolute path of the file."; for
// "export metadata" and "path" the first loop already answers with the file written. The result
// views a string literal, so a caller may keep it without copying.
std::string_view field_description(std::string_view words, std::string_view field) {
  // Both the command and the field must match. This loop has to run first, or the general texts
  // would hide the special ones: "bytes" of "export files" would read "Bytes written." and lose
  // the remark that it is null with --dry-run. The scan is linear and needs no sorted table, so
  // rows can be added anywhere, but of two rows with the same command and field only the earlier
  // is ever returned.
  for (const auto& own : kOwn)
    if (own.words == words && own.field == field) return own.text;
  // This step must come before kShared, because id, path, name and rating stand in both tables and
  // the general wording would otherwise win, leaving "tags" as the only row here that could be
  // reached. Coming after kOwn lets a listing command still reword one of the five names with a
  // row of its own. A field that is not among the five, such as "sample_rate", drops through to
  // the shared table even for a sound listing.
  if (lists_sounds(words))
    for (const auto& [name, text] : kSoundRow)
      if (name == field) return text;
  // The command plays no part here, so a text in kShared has to be true of every command that
  // prints the name and has no closer row. "start_s" shows the split: "get playing" gets the
  // played range from this table, while "get selection" has its own row about the selected range.
  // It also means that an answer does not prove that the command prints the field: "undo" with
  // "sample_rate" still returns "Sample rate in Hz."
  for (const auto& [name, text] : kShared)
    if (name == field) return text;
  // No table knows the name for this command, as with "tags" for "get libraries", which has no row
  // of its own, is not a sound listing and finds nothing in kShared. The view has length zero and
  // a null data pointer, so a caller should test it with empty() and not pass data() on as a C
  // string. An unknown command does not lead here by itself, because the shared names are still
  // found for it.
  return {};
}

}  // namespace orvane::cli
