// The node tools' descriptions and argument schemas, and their bodies bound
// into the catalog.
#include "node_tools.h"
#include "schema_fields.h"
#include "tag_edit_binding.h"
#include "tool_groups.h"

namespace orvane::mcp_tools {
namespace {

// Put in front of the delete, rename and reorder descriptions, so an edit here reaches all three
// tools. The text ends with a space because the next piece is joined straight on; without it two
// sentences would run together. The op names of orvane_batch are listed here and again in the
// library-folder description below, so a change to that list has to be made in both places.
constexpr std::string_view kMultiStep =
    "MULTI-STEP TREE EDITS: tree operations (rename / create folder / move / delete) do not go into orvane_batch "
    "— its ops are limited to tag_apply / tag_remove / rating_set / collection_add_items / "
    "collection_remove_items. Whenever the request needs MORE THAN ONE change to the collection tree, put ALL of "
    "them into ONE orvane_collection_organize call instead (it takes the same operation index numbers and needs "
    "no further setting): it validates every operation first, applies all-or-nothing, and the whole call becomes "
    "a single orvane_undo step. For library-tree and tag-tree changes each call here is its own undo unit and "
    "orvane_undo reverts ONLY the last one — before starting a multi-step reorganization, say that up front so "
    "the user knows it cannot be rolled back in one go. Do it in this order: tell them, wait for their reply, and "
    "only then make the first call — never announce it and run the first step in the same turn. ";
// Follows the multi-step text in the same three descriptions and ends with a space for the same
// reason. It holds what applies whatever the operation is; what a deletion or a move does to a
// number is added by the descriptions themselves.
constexpr std::string_view kNumbering =
    "NUMBERING: use exactly the number the user reads off the screen; never build one yourself. The hierarchical "
    "form (e.g. \"1-01\") is used only by library SUBFOLDERS and by TAG descendants — libraries, organizing "
    "folders, collections, smart collections and collection folders always keep a single flat number even when "
    "nested inside a folder. ";

// One text for the `tree` argument of rename, reorder and delete, so their schemas offer the same
// three words. Folder creation and watching take no `tree`, since their numbers are read in the
// library tree.
constexpr const char* kTreeField = "ツリー種別: \"library\" / \"tag\" / \"collection\"。";

}  // namespace

// The pieces are joined into a temporary std::string and the constant is only a view, so the text
// goes through kept_text; a view taken straight from the temporary would dangle once the statement
// ends. The token rules told here have to agree with the confirm_token text in node_delete_args:
// needed for a collection-tree node in every case, for a tag when it is attached to a sound or has
// children, and not for a library-tree folder.
const std::string_view kNodeDeleteDescription = kept_text(
    std::string(kMultiStep) + std::string(kNumbering) +
    "A number freed by a deletion is never reused, and the remaining items keep their numbers. " +
    std::string(kConfirmFirstSentence) +
    "Deletes a user asset addressed by its on-screen operation index (tree + index). Targets: tags (removed from "
    "every file across all libraries), collections, smart collections, collection folders and organizing "
    "folders. "
    "NOT deletable: libraries (never via MCP - the user must delete them in the app), library subfolders (real "
    "folders on disk), locked collections (the user's opt-in protection - ask them to unlock first). "
    "Folder deletion is non-cascading: children are moved up to the parent, nothing inside is lost. "
    "Fully undoable via orvane_undo (depth 1): a deletion snapshot is saved first and undo restores the item with "
    "its contents and position; if the user meanwhile created something conflicting, the restore skips rather "
    "than overwrites. The response's undo_available says whether the deletion can still be taken back - do not "
    "describe it as final while it is true. Requires the operation-index toggle ON. "
    "Deleting a collection-tree node (collection / smart collection / collection folder) ALWAYS requires "
    "confirm_token, whatever the app's settings: (1) call orvane_collection_delete_preview with this index, (2) "
    "show the user the returned counts and get their explicit go-ahead, (3) pass the returned confirm_token here "
    "(tags and library-tree folders do not need one). The exception among tags: a TAG that is attached to any "
    "sound or has child tags needs one too (preview it with tag_indexes), because deleting it takes it off every "
    "sound in every library; an unused leaf tag does not. "
    "A confirm_token only proves that you ran the preview - it is not the user's consent, so you still ask "
    "first. The app shows the user what an assistant deleted. "
    "A locked collection is refused at every deletion entry point — ask the user to unlock it in the app or "
    "leave it out. Deleting a collection never deletes the audio files themselves. Use ONLY when the user "
    "explicitly asked for the deletion, and state what you are about to delete (by number and item count) before "
    "doing it.");

// Leaves out the numbering text, because this tool takes ids and not index numbers. Several
// sentences restate what collection_delete_body does and must change with it: an id outside the
// own registry is refused, `kind` is needed when the id names both a collection and a folder, the
// token is asked for with either kind, a locked collection is refused, and the reply carries
// deleted, children_moved and undo_available.
const std::string_view kCollectionDeleteDescription = kept_text(
    std::string(kConfirmFirstSentence) +
    "A collection you delete may be the one the user is auditioning right now, so a deletion that arrives with "
    "the question is experienced as an unasked-for change to their assets. "
    "Deletes a collection or folder created via orvane_collect since the application started (other ids are "
    "rejected; the user's own are deleted with orvane_node_delete by operation index). "
    "Deleting a folder does NOT delete its contents: child folders and collections are moved up to the folder's "
    "parent. "
    "Fully undoable via orvane_undo (depth 1): a deletion snapshot is saved first and undo restores the item with "
    "its contents and position (a restored collection or folder keeps its id). kind is needed only when the id names both an MCP-created collection and an MCP-created "
    "folder. "
    "confirm_token is ALWAYS required, whatever the app's settings: (1) call orvane_collection_delete_preview "
    "with collection_ids / folder_ids naming this item (ids work there even while the operation index is off), "
    "(2) show the user the returned counts and get their explicit go-ahead, (3) pass the returned confirm_token "
    "here. The token only proves that you ran the preview; it is not the user's consent. "
    "A collection the user has locked in the app is refused here too — no deletion entry point bypasses the "
    "lock, so ask them to unlock it in the app or leave it out. Deleting a collection never deletes the audio "
    "files themselves. "
    "Ids only: an operation-index number belongs to orvane_node_delete or orvane_collection_organize. "
    "Returns { deleted, children_moved, undo_available } - undo_available true means the deletion can still be "
    "taken back, so do not describe it as final.");

// A name clash is described in two ways because the caller has to act differently. For a tag or a
// library it gets the typed error and must ask the user for another name; for a collection or
// folder the call goes through under a numbered name, so the caller must take the name from the
// response and not assume the one it sent.
const std::string_view kNodeRenameDescription = kept_text(
    std::string(kMultiStep) + std::string(kNumbering) +
    "Numbers do NOT change when an item is moved, and a number freed by a deletion is never reused. " +
    std::string(kConfirmFirstSentence) +
    "Renames a user asset addressed by its on-screen operation index (tree + index), e.g. \"rename library 3 to "
    "Foley\". Targets: libraries (display name only — the folder on disk is never touched), tags, collections, "
    "smart collections, collection folders and organizing folders. Library subfolders are real folders and cannot "
    "be renamed. "
    "Locked collections and smart collections cannot be renamed either - the lock is the user's opt-in "
    "protection; ask them to unlock it in the app first. "
    "Name conflicts: tags and libraries return the typed error \"rename-conflict\" (ask the user for another "
    "name); collections/folders auto-number like the app does and the response returns the applied name. "
    "Undoable via orvane_undo (depth 1; a manual rename done afterwards in the app wins and is never "
    "overwritten). Requires the operation-index toggle to be ON in the app settings. Use this ONLY when the user "
    "asked for the rename.");

// Tags get their own numbering passage because a move can change what the caller must send next:
// tag 2-03 moved to the root gets a flat number, so the old one is no longer what the screen
// shows. Position counts siblings of one type: under a parent with two folders and three
// collections, position 1 for a collection means first among the three collections, wherever the
// folders stand.
const std::string_view kNodeReorderDescription = kept_text(
    std::string(kMultiStep) + std::string(kNumbering) +
    "Moving a library, organizing folder, collection or collection folder does NOT change its number, so you do "
    "not need to re-ask after those moves. TAGS are the exception: a tag's number can change when a move crosses "
    "the root/descendant boundary (a root tag has a flat number, its descendants have hierarchical ones) — after "
    "moving a tag, have the user re-read the badge. " +
    std::string(kConfirmFirstSentence) +
    "Moves or reorders a user asset addressed by its on-screen operation index (e.g. \"move library 3 into folder "
    "1\", \"put tag 2-03 at the top\"). Targets: libraries, organizing folders, tags, collections, smart "
    "collections and collection folders. "
    "new_parent_index = the destination folder in the SAME tree (library tree: organizing folder; tag tree: tag; "
    "collection tree: collection folder), omitted = the root; position = 1-based slot among siblings of the same "
    "type (folders and collections keep separate orders), omitted = the end. "
    "Moving a folder into itself or its descendant is rejected. Moving the top-level UCS tag under another tag is "
    "rejected too. Path conflicts auto-rename like the app; the response only reports WHETHER a rename happened; "
    "the resulting name is never disclosed. "
    "Undoable via orvane_undo (depth 1; a manual move done afterwards in the app wins). Requires the "
    "operation-index toggle ON. Use ONLY when the user asked for it.");

// Has an opening of its own in place of the two shared ones, because the usual sequence here is
// fixed: create the folder, then move libraries in. Those are separate undo units and undo goes
// back one step, so an undo after the move takes back the move and leaves the folder. On
// numbering, if 6 is the highest number given out so far and folder 4 was deleted, the new folder
// gets 7, not 4.
const std::string_view kLibraryFolderCreateDescription = kept_text(
    std::string("MULTI-STEP: creating a folder and then moving libraries into it cannot be put into orvane_batch "
                "(whose ops are limited to tag_apply / tag_remove / rating_set / collection_add_items / "
                "collection_remove_items); each tree call, folder creation included, is its own undo unit - say so "
                "up front and wait for the user's reply before the first call, never announcing and running the "
                "first step in the same turn. "
                "NUMBERING: a newly created folder gets the NEXT unused number, not a number freed by an earlier "
                "deletion, and existing items keep their numbers — always have the user read the new number off "
                "the screen before addressing it. ") +
    std::string(kConfirmFirstSentence) +
    "Creates a new organizing folder (a virtual folder of the library tree grouping libraries; it is NOT a folder "
    "on disk and nothing is written to the user's files). A name that a sibling folder already has is "
    "auto-numbered like the app and the applied name is reported; parent_index = an existing organizing folder to "
    "nest in, omitted = the root of the library tree. After creating, move libraries in with orvane_node_reorder "
    "and new_parent_index. "
    "Undoable via orvane_undo (depth 1): undo removes the folder while it is still empty (if something was moved "
    "into it afterwards, it is left in place). Requires the operation-index toggle ON. Use ONLY when the user "
    "asked for it.");

// A plain literal already lasts for the whole run, so the view needs no kept_text. Should one of
// the shared sentences be joined in, the result would have to go through kept_text like the
// descriptions above.
const std::string_view kWatchSetDescription =
    "Turn real-time updates (folder watching) on or off for a library addressed by its library-tree operation "
    "index. Turning ON fails with a clear message when the library folder is not reachable (e.g. disconnected "
    "drive). Undoable via orvane_undo, but undo restores ONLY the setting value - changes ingested from the file "
    "system while watching was ON are facts about the real folder and are never rolled back. Requires the "
    "operation-index toggle ON. Use ONLY when the user asked for it.";

// The argument functions below share one pattern: the table is a function-local static, built by
// the first call, once even if threads arrive together, and returned by reference from then on.
// Whoever receives the reference can keep it until the program ends.
const ArgTable<NodeRenameArgs>& node_rename_args() {
  using A = NodeRenameArgs;
  // Each string is the key a caller sends, tied by a member pointer to the field it fills.
  // Changing a string changes the published tool, while renaming the field behind it does not.
  static const auto table = ArgTable<A>("NodeRenameArgs", "`orvane_node_rename` の入力。")
                                .req("tree", &A::tree, kTreeField)
                                .req("index", &A::index, "操作インデックス (例: \"3\" / \"3-02\")。")
                                .req("new_name", &A::new_name, "新しい名前。");
  return table;
}

// With the two optional arguments left out, the call means the end of the root. The new parent is
// read in the tree that `tree` names, so a move from one tree to another cannot be expressed.
const ArgTable<NodeReorderArgs>& node_reorder_args() {
  using A = NodeReorderArgs;
  // The position is published as starting at 1, and one out of range as going to the end rather
  // than failing: among 4 siblings, 9 means the same as leaving it out.
  static const auto table =
      ArgTable<A>("NodeReorderArgs", "`orvane_node_reorder` の入力。")
          .req("tree", &A::tree, kTreeField)
          .req("index", &A::index, "移動するノードの操作インデックス。")
          .opt("new_parent_index", &A::new_parent_index,
               "同じツリー内の新しい親の操作インデックス。省略 = ルート。library ツリーは整理フォルダ、tag "
               "ツリーはタグ、collection ツリーはコレクションフォルダの番号のみ。")
          .opt("position", &A::position, "同種の兄弟の中での表示位置 (1 始まり)。省略 = 末尾。範囲外は末尾に clamp。");
  return table;
}

// There is no `tree` here because an organizing folder belongs to the library tree. A name already
// used by a sibling is published as being numbered on, not refused, so the reply's name may differ
// from the argument.
const ArgTable<LibraryFolderCreateArgs>& library_folder_create_args() {
  using A = LibraryFolderCreateArgs;
  static const auto table =
      ArgTable<A>("LibraryFolderCreateArgs", "`orvane_library_folder_create` の入力。")
          .req("name", &A::name, "整理フォルダ名。兄弟に同名があればアプリと同じ規則で自動的に連番が付く。")
          .opt("parent_index", &A::parent_index, "親の整理フォルダ (library ツリーの操作インデックス)。省略 = ルートに作成。");
  return table;
}

// Both arguments are required; `enabled` has no default, so a call that forgets it cannot switch
// watching either way. The index is a library's flat number such as 3, not a subfolder's such as
// 3-02.
const ArgTable<WatchSetArgs>& watch_set_args() {
  using A = WatchSetArgs;
  static const auto table = ArgTable<A>("WatchSetArgs", "`orvane_watch_set` の入力。")
                                .req("index", &A::index, "library ツリーの操作インデックス (トップレベルの番号)。")
                                .req("enabled", &A::enabled, "リアルタイム更新を有効にするか。");
  return table;
}

// The token is optional in the schema because the need for it depends on the node, which is not
// known until the index is resolved. Were it required, deleting an unused leaf tag or an
// organizing folder would oblige the caller to make one up.
const ArgTable<NodeDeleteArgs>& node_delete_args() {
  using A = NodeDeleteArgs;
  static const auto table =
      ArgTable<A>("NodeDeleteArgs", "`orvane_node_delete` の入力。")
          .req("tree", &A::tree, kTreeField)
          .req("index", &A::index, "削除するノードの操作インデックス (例: \"3\" / \"3-02\")。")
          .opt("confirm_token", &A::confirm_token,
               "コレクションツリーのノード (コレクション / スマートコレクション / フォルダ) の削除では"
               "**設定に依らず常時必須**: orvane_collection_delete_preview がちょうどその 1 件に発行したトークン。"
               "音に付いているか子を持つタグの削除でも必須。ライブラリツリーの整理フォルダと未使用の末端タグでは使わない。");
  return table;
}

// The token is declared optional although each deletion needs one: a call without it still decodes
// and reaches collection_delete_body, which hands the missing-token text to spend_confirm_token.
// `kind` is likewise plain text here; the body trims it, ignores case and refuses other words.
const ArgTable<CollectionDeleteArgs>& collection_delete_args() {
  using A = CollectionDeleteArgs;
  static const auto table =
      ArgTable<A>("CollectionDeleteArgs", "`orvane_collection_delete` の入力。")
          .req("id", &A::id, "orvane_collect / orvane_collection_create_folder / orvane_collection_list_own が返した id。")
          .opt("kind", &A::kind, "\"collection\" または \"folder\"。同じ id が両方にあるときだけ必要。")
          .opt("confirm_token", &A::confirm_token, "orvane_collection_delete_preview がこの 1 件に発行したトークン (常時必須)。");
  return table;
}

// Joins each tool's published name, description, argument table and body. The joined descriptions
// are filled in by this file's start-up initialisers, so this must run after those, not from a
// static initialiser in another file.
void add_node_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  // Each handler captures `app` by value. The handlers are run after this function has returned,
  // when a captured reference to the parameter might no longer be valid.
  bind_changing_tool<NodeRenameArgs>(catalog, "orvane_node_rename", kNodeRenameDescription, node_rename_args(), [app](const NodeRenameArgs& a) { return node_rename_body(app, a); });
  bind_changing_tool<NodeReorderArgs>(catalog, "orvane_node_reorder", kNodeReorderDescription, node_reorder_args(), [app](const NodeReorderArgs& a) { return node_reorder_body(app, a); });
  bind_changing_tool<LibraryFolderCreateArgs>(
      catalog, "orvane_library_folder_create", kLibraryFolderCreateDescription, library_folder_create_args(), [app](const LibraryFolderCreateArgs& a) { return library_folder_create_body(app, a); });
  bind_changing_tool<WatchSetArgs>(catalog, "orvane_watch_set", kWatchSetDescription, watch_set_args(), [app](const WatchSetArgs& a) { return watch_set_body(app, a); });
  bind_changing_tool<NodeDeleteArgs>(catalog, "orvane_node_delete", kNodeDeleteDescription, node_delete_args(), [app](const NodeDeleteArgs& a) { return node_delete_body(app, a); });
  // Kept apart from orvane_node_delete because the two address their target differently: this one
  // by an id the assistant was given, the other by tree and on-screen number.
  bind_changing_tool<CollectionDeleteArgs>(catalog, "orvane_collection_delete", kCollectionDeleteDescription,
                                     collection_delete_args(),
                                     [app](const CollectionDeleteArgs& a) { return collection_delete_body(app, a); });
}

}  // namespace orvane::mcp_tools
