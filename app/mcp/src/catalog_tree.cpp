// Descriptions and argument schemas of the tree tools.
#include <algorithm>

#include "catalog_groups.h"
#include "mcp/catalog.h"

namespace orvane::mcp {
namespace {

// Supplies the catalog data for the collection tree, tag list, undo and redo tools: the prose an
// assistant reads to choose and call a tool, and the JSON schema of its arguments. Small field
// builders make the property schemas, one function per tool with arguments assembles them through
// record_schema, and tree_catalog_entries joins them with name, class and text. Nothing here runs
// a tool. The texts refer to each other's tools, arguments and result codes by literal name, so a
// rename or a changed limit has to be carried through each text that mentions it.
constexpr std::string_view kUndoDescription =
    "Undoes the most recent successful mutation: an orvane_batch, or a single mutation (tag, "
    "rating and "
    "collection-item edits, renames, moves, deletes, creations of collections, folders, tags and "
    "smart "
    "collections, sorting and reordering, watch or smart-query edits), which counts as a batch of "
    "one; "
    "reordering the Scratch tab is the exception and cannot be undone. Depth is exactly 1: only "
    "the latest "
    "batch can be undone, and running any new mutation makes the previous one permanent. Three-way "
    "merge: only "
    "items still holding the value the batch left are reverted; items the user changed by hand "
    "since (or assets "
    "that were deleted/locked) are skipped idempotently. Returns { reverted, skipped } so you can "
    "report e.g. "
    "'reverted 398 of 412 (14 kept manual changes)'. Deletions are covered too: when a mutation's "
    "response "
    "carries undo_available, that is whether it can still be taken back right now - never tell the "
    "user a "
    "change is final or already committed while undo_available is true. When you explain undo to "
    "the user, "
    "describe it as taking back their latest change in the app; do not volunteer tool names, "
    "argument names "
    "or internal ids.";

// Redo is described in terms of undo's result, so the two texts must agree. If an undo reverted
// 398 of 412 items and skipped 14, redo concerns those 398; the 14 that the user had changed by
// hand are not touched by either. The same "reverted" and "skipped" names serve both replies, and
// here "reverted" counts what was applied again. The text also prepares the caller for a changed
// id: a re-created item may come back under a new one, so an id remembered from before the undo is
// not certain to work.
constexpr std::string_view kRedoDescription =
    "Redo the most recent successful orvane_undo (single level). Only the subset that the undo "
    "actually "
    "reverted is re-applied — items skipped during undo (manual changes) are never blindly "
    "re-applied. An item "
    "that redo creates again keeps its earlier id when that id is still free; otherwise it gets a "
    "new id, and "
    "later steps of the same redo that refer to it by the old id are skipped (counted in skipped). "
    "Running a "
    "new mutation discards the redo opportunity. Returns { reverted, skipped }.";

// This is the text the other tools point to for the three ways of reaching a collection, so it has
// to stay complete when they change. Two facts are easily misread by a caller and are spelled out
// for that reason. Position is counted per kind: folders A and B beside collection C have
// positions 1, 2 and 1, and the array lists A with its descendants, then B with its own, then C.
// Counting stops at 20 smart collections: with 27 in scope, counts_omitted is 7, and those nodes
// are uncounted, not empty.
constexpr std::string_view kCollectionTreeDescription =
    "Reads the user's collection tree: every organizing folder, collection and smart collection "
    "with the number "
    "the app shows beside it, its name, its parent and its position. This is often the first call "
    "of a session: "
    "If you have not loaded the user rules in this session, call orvane_rules_get first - they may "
    "say how things "
    "are to be named or organized. THIS IS THE ONLY TOOL THAT NEEDS THE DISCLOSURE SETTING "
    "(collection_tree_disclosed in orvane_ping): every other collection tool works on any "
    "collection named by "
    "number with the setting on or off, so the setting being off never means collections cannot be "
    "read or "
    "edited - only that the whole tree cannot be listed by name. THE THREE WAYS TO REACH A "
    "COLLECTION (other tools "
    "point here): (1) orvane_collection_list_own - only what the AI created via orvane_collect "
    "since the "
    "application started, by the AI's names; (2) an operation-index number the user reads off the "
    "screen - the "
    "ALWAYS-AVAILABLE default whenever the operation index is on, one node at a time, enough for "
    "orvane_collection_stats, orvane_smart_query_get, orvane_collection_organize and "
    "orvane_collection_delete_preview; (3) this tool - names AND numbers of the whole tree, a "
    "superset of (2). "
    "When this tool is available START HERE — do not begin from list_own or wait for the user to "
    "read out a "
    "number, and never rebuild a collection's contents by re-running searches. With the setting "
    "off the result "
    "is collection-tree-not-disclosed: carry on by number, and ask the user to switch the setting "
    "on only when "
    "the whole tree by name is genuinely needed, describing it as the setting that lets the AI see "
    "collection "
    "names and folder structure rather than quoting a label (the menu wording differs by "
    "language). STANDARD "
    "PROCEDURE for any tidy-up request: (1) call this tool to see the tree; (2) call "
    "orvane_collection_stats or "
    "orvane_smart_query_get only for the nodes you still have questions about; (3) tell the user "
    "the plan you "
    "propose in plain words; (4) if the plan deletes anything, call "
    "orvane_collection_delete_preview and get "
    "their explicit go-ahead; (5) apply the whole plan with ONE orvane_collection_organize call; "
    "(6) report what "
    "changed. Do not rename or move anything before the user has agreed to the plan. scope_index "
    "(optional) is "
    "the number of one node: an organizing FOLDER returns everything underneath it (all levels, "
    "the folder "
    "itself excluded), a collection or smart-collection number returns that node, omitted returns "
    "the whole "
    "tree; prefer narrowing to one folder for large trees. include_counts (default false) adds "
    "item_count to each "
    "node: exact for normal collections; smart collections are evaluated one by one, so AT MOST 20 "
    "of them are "
    "counted per call and counts_omitted tells you how many were skipped - ask again with a "
    "narrower "
    "scope_index, and never present a skipped node as empty. A smart collection whose rules were "
    "not evaluable "
    "has item_count null and count_status \"evaluation_unavailable\" (an open count, which is NOT "
    "empty). Each "
    "node carries index (the number to use in every tool of this group), kind (\"folder\" | "
    "\"collection\" | "
    "\"smart\"), name, parent_index (null at the top level), position (1-based rank among siblings "
    "of the SAME "
    "kind under the same parent), locked (a locked node refuses everything except being moved) and "
    "item_count. "
    "The array is in the app's own display order, depth first: under each parent the folders come "
    "first with "
    "their descendants, then that level's collections. nodes_omitted counts nodes that exist but "
    "had no number in "
    "this snapshot (e.g. added in the app at that moment); non-zero does NOT mean deleted - call "
    "again before "
    "acting. The numbers are stable for the whole app session and are never reused, so a node "
    "keeps its number "
    "after you rename or move it; they only exist while the operation index is on, and you must "
    "never invent "
    "one. Switching the operation index off and on assigns numbers afresh (re-read the tree). Only "
    "collection "
    "structure is read - file names, paths, library names and audio metadata are never disclosed. "
    "The group-wide rule: the numbers "
    "you get back are per-axis tallies, never a statement about which values occur together, so do "
    "not build "
    "advice on a guessed relationship between two axes (\"the large files must be the long ones\") "
    "— check it "
    "with a narrowed orvane_collection_stats or the real ordering, or tell the user the data does "
    "not show it.";

// The operations and their fields are listed in this prose because the schema entered beside it
// has no properties of its own. Validation covers the whole plan before anything is applied: if
// the third of five operations is bad, the reply has failed_op 3 and the first two were not
// carried out either. For smart_update, a missing axis keeps its value and an empty array clears
// it, while search_fields merges flag by flag. The token rules here repeat those in the delete
// preview text, and the two must say the same.
constexpr std::string_view kOrganizeDescription =
    "Apply MANY collection-tree changes in ONE call. Works on ANY collection, smart collection or "
    "folder named by "
    "number (needs the operation index on - op_index_enabled in orvane_ping; the tree-disclosure "
    "setting is NOT "
    "required, it only gates orvane_collection_tree). Standard flow: (1) get the numbers - from "
    "orvane_collection_tree when it is available, otherwise from the numbers the user reads off "
    "the screen, (2) "
    "show the user the plan you intend to run and get their go-ahead, (3) send every change here "
    "in one ops array, "
    "(4) report what came back. If you have not loaded the user rules in this session, call "
    "orvane_rules_get "
    "before step (1). When talking to the user, describe what they see in the app (folder and "
    "collection names "
    "and their numbers) without volunteering tool names, argument names or internal ids; take UCS "
    "category names "
    "or cat_ids for names from orvane_vocab_ucs, never from memory. WHAT NEEDS AGREEING IS THE "
    "PLAN, NOT EACH "
    "OPERATION, AND A DECISION HOLDS FOR THE REST OF THE SESSION: once the user settled a "
    "convention (English "
    "names, numbered suffixes, where a kind of material goes), apply it to every later plan "
    "without asking again "
    "- re-asking reads as not listening and costs the user a turn; ask only about new decisions, "
    "and state in the "
    "plan what it assumes from earlier decisions so the user can correct it while approving. ops "
    "takes 1-200 "
    "operations, applied in the order you give them. VALIDATION IS ALL-OR-NOTHING: orvane checks "
    "every operation "
    "first and, if any one of them fails, NOTHING is applied - you get { ok: false, failed_op "
    "(1-based), code } "
    "(plus hint, saying what to fix, when the op itself is malformed - e.g. a create op without "
    "its ref) and the "
    "tree is untouched, so fix that one operation and send the whole plan again. On success you "
    "get { ok: true, "
    "results[], applied_ops, undo_available }. Each op is { op: \"<kind>\", ... }: rename { "
    "target, new_name } | "
    "move { target, new_parent (folder ref or null = root), position (1-based, optional = end) } | "
    "create_folder "
    "/ create_collection { ref (REQUIRED: a label you make up, e.g. \"new1\" - not a tree number), "
    "name, parent "
    "(folder ref or null) } (create_collection makes an EMPTY collection; a filled one inside a "
    "user's folder is "
    "orvane_collect with parent_folder_index, one call and one undo step) | delete { target, "
    "confirm_token } | "
    "sort_children { parent (folder ref or null), order } | transfer { source, target, "
    "conditions?, match_mode?, "
    "ucs_tags?, ucs_tag_mode? } | merge { sources[], target, delete_sources?, confirm_token? } | "
    "remove_matching "
    "{ target, conditions / ucs_tags, match_mode?, ucs_tag_mode? } | keep_matching { target, "
    "conditions / "
    "ucs_tags, match_mode?, ucs_tag_mode? } | sort_items { target, by, order } | smart_update { "
    "target, and any "
    "of keyword / match_mode / conditions / formats / channels / bit_depths / sample_rates / "
    "has_loop / "
    "length_buckets / ratings / ucs_tags / search_fields }. Node references are operation index "
    "numbers (strings) "
    "from orvane_collection_tree, or \"$name\" for a node created EARLIER in this same call via "
    "ref (you cannot "
    "reference one created later, and you cannot delete one you created in this call). DELETING "
    "ALWAYS requires a "
    "confirm_token from orvane_collection_delete_preview (both delete, and merge with "
    "delete_sources), whatever "
    "the app's settings: preview first, show the user the counts and get their explicit agreement "
    "(never ask and "
    "act in the same turn), then pass the token. Deleting a collection never deletes audio files. "
    "TO DELETE "
    "SEVERAL THINGS AT ONCE: call orvane_collection_delete_preview ONCE with every index you are "
    "deleting, then "
    "write that one confirm_token into each delete op (the same string in all of them) - the token "
    "is bound to "
    "the whole set, so one preview per index will not work. A token is only CHECKED during "
    "validation and is "
    "spent when the call reaches the apply phase: a rejection during validation (any code, from "
    "any op in the "
    "plan) leaves it valid, but after a rollback preview again before retrying. "
    "(orvane_node_delete and "
    "orvane_collection_delete differ: they spend the token as soon as it matches, before the lock "
    "check.) LOCKED "
    "collections accept only move; rename, delete, item changes and sort_items come back with code "
    "locked, and "
    "no deletion entry point bypasses a lock (the user must unlock them in the app; ask them to "
    "check the lock "
    "mark on screen). transfer and merge COPY items and leave the source unchanged unless you pass "
    "delete_sources; items already present are never added twice (skipped_duplicates tells you how "
    "many). "
    "remove_matching needs at least one condition (it refuses to run with none, so it cannot empty "
    "a collection "
    "by accident) and works on normal collections only (a smart collection's contents are decided "
    "by its "
    "rules). keep_matching is its mirror image: it KEEPS only the matching items and removes the "
    "rest, with the "
    "same rules (at least one condition, normal collections only, refused with locked while "
    "locked, "
    "evaluation_unavailable leaves the collection untouched, undoable with orvane_undo). "
    "sort_items by: "
    "file_name, folder, format, duration, channels, bit_depth, bit_rate, sample_rate, has_loop, "
    "file_size, "
    "modified_at, title, artist, description, genre, library, ucs, rating, or random; order is "
    "\"asc\" (default) "
    "or \"desc\". The Scratch tab can be sorted too: a sort_items op with system_collection: "
    "\"scratch\" INSTEAD "
    "of target (mutually exclusive) renumbers its # column exactly as the app's own order menu; "
    "sort_items is the "
    "ONLY op it accepts (anything else comes back wrong_kind), and \"check\" / \"history\" are "
    "refused outright "
    "(they are ordered by when the user marked or played each sound). Scratch sounds carry only "
    "their own file "
    "metadata, so file_name, format, duration, channels, bit_depth, bit_rate, sample_rate, "
    "has_loop, file_size, "
    "modified_at and random order them, while the library-side keys (folder, title, artist, "
    "description, genre, "
    "library, ucs, rating) leave the order untouched. A plan containing a scratch sort is NOT "
    "undoable "
    "(undo_available comes back false), so say so rather than offering to undo it. Moving ONE "
    "scratch sound to a "
    "position is orvane_collection_reorder with system_collection: \"scratch\". Sorting on one key "
    "says nothing "
    "about any other key, and the per-axis numbers of orvane_collection_stats are independent "
    "marginal "
    "distributions: do not promise that sorting by file_size groups the long files or the high "
    "sample rates; run "
    "the sort and read the result, or say that the data does not show it. smart_update replaces "
    "ONLY the axes "
    "you pass and keeps the rest: keyword (the search text, \"*\" = every file), match_mode "
    "(\"all\"/\"any\"), "
    "conditions (the full condition-row list), and the format axes formats (extensions like "
    "\"wav\"), channels, "
    "bit_depths (\"16\"/\"24\"/\"32\"), sample_rates (Hz), has_loop, length_buckets "
    "(\"short\"/\"medium\"/"
    "\"long\"/\"very_long\", and only a CONTIGUOUS run), ratings (0-5) and ucs_tags. ucs_tags "
    "selects OFFICIAL "
    "UCS TAGS (\"CATEGORY\" or \"CATEGORY/SubCategory\" spelled with names from orvane_vocab_ucs, "
    "not cat_ids); "
    "it replaces the UCS tags the rules select, leaves every non-UCS tag selection untouched, and "
    "a UCS tag only "
    "matches files that auto-tagging has processed (orvane_ucs_autotag). Passing an EMPTY array "
    "for an axis "
    "clears that axis; leaving it out keeps it. search_fields works differently because its values "
    "are "
    "true/false: an object of up to seven flags (file_name, folder_path, title, artist, "
    "description, genre, ucs) "
    "saying WHERE the keyword is matched; send only the flags to change, every other flag keeps "
    "its value (there "
    "is no \"empty\" that clears it); read the current flags with orvane_smart_query_get first; "
    "folder_path is "
    "off by default, so a keyword naming a folder finds nothing until it is switched on. Library, "
    "folder and "
    "non-UCS tag selections cannot be changed here and are always kept, and a smart collection "
    "whose format "
    "filters were never split into condition rows comes back as smart_partial_unsupported (use "
    "orvane_smart_update to replace it wholesale). Names that collide get a numbered suffix "
    "automatically and the "
    "result reports applied_name. A newly created node's number comes back as index; if "
    "index_pending is true the "
    "number is not assigned yet - that is NOT a failure, the node exists, so call any tool again "
    "or re-read the "
    "tree to get it. The whole call is ONE undo step: orvane_undo reverts all of it when "
    "undo_available is true. "
    "Codes you may get back: locked, not_found, wrong_kind, token_required, token_mismatch, cycle, "
    "position_out_of_range, too_many_items, invalid_ref, invalid_name, invalid_arguments, "
    "evaluation_unavailable, "
    "smart_partial_unsupported.";

// A token stands for one exact set of targets. Previewing 4 and 7 together gives one token that
// goes into both delete operations; dropping 7 from the plan, or previewing each alone, does not
// fit that call. When the token is spent depends on the tool: orvane_collection_organize keeps it
// through a failed validation, while the two single-delete tools use it up on a match, before they
// look at the lock. Tags follow the same scheme but are previewed apart from collections, since
// their counts describe sounds losing a tag and child tags moving up.
constexpr std::string_view kDeletePreviewDescription =
    "STEP 1 OF DELETING collections, smart collections or organizing folders in the collection "
    "tree. Works on any "
    "collection named by number (needs the operation index on - op_index_enabled in orvane_ping; "
    "the "
    "tree-disclosure setting is NOT required, it only gates orvane_collection_tree) and on "
    "collections and folders "
    "the AI created (by id, which works even while the operation index is off). (1) call this with "
    "EITHER indexes "
    "(the numbers shown next to the nodes in the app; get them from orvane_collection_tree when it "
    "is available, "
    "otherwise from the user) OR collection_ids / folder_ids (ids from orvane_collection_list_own) "
    "- never both, "
    "1-200 targets in total; (2) show the user the returned counts (targets, folders, collections, "
    "smart, "
    "total_items, children_relocated) and get their explicit go-ahead - ask, stop, and let them "
    "answer, never in "
    "the same turn; (3) pass the returned confirm_token to orvane_collection_organize (delete / "
    "merge with "
    "delete_sources) or to orvane_node_delete / orvane_collection_delete. This call changes "
    "nothing on its own. "
    "Deleting a collection never deletes audio files; deleting a folder moves its children up to "
    "its parent "
    "(children_relocated counts them). Response when everything can be deleted: { ok: true, "
    "targets, folders, "
    "collections, smart, total_items, items_unknown, children_relocated, confirm_token } - "
    "total_items is the "
    "number of entries in the normal collections plus the current matches of the smart collections "
    "(at most 20 "
    "smart collections are evaluated per call; the rest are counted in items_unknown, which means "
    "unknown, NOT "
    "zero). Response when at least one target cannot be deleted: { ok: false, not_deletable, "
    "reasons: { locked, "
    "not_found, ancestor_conflict, wrong_kind } } with NO token and no indication of which target "
    "failed: locked = "
    "protected by the user in the app (ask them to look at the lock mark and unlock it or leave it "
    "out; no "
    "deletion entry point bypasses a lock); not_found = a number or id no longer points at "
    "anything (re-read the "
    "tree if disclosure is on, else ask the user to confirm the number); ancestor_conflict = a "
    "folder was listed "
    "together with something inside it (delete the folder alone or the children alone); wrong_kind "
    "= the number "
    "is not a collection-tree node. A confirm_token is valid for 10 minutes, works once, and only "
    "for exactly "
    "this set of targets - if you change the set, preview again. A token proves only that YOU "
    "previewed this set; "
    "it is not the user's consent, so never use one without their explicit go-ahead. "
    "USER TAGS: a tag of the tag tree that is on any sound or has child tags can be deleted "
    "(orvane_node_delete) only with a token from this tool called with tag_indexes alone (tag-tree "
    "numbers, 1-200): the response is { ok: true, targets, tags, tagged_files, child_tags, "
    "confirm_token } - tagged_files is how many sounds lose the tag in every library, child_tags "
    "how many tags move up. Show both to the user before deleting; the app shows the user what "
    "an assistant deleted. "
    "orvane_node_delete and "
    "orvane_collection_delete spend it as soon as it matches the targets, BEFORE the lock check (a "
    "deletion "
    "refused there, e.g. locked, needs a fresh preview); orvane_collection_organize checks it "
    "during validation "
    "and spends it when the call reaches the apply phase (a plan rejected during validation keeps "
    "the token "
    "valid). It also becomes invalid when the operation index or the AI integration is switched "
    "off or the app "
    "restarts. CALL THIS ONLY ONCE THE SET IS SETTLED: if you are still putting a choice to the "
    "user, wait for "
    "their answer before previewing anything; a token issued for one option is useless for the "
    "other. This tool "
    "returns counts only - no names, no file names, no paths.";

// The text explains what the reply leaves out as carefully as what it holds, because an assistant
// would otherwise draw wrong conclusions from empty fields. A withheld keyword is not a missing
// one, and unreadable rules come back with empty fields plus a status, which is different from
// rules without conditions. The length buckets include their lower bound and exclude the upper:
// 0.9 seconds is short, exactly 1 is medium, exactly 10 is long and exactly 60 is very_long. The
// bucket names are the same ones that smart_update takes in the organize text.
constexpr std::string_view kSmartQueryGetDescription =
    "Reads the saved search rules of ONE smart collection, to explain what it collects or propose "
    "a change. Works "
    "on ANY smart collection named by number (needs the operation index on; the tree-disclosure "
    "setting is not "
    "required, it only gates orvane_collection_tree); the number comes from orvane_collection_tree "
    "or from the "
    "user. index must name a node of kind \"smart\"; a normal collection or a folder is refused as "
    "the wrong kind "
    "(a normal collection has items, not rules; use orvane_collection_stats). The saved keyword "
    "text is "
    "deliberately NOT returned (it is the user's own free text); orvane_collection_organize's "
    "smart_update keeps "
    "it unchanged unless you pass keyword, which overwrites it. Returned: match_mode (\"all\" or "
    "\"any\"), the "
    "format axes (formats, channels, bit_depths, sample_rates, sample_rate_other, has_loop, "
    "length_buckets - "
    "\"short\" under 1 second, \"medium\" 1 second up to but not including 10 seconds, \"long\" 10 "
    "up to but not "
    "including 60 seconds, \"very_long\" 60 seconds or more - and ratings), conditions (rows { "
    "field, operator, "
    "value } with the saved value shapes), residual_format_filters_present, library_scope_count, "
    "tag_scope_count "
    "and status. UCS is reported in ONE place only, ucs_tag_selection; rules saved by older "
    "versions could hold a "
    "\"ucsCategory\" condition row, which is converted to UCS tag selections on upgrade, but if "
    "one does occur in "
    "conditions read it as a UCS restriction and mention it. status \"evaluation_unavailable\" "
    "means the rules "
    "were not readable (damaged, or a value this version does not recognise): every field then "
    "comes back empty, "
    "which is NOT a smart collection without conditions - say so and offer a full replacement with "
    "orvane_smart_update. residual_format_filters_present true means format filters are stored in "
    "a form that "
    "cannot be edited piecemeal: orvane_collection_organize's smart_update refuses it with "
    "smart_partial_unsupported, and only a full replacement with orvane_smart_update changes it. "
    "search_fields: "
    "seven true/false flags (file_name, folder_path, title, artist, description, genre, ucs) "
    "saying WHERE the "
    "keyword is matched; a keyword naming a folder finds nothing while folder_path is false, its "
    "default; the "
    "flags are changed with orvane_collection_organize's smart_update. sort is the saved ordering "
    "({ key, "
    "direction }) or null (the app's default applies); read-only here. ucs_tag_selection lists the "
    "official UCS "
    "tags selected, each { category, sub_category } with sub_category null for a whole category, "
    "combined by "
    "tag_mode; an empty list means no UCS tag is selected. library_scope_count and tag_scope_count "
    "are COUNTS, not "
    "lists (libraries/folders, and NON-UCS tags, that the rules point at; 0 for "
    "library_scope_count means "
    "everything is searched); those choices are not disclosed and cannot be changed from here, so "
    "a proposed "
    "rewrite narrows or widens the rest of the rules while any library, folder or tag restriction "
    "stays in place. "
    "Apart from the official UCS vocabulary in ucs_tag_selection, this tool returns no file names, "
    "paths, library "
    "names, tag names or internal identifiers of any kind.";

// Ids and operation-index numbers are two separate ways of naming a node, and this text keeps them
// apart: the reply has ids and no numbers. That is why an item made inside one of the user's
// folders shows no parent. The parent has a number but no id the caller may use, so a missing
// parent id must not be read as "at the top level". The request to word summaries narrowly has the
// same ground, as the list covers what was created since the application started and not the whole
// tree.
constexpr std::string_view kCollectionListOwnDescription =
    "Lists the collections and folders created via orvane_collect (and the other creating tools) "
    "since the "
    "application started - the ones addressable by id; the user's own collections are not listed "
    "but are just as "
    "readable and editable by operation-index number (see orvane_collection_tree). Takes no "
    "argument and returns "
    "ids only, never numbers. Returns ids, names, item counts and parent folder ids — a parent "
    "folder id appears "
    "only when that parent is also one of yours; an item you created inside one of the USER's "
    "folders "
    "(orvane_collect with parent_folder_index) shows no parent id, because the user's folders are "
    "addressed by "
    "their operation index number, never by id. Within each parent folder, entries appear in "
    "display order (the "
    "app's tree order), so you can infer the current arrangement. Names are your own labels; a "
    "rename made by the "
    "user in the app is not disclosed - always operate by id. This list is one of three ways to "
    "reach a "
    "collection; where op_index_enabled is true, orvane_collection_tree (names AND numbers of the "
    "WHOLE tree, "
    "needs collection_tree_disclosed) is the better start, and its description explains the three "
    "routes. WHEN "
    "YOU REPORT THESE ITEMS TO THE USER, say what the list actually is every time: for example "
    "\"the three I made "
    "in this session\", not \"you have three\" or \"that is everything\" - the user's own "
    "collections exist beside "
    "these, so an unqualified summary suggests you see the whole tree; keep the qualifier even in "
    "unprompted "
    "status updates. Handles are intentionally opaque for confidentiality; reason over aggregate "
    "counts and let "
    "the user inspect results in the app UI.";

// The scope matches that of orvane_collection_list_own: tags made since the application started,
// named by id. attached_files counts files that carry the tag directly, so a parent tag whose
// children are in use can still show 0. A caller who wants to know what deleting a tag would
// affect gets that from the preview tool's tag_indexes instead.
constexpr std::string_view kTagListOwnDescription =
    "Lists the tags created via orvane_tag_create since the application started (only these plus "
    "UCS tags are "
    "usable by MCP; the user's own tags are never listed). Returns id, name, parent_tag_id and "
    "attached_files (how "
    "many files currently carry the tag directly). Names are your own labels and a rename by the "
    "user in the app is "
    "not disclosed - always operate by id. UCS tags are not listed (their vocabulary comes from "
    "orvane_vocab_ucs).";

// A required string: with no default and no null in the type, the caller has to send real text.
// Whether the property may be left out is decided by the "required" list of the enclosing record,
// not here.
json::Json text_field(std::string_view description) {
  return json::Json{{"description", description}, {"type", "string"}};
}

// A string that may be missing. The null default and the null in the type belong together: a
// client that fills in defaults sends null, and that value must pass the same schema that
// suggested it.
json::Json optional_text_field(std::string_view description) {
  return json::Json{{"default", nullptr},
                    {"description", description},
                    {"type", json::Json::array({"string", "null"})}};
}

// The type has no null, so this flag may be left out but an explicit null does not match. The
// default only informs the client; a JSON Schema default does not fill in the value by itself, so
// the tool's own decoding has to use the same one.
json::Json bool_field_default(std::string_view description, bool default_value) {
  return json::Json{{"default", default_value}, {"description", description}, {"type", "boolean"}};
}

// Used for operation-index numbers, which travel as strings: node 12 is sent as ["12"], not [12].
// Null stands for "not given", while an empty array also matches, because no minimum length is
// stated.
json::Json optional_text_list_field(std::string_view description) {
  return json::Json{{"default", nullptr},
                    {"description", description},
                    {"items", json::Json{{"type", "string"}}},
                    {"type", json::Json::array({"array", "null"})}};
}

// Used for own ids, which travel as JSON integers, unlike the index numbers: id 12 is sent as
// [12]. The minimum turns away negative values. The upper end, 4294967295, is conveyed just by the
// uint32 format, which many validators treat as a note and do not enforce, so decoding has to cope
// with larger numbers.
json::Json optional_u32_list_field(std::string_view description) {
  return json::Json{
      {"default", nullptr},
      {"description", description},
      {"items", json::Json{{"format", "uint32"}, {"minimum", 0}, {"type", "integer"}}},
      {"type", json::Json::array({"array", "null"})}};
}

// Four lists of targets, each optional on its own. Which of them may be combined, and the limit of
// 1 to 200 targets, are not expressed as schema keywords; the property texts and the tool
// description carry those rules, so a call can match this schema and still break them.
std::shared_ptr<const json::Json> delete_preview_schema() {
  json::Json props = json::Json::object();
  // Own ids are a different number space from the index numbers shown in the app, so 12 here and
  // "12" under indexes can be two different nodes.
  props["collection_ids"] = optional_u32_list_field(
      "MCP が起動後に作ったコレクション / スマートコレクションの id "
      "(orvane_collection_list_own)。番号とは排他。");
  // Folders have a list apart from collections, so an id is always sent together with the kind of
  // node it names. Both id lists may be used in one call.
  props["folder_ids"] =
      optional_u32_list_field("MCP が起動後に作ったフォルダの id。番号とは排他。");
  // These can name nodes that the user made, which have no id the caller could send. The
  // description ties them to the operation index being on, whereas the id lists work without it.
  props["indexes"] = optional_text_list_field(
      "削除するノードの操作インデックス番号 (collection ツリー)。own id とは排他。");
  // Numbers from the tag tree need a list of their own because a successful preview of tags has a
  // different reply, with tagged_files and child_tags in place of the collection counts.
  props["tag_indexes"] = optional_text_list_field(
      "削除するユーザータグの操作インデックス番号 (tag ツリー)。ほかの対象とは排他。");
  // The empty array makes record_schema leave out "required". By the schema alone {} is therefore
  // a valid call, and finding that no target was named is left to the tool.
  return record_schema("DeletePreviewArgs",
                       "`orvane_collection_delete_preview` の入力。番号と own id は排他。",
                       with_sorted_keys(props), json::Json::array());
}

// The one schema here with a required property. The tool reads the rules of a single node, and
// there is no default node that an omitted index could stand for.
std::shared_ptr<const json::Json> smart_query_get_schema() {
  json::Json props = json::Json::object();
  // A string like the other index numbers. That the node must be a smart collection cannot be seen
  // from the number, so it is stated in the text and not in the type.
  props["index"] =
      text_field("スマートコレクションの操作インデックス番号 (画面に表示される番号)。");
  // The name in this list must be spelled exactly like the key set above; a mismatch would demand
  // a property that the schema does not describe.
  return record_schema("SmartQueryGetArgs", "`orvane_smart_query_get` の入力。",
                       with_sorted_keys(props), json::Json::array({"index"}));
}

// Both arguments are optional, so the plain call {} is valid and stands for the whole tree without
// counts. That suits a tool whose description recommends it as the first call of a session.
std::shared_ptr<const json::Json> collection_tree_schema() {
  json::Json props = json::Json::object();
  // Off by default because counting evaluates smart collections one by one. The limit of 20 per
  // call appears here as well as in the tool description, so both have to change together.
  props["include_counts"] = bool_field_default(
      "件数 (item_count) を付けるか。既定 false。スマートコレクションは 1 呼び出し最大 20 "
      "件まで評価する。",
      false);
  // One argument covers two cases, told apart by the kind of node: a folder's number gives what
  // lies beneath it without the folder, a collection's number gives that collection itself. Null
  // has the same meaning as leaving it out.
  props["scope_index"] = optional_text_field(
      "整理フォルダの番号 = その下すべて (再帰)、コレクションの番号 = その 1 件のみ。省略 = "
      "ツリー全体。");
  // Sorting makes the written order independent of the order of the assignments above, so a new
  // property can be added at whatever place reads best.
  return record_schema("CollectionTreeArgs", "`orvane_collection_tree` の入力。",
                       with_sorted_keys(props), json::Json::array());
}

}  // namespace

// Gives each tool its name, class, description and schema; the bodies are bound later by name. The
// class has to match what the tool does: close_changing_tools uses it to pick the schemas that
// refuse unlisted arguments. The preview is Reading although it hands out a deletion token,
// because by its description it changes nothing on its own, while undo and redo are Changing like
// the edits they reverse or repeat.
std::vector<CatalogEntrySpec> tree_catalog_entries() {
  // The values follow the member order of CatalogEntrySpec. The descriptions are views of string
  // literals, which live as long as the program, so an entry can be copied freely. The four tools
  // without arguments hold the same shared schema object; it is const, so giving one of them
  // another schema means replacing its pointer.
  return {
      // The argument schema is the organize engine's own, installed with the body.
      {"orvane_collection_organize", ToolClass::Changing, kOrganizeDescription,
       record_schema("OrganizeArgs", "`orvane_collection_organize` の入力。", json::Json::object(),
                     json::Json::array())},
      {"orvane_collection_delete_preview", ToolClass::Reading, kDeletePreviewDescription,
       delete_preview_schema()},
      {"orvane_collection_list_own", ToolClass::Reading, kCollectionListOwnDescription,
       shared_empty_schema()},
      {"orvane_tag_list_own", ToolClass::Reading, kTagListOwnDescription, shared_empty_schema()},
      {"orvane_smart_query_get", ToolClass::Reading, kSmartQueryGetDescription,
       smart_query_get_schema()},
      {"orvane_collection_tree", ToolClass::Reading, kCollectionTreeDescription,
       collection_tree_schema()},
      {"orvane_undo", ToolClass::Changing, kUndoDescription, shared_empty_schema()},
      {"orvane_redo", ToolClass::Changing, kRedoDescription, shared_empty_schema()},
  };
}

// Works by rebuilding: objects are made anew with their keys in order and the argument itself is
// left unchanged. For {"type": ["string", "null"], "default": null} the result lists default
// before type, and the array still reads string, null.
json::Json with_sorted_keys(const json::Json& value) {
  // Arrays are descended into without reordering, so that objects held in lists such as anyOf
  // branches are sorted too.
  if (value.is_array()) {
    json::Json out = json::Json::array();
    for (const auto& v : value) out.push_back(with_sorted_keys(v));
    return out;
  }
  // Strings, numbers, booleans and null end the recursion and are returned as they are.
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  // std::string compares by byte value, so "$defs" comes before letters, capitals before small
  // letters, and "item_10" before "item_2".
  std::sort(keys.begin(), keys.end());
  // The sorted order shows in the output whether the JSON type keeps insertion order or sorts by
  // itself, because the keys are inserted in that order.
  json::Json out = json::Json::object();
  // The recursion sorts nested objects as well, so a property's own keys such as default,
  // description and type do not depend on how its field builder wrote them.
  for (const auto& k : keys) out[k] = with_sorted_keys(value.at(k));
  return out;
}

}  // namespace orvane::mcp
