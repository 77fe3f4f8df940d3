// The tag editing tools' descriptions and argument schemas, and their bodies
// bound into the catalog.
#include "node_tools.h"
#include "schema_fields.h"
#include "tag_edit_binding.h"
#include "tag_edit_tools.h"
#include "tool_groups.h"

namespace orvane::mcp_tools {

// Declares the tag editing tools to the catalog: what a client reads about each one, which
// arguments it takes, and which body runs. Each argument table supplies both the schema shown to
// the client and the decoder that fills the args struct, so the two come from one definition.
// add_tag_edit_tools joins description, table and body under the tool's name and then adds the
// node tools. The descriptions joined from several strings are built during program start, so
// registration has to run after that.
const std::string_view kTagCreateDescription = kept_text(
    std::string(kConfirmFirstSentence) +
    "Creates a tag at a full path (\"Ambience/Rain/Light\", segments separated by \"/\"); missing intermediate "
    "tags are created too. "
    "Placement is restricted: at the root, under tags created via orvane_tag_create in this session, or as a UCS "
    "vocabulary path (\"UCS/<Category>/<SubCategory>\"). "
    "UCS paths are get-or-create: if the UCS tag already exists its id is returned (never an error), and UCS tags "
    "are shared vocabulary — they cannot be renamed/deleted/moved via MCP. "
    "Duplicate names are rejected (tags are semantic labels, so no automatic numbering — unlike "
    "collections/folders which are containers). "
    "Returns { leaf_tag_id, created_nodes: [{id, name, parent_id}] }; use leaf_tag_id with orvane_tag_apply / "
    "orvane_search tag_ids. "
    "Created tags are editable only in THIS app session (after an app restart their ids become unusable via MCP, "
    "though they remain visible in the app). "
    "Tags are for attributes the user wants to find again by search; for a curated, ordered set of results use "
    "orvane_collect instead. "
    "Only create/apply tags when the user asked for marking — do not tag on your own initiative.");

// A plain literal lives for the whole program, so the view can point straight at it. kept_text is
// needed only where the confirmation sentence is joined on at run time, as in the create and
// delete texts.
const std::string_view kTagRenameDescription =
    "Rename a tag created via orvane_tag_create in this app session (user tags and UCS tags cannot be renamed). "
    "Duplicate sibling names are rejected. Undo with orvane_undo. Returns { ok: true }.";

// Starts with the shared confirmation sentence, as the create text does. The joined string is a
// temporary; kept_text moves it into storage that outlives this statement, and without that the
// view would dangle.
const std::string_view kTagDeleteDescription = kept_text(
    std::string(kConfirmFirstSentence) +
    "Deletes a tag created via orvane_tag_create since the application started (the user's tags and UCS tags are "
    "deleted with orvane_node_delete by operation index instead). "
    "Same semantics as the app UI: child tags are moved up to the deleted tag's parent (renamed with a numeric "
    "suffix on collision), and the tag's file assignments are removed. "
    "Fully undoable via orvane_undo (depth 1): undo restores the tag together with its file assignments across "
    "all libraries, under the tag_id it had. "
    "Returns { deleted, children_moved, undo_available, warnings? } - undo_available true means the deletion can "
    "still be taken back, so do not describe it as final; warnings names each smart collection whose rule names "
    "the tag and which now selects nothing until the deletion is undone - tell the user.");

// The slot rules given here are repeated in the position argument's own text in tag_move_args, so
// a change to one needs the same change in the other.
const std::string_view kTagMoveDescription =
    "Moves a tag created via orvane_tag_create in this app session to a new parent. new_parent_tag_id must also "
    "be such a tag, or be omitted to move the tag to the root (moving under user tags or UCS tags is not "
    "allowed). Optional position is the 1-based slot among the destination's children (omitted = the end; a "
    "position past the end puts it last). Moving a tag into itself or its own descendant is rejected. If a "
    "child of the destination already has the tag's name, the app numbers the moved tag's name and the final "
    "name is not returned - keep addressing it by id. Undo with orvane_undo. Returns { ok: true }.";

const std::string_view kTagSortChildrenDescription =
    "Sort the direct children of one tag-tree level by name (natural order, same as the app UI; not recursive). "
    "tag_id must be a tag created via orvane_tag_create in this session; omit it to sort the tag root level "
    "(root sorting also reorders the user's own top-level tags, which is allowed — no names are returned). "
    "Returns { ok: true }.";

// The table is built on the first call and shared afterwards, so callers get a reference that
// stays valid while the program runs. The member pointer ties the JSON name "path" to the field
// that the decoder fills.
const ArgTable<TagCreateArgs>& tag_create_args() {
  static const auto table =
      ArgTable<TagCreateArgs>("TagCreateArgs", "`orvane_tag_create` の入力。")
          .req("path", &TagCreateArgs::path,
               "作成するタグのフルパス。\"/\" 区切り (例: \"Ambience/Rain/Light\")。途中のノードも作成される。");
  return table;
}

// Both arguments are required, as a rename needs a target and a name. The new name may not hold
// "/", the character that separates the levels of a path in orvane_tag_create.
const ArgTable<TagRenameArgs>& tag_rename_args() {
  static const auto table = ArgTable<TagRenameArgs>("TagRenameArgs", "`orvane_tag_rename` の入力。")
                                .req("tag_id", &TagRenameArgs::tag_id, "対象タグ id (MCP 作成タグのみ)。")
                                .req("new_name", &TagRenameArgs::new_name, "新しい名前。`/` 不可。");
  return table;
}

// The id is required, so a call without a target does not fall back to some default tag.
const ArgTable<TagDeleteArgs>& tag_delete_args() {
  static const auto table = ArgTable<TagDeleteArgs>("TagDeleteArgs", "`orvane_tag_delete` の入力。")
                                .req("tag_id", &TagDeleteArgs::tag_id, "対象タグ id (MCP 作成タグのみ)。");
  return table;
}

// Only the tag itself is required. Leaving out the parent means the root, and leaving out the
// position means the end. Positions are described as starting at 1: among three existing children,
// 1 puts the tag first and 9 puts it last.
const ArgTable<TagMoveArgs>& tag_move_args() {
  static const auto table =
      ArgTable<TagMoveArgs>("TagMoveArgs", "`orvane_tag_move` の入力。")
          .req("tag_id", &TagMoveArgs::tag_id, "対象タグ id (MCP 作成タグのみ)。")
          .opt("new_parent_tag_id", &TagMoveArgs::new_parent_tag_id, "新しい親タグ id (MCP 作成タグのみ)。省略 = ルート。")
          .opt("position", &TagMoveArgs::position,
               "移動先の兄弟の中での表示位置 (1 始まり)。省略 = 末尾。範囲外は末尾に clamp。");
  return table;
}

// The one argument is optional, so a call with no arguments is valid and means the root level of
// the tag tree.
const ArgTable<TagSortChildrenArgs>& tag_sort_children_args() {
  static const auto table =
      ArgTable<TagSortChildrenArgs>("TagSortChildrenArgs", "`orvane_tag_sort_children` の入力。")
          .opt("tag_id", &TagSortChildrenArgs::tag_id,
               "直下の子を名前順に並べるタグ id (MCP 作成タグのみ)。省略 = タグツリーのルート階層。");
  return table;
}

// Each tool is entered with insert_or_assign under its name, so running this again on the same
// catalog replaces the five entries and does not duplicate them. The names must stay as the
// description texts spell them, because those texts send the client from one tool to another.
void add_tag_edit_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  // The argument type is written out because it cannot be deduced from a lambda passed as a
  // std::function. Each lambda holds its own copy of the app handle, since it runs long after this
  // function's reference parameter is gone.
  bind_changing_tool<TagCreateArgs>(catalog, "orvane_tag_create", kTagCreateDescription, tag_create_args(), [app](const TagCreateArgs& a) { return tag_create_body(app, a); });
  bind_changing_tool<TagRenameArgs>(catalog, "orvane_tag_rename", kTagRenameDescription, tag_rename_args(), [app](const TagRenameArgs& a) { return tag_rename_body(app, a); });
  bind_changing_tool<TagDeleteArgs>(catalog, "orvane_tag_delete", kTagDeleteDescription, tag_delete_args(), [app](const TagDeleteArgs& a) { return tag_delete_body(app, a); });
  bind_changing_tool<TagMoveArgs>(catalog, "orvane_tag_move", kTagMoveDescription, tag_move_args(), [app](const TagMoveArgs& a) { return tag_move_body(app, a); });
  bind_changing_tool<TagSortChildrenArgs>(catalog, "orvane_tag_sort_children", kTagSortChildrenDescription,
                                    tag_sort_children_args(),
                                    [app](const TagSortChildrenArgs& a) { return tag_sort_children_body(app, a); });
  add_node_tools(catalog, app);
}

}  // namespace orvane::mcp_tools
