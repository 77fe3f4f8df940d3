// The node tools' descriptions and argument schemas, and their bodies bound
// into the catalog.
#include "mcp/tool_routes.h"
#include "node_tools.h"
#include "schema_fields.h"
#include "tool_groups.h"

namespace orvane::mcp_tools {
namespace {

constexpr std::string_view kConfirmFirst =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer. ";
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
constexpr std::string_view kNumbering =
    "NUMBERING: use exactly the number the user reads off the screen; never build one yourself. The hierarchical "
    "form (e.g. \"1-01\") is used only by library SUBFOLDERS and by TAG descendants — libraries, organizing "
    "folders, collections, smart collections and collection folders always keep a single flat number even when "
    "nested inside a folder. ";

std::string_view keep(std::string text) {
  static std::vector<std::unique_ptr<std::string>> texts;  // filled once, while the catalog is built
  texts.push_back(std::make_unique<std::string>(std::move(text)));
  return *texts.back();
}

template <typename Args>
void replace_tool(mcp::Catalog& catalog, std::string name, std::string_view description,
                  std::shared_ptr<const json::Json> schema,
                  std::function<Result<Args, std::string>(const mcp::ArgReader&)> decode,
                  std::function<mcp::BodyOutcome(const Args&)> body) {
  constexpr mcp::ToolClass cls = mcp::ToolClass::Changing;
  mcp::CatalogTool tool{name, std::string(description), std::move(schema), cls,
                        mcp::decoding_route<Args>(name, cls, std::move(decode),
                                                  [body = std::move(body)](mcp::McpHandler&, const Args& a) {
                                                    return body(a);
                                                  })};
  catalog.insert_or_assign(name, std::move(tool));
}

schema::Field tree_field() {
  return schema::req("tree", schema::text(), "ツリー種別: \"library\" / \"tag\" / \"collection\"。");
}

}  // namespace

const std::string_view kNodeDeleteDescription = keep(
    std::string(kMultiStep) + std::string(kNumbering) +
    "A number freed by a deletion is never reused, and the remaining items keep their numbers. " +
    std::string(kConfirmFirst) +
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
    "show the user the returned counts and get their explicit go-ahead, (3) pass the returned confirm_token here. "
    "A TAG that is attached to any sound or has child tags needs one too (preview it with tag_indexes), because "
    "deleting it takes it off every sound in every library; an unused leaf tag and library-tree folders do not. "
    "A confirm_token only proves that you ran the preview - it is not the user's consent, so you still ask "
    "first. The app shows the user what an assistant deleted. "
    "A locked collection is refused at every deletion entry point — ask the user to unlock it in the app or "
    "leave it out. Deleting a collection never deletes the audio files themselves. Use ONLY when the user "
    "explicitly asked for the deletion, and state what you are about to delete (by number and item count) before "
    "doing it.");

const std::string_view kCollectionDeleteDescription = keep(
    std::string(kConfirmFirst) +
    "A collection you delete may be the one the user is auditioning right now, so a deletion that arrives with "
    "the question is experienced as an unasked-for change to their assets. "
    "Deletes a collection or folder created via orvane_collect since the application started (other ids are "
    "rejected; the user's own are deleted with orvane_node_delete by operation index). "
    "Deleting a folder does NOT delete its contents: child folders and collections are moved up to the folder's "
    "parent. "
    "Fully undoable via orvane_undo (depth 1): a deletion snapshot is saved first and undo restores the item with "
    "its contents and position (the restored item gets a new internal id - address it via its operation index "
    "afterwards). kind is needed only when the id names both an MCP-created collection and an MCP-created "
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

std::shared_ptr<const json::Json> node_delete_args_schema() {
  using namespace schema;
  return root_schema(
      Record{"NodeDeleteArgs", "`orvane_node_delete` の入力。",
             {tree_field(), req("index", text(), "削除するノードの操作インデックス (例: \"3\" / \"3-02\")。"),
              opt("confirm_token", text(),
                  "コレクションツリーのノード (コレクション / スマートコレクション / フォルダ) の削除では"
                  "**設定に依らず常時必須**: orvane_collection_delete_preview がちょうどその 1 件に発行したトークン。"
                  "音に付いているか子を持つタグの削除でも必須。ライブラリツリーの整理フォルダと未使用の末端タグでは使わない。")}},
      {});
}

std::shared_ptr<const json::Json> collection_delete_args_schema() {
  using namespace schema;
  return root_schema(
      Record{"CollectionDeleteArgs", "`orvane_collection_delete` の入力。",
             {req("id", u32(), "orvane_collect / orvane_collection_create_folder / orvane_collection_list_own が返した id。"),
              opt("kind", text(), "\"collection\" または \"folder\"。同じ id が両方にあるときだけ必要。"),
              opt("confirm_token", text(), "orvane_collection_delete_preview がこの 1 件に発行したトークン (常時必須)。")}},
      {});
}

void add_node_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  replace_tool<NodeDeleteArgs>(catalog, "orvane_node_delete", kNodeDeleteDescription, node_delete_args_schema(),
                               decode_node_delete_args, [app](const NodeDeleteArgs& a) { return node_delete_body(app, a); });
  replace_tool<CollectionDeleteArgs>(catalog, "orvane_collection_delete", kCollectionDeleteDescription,
                                     collection_delete_args_schema(), decode_collection_delete_args,
                                     [app](const CollectionDeleteArgs& a) { return collection_delete_body(app, a); });
}

}  // namespace orvane::mcp_tools
