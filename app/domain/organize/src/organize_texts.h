/*
 * String constants without logic, each joining what went wrong to what the reader should do next.
 * The compiler glues the adjacent literals into one line, so the blank that ends a fragment is
 * what keeps two words apart when a text is edited. kPartialRollback is the one that tells of a
 * tree possibly left partly changed, so it must not be swapped with the texts that promise nothing
 * was changed.
 */
#pragma once
// The sentences an assistant reads when an organize call is refused or fails.
#include <string_view>

namespace orvane::domain::organize::texts {

// Switching the index off and on re-assigns the numbers, so a remembered number could name another
// node on the retry; that is why the text ends by asking for a fresh read.
inline constexpr std::string_view kOpIndexDisabled =
    "op-index-disabled: the operation index (the numbers shown next to libraries, tags and collections in the app) "
    "is off, so no collection can be addressed by number right now. Ask the user to open the app's settings, go to "
    "the AI integration settings, and turn on the operation index; then retry. Describe it as \"the setting that "
    "shows numbers next to the tree items\" rather than quoting an exact label. You cannot change this setting from "
    "MCP. Note that turning it off and on again re-assigns the numbers, so any number you remembered from before "
    "must be re-read.";
inline constexpr std::string_view kNoOps =
    "ops must contain at least 1 operation. Read the tree with orvane_collection_tree first, then send everything "
    "you planned in one call.";
// The limit is spelled out inside the literal, so it has to be edited by hand whenever the
// accepted number of operations changes.
inline constexpr std::string_view kTooManyOps =
    "ops accepts at most 200 operations per call. Split the plan into several organize calls (each call is "
    "validated and applied as a whole).";
inline constexpr std::string_view kShuttingDown =
    "orvane is shutting down, so nothing was changed. Ask the user to reopen the app and retry.";
inline constexpr std::string_view kRefHint =
    "create_folder and create_collection always need ref: a short label you make up yourself (for example "
    "\"new1\"), different for every create op in the call. It is not a number from the tree; later ops in the same "
    "call point at the new node as \"$new1\". Nothing was applied - add a ref to every create op and send the whole "
    "plan again in one call.";
inline constexpr std::string_view kNameHint =
    "create_folder and create_collection need name (the name the new folder or collection gets). Nothing was "
    "applied - add it and send the whole plan again in one call.";
// Says "that op" without naming it, so it reads right only after text that has already pointed at
// the operation.
inline constexpr std::string_view kGenericHint =
    "that op is missing a field its kind requires, or carries a value that kind does not accept; compare it with "
    "the field list for that op in this tool's description. Nothing was applied - fix that one op and send the "
    "whole plan again in one call.";
// Tells a failed lookup from a wrong number: the same plan is worth sending again, whereas picking
// another number would not help.
inline constexpr std::string_view kIndexReadFailed =
    "the operation index could not be read just now, so nothing was changed. This is not a wrong number - retry "
    "once, and if it keeps failing ask the user to check that the operation index is on in the app settings.";
inline constexpr std::string_view kDbReadFailed =
    "orvane could not read the collection database just now, so nothing was changed. Retry once; if it keeps "
    "failing, ask the user to do it in the orvane app and to check the app log.";
inline constexpr std::string_view kUndoJournalFailed =
    "orvane could not record this change in its undo journal, so the whole call was rolled back and nothing was "
    "changed. Retry once; if it keeps failing, ask the user to check the app log.";
// Used where undoing failed as well, so unlike kRolledBack it makes no promise about the tree and
// puts the user's check and a new read before further planning.
inline constexpr std::string_view kPartialRollback =
    "an operation failed and orvane could not fully roll back the ones before it, so the collection tree may be "
    "partly changed. Tell the user to check the collection tree in the app, and read it again with "
    "orvane_collection_tree before planning anything else.";
inline constexpr std::string_view kRolledBack =
    "one of the operations could not be applied, so orvane rolled the whole call back - nothing was changed. "
    "Re-read the tree with orvane_collection_tree (numbers or contents may have moved), then send the plan again.";

}  // namespace orvane::domain::organize::texts
