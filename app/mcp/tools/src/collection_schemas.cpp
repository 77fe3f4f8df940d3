// The texts the assistant reads for the collection tools: descriptions and
// argument schemas.
#include "collection_schemas.h"

#include "collection_stats.h"
#include "schema_fields.h"
#include "target_files.h"

namespace orvane::mcp_tools {

using namespace schema;

namespace {

// Put in front of a description by joined. Like kMultiEdit and kSelection it ends with a newline,
// because joined adds no separator and the next sentence would otherwise run straight on.
constexpr std::string_view kConfirmFirst =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer.\n";
// Opens the descriptions for adding and removing items. Separate calls would leave the user with
// several undo steps for one request, whereas a batch gives one.
constexpr std::string_view kMultiEdit =
    "MULTI-EDIT REQUESTS: if the user's request involves more than one mutation (e.g. remove items AND tag, tag "
    "AND rate), do NOT run this as a separate call — put all steps in ONE orvane_batch so the whole request "
    "becomes a single atomic undo unit.\n";
// Explains the arguments that selection_fields adds to a table and decode_selection reads, so a
// change to the accepted keys or defaults must be made here as well. The order is applied first
// and the cut second: for lengths 5, 1 and 3 with order_by duration and take_top 2, the sounds of
// length 1 and 3 remain.
constexpr std::string_view kSelection =
    "Selection: take_top N picks the top N after ordering by order_by (\"name\" default | \"duration\" | \"size\" | "
    "\"sample_rate\" | \"channels\" | \"bit_depth\") with order (\"asc\" default | \"desc\") — e.g. shortest 30 = "
    "order_by duration + take_top 30. Similarity results keep score order unless order_by is given. take_top "
    "selects from the FULL match set even when total_count is capped (capped=true), so \"top N by size\" is "
    "exact.\n";

// Runs while the namespace-scope descriptions are being initialised. The shared parts are
// constexpr views, so they are ready before that begins, whatever the order of the strings in this
// file.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// For "orvane_collection_move" this gives "`orvane_collection_move` の入力。", so the tables built
// with it introduce themselves in the same form.
std::string input_of(std::string_view tool) { return "`" + std::string(tool) + "` の入力。"; }

// Shared by the rename and move tables, whose bodies both pass the argument to resolve_own_kind.
// It can be left out unless the id exists as a collection and as a folder.
constexpr const char* kOwnKind = "\"collection\" または \"folder\"。省略 = 自動判定 (両方に該当する ID のみ必須)。";

}  // namespace

// The unique-name rule stated here is enforced by collection_rename_body, which refuses a taken
// name. Folder creation differs: it adds a suffix and succeeds. Keep the two texts apart so that
// the assistant knows when it has to offer another name.
const std::string kCollectionRenameDescription =
    "Rename a collection or folder that was created via orvane_collect in this app session (other ids are "
    "rejected). Takes ids only: to rename one of the user's own collections, use orvane_node_rename with its "
    "operation index number. Collection names must be unique app-wide. kind (\"collection\"/\"folder\") is only "
    "needed if an id happens to exist in both registries. Undo with orvane_undo.";

// States the contract of collection_move_body: both ends belong to this session, an omitted parent
// means the root and an omitted position means the end. Each call is one journalled change, so
// reordering five items takes five calls and five undo steps, which is why the text says that undo
// reverts the latest move only. The advice to pass the current parent again matters, because
// leaving it out takes a nested item to the root.
const std::string kCollectionMoveDescription =
    "Move a collection or folder created via orvane_collect in this app session under an MCP-created folder "
    "(new_parent_folder_id), or to the root when new_parent_folder_id is omitted; both the moved item and the "
    "destination must have been created via orvane_collect since the app started.\n"
    "Ids only: the user's own collections and folders are moved by their operation index number with "
    "orvane_node_reorder, or within a plan with orvane_collection_organize.\n"
    "Optional position = 1-based slot among the destination's siblings of the SAME type: folders and collections "
    "keep separate orders, and the app always displays folders above collections. Omit position to append at "
    "the end; values past the end clamp to the end.\n"
    "To reorder within the same parent, pass the current parent (or omit new_parent_folder_id for root items) and "
    "change only position, repeating per item.\n"
    "Undo with orvane_undo (reverts the latest move only).";

// The three returned keys named here are the ones collection_create_folder_body puts in its reply,
// so rename them in both places. The returned name can differ from the requested one, and the
// assistant should quote the returned one to the user.
const std::string kCollectionCreateFolderDescription = joined(
    {kConfirmFirst,
     "Create a new empty folder in the collection tree. parent_folder_id must be a folder created via "
     "orvane_collect or this tool in this app session (omit it for the root; the user's own folders cannot be the "
     "parent). If the name collides with a sibling, it is automatically suffixed (e.g. \"SFX (1)\") and the final "
     "name is returned. Returns { folder_id, name, parent_folder_id }; use the id with orvane_collect, "
     "orvane_collection_move or orvane_collection_sort_children."});

// Says openly that sorting the root also moves the user's own items, since
// collection_sort_children_body makes no ownership check when folder_id is absent. The reply is a
// bare ok, which keeps the promise that no names are returned.
const std::string kCollectionSortChildrenDescription =
    "Sort the direct children of one collection-tree level by name (natural order; folders and collections are "
    "each renumbered — same semantics as the app UI). folder_id must be an MCP-created folder; omit it to sort "
    "the collection root (root sorting also reorders the user's own top-level items, which is allowed — no names "
    "are returned). Not recursive. Returns { ok: true }.";

// The advice on batches comes first, so it is read before the assistant settles on a single call.
// The target rule says exactly one of two arguments, although the table marks both optional, so
// this sentence is what tells the assistant not to send both or neither. The Scratch refusal is
// announced here to save a call that items_to_add would turn down as a whole, even if just one of
// the selected sounds is from that tab.
const std::string kCollectionAddItemsDescription = joined(
    {kMultiEdit,
     "Append items from a result handle to a collection (duplicates are skipped; capacity is 20,000 items).\n"
     "Target: pass exactly ONE of collection_id (an MCP-created collection) or collection_index (an "
     "operation-index number the user quoted, e.g. '2-03' from the collection tree — the user's own collections "
     "are allowed this way).\n",
     kSelection,
     "A handle that contains sounds of the Scratch tab is refused: those are temporary copies kept outside the "
     "library and cannot be added to a collection (the app disables \"add to collection\" for them too).\n"
     "Undo with orvane_undo. Returns { added, total, limit_exceeded }. Handles are intentionally opaque for "
     "confidentiality."});

// Positions refer to the order on display when the call is made. Once the 3rd item is removed, the
// former 4th is the 3rd, so several items should go into one call instead of being removed one
// after another with old numbers.
const std::string kCollectionRemoveItemsDescription = joined(
    {kMultiEdit,
     "Remove items from a collection by 1-based display positions (e.g. positions=[3] removes the 3rd item).\n"
     "Target: pass exactly ONE of collection_id (an MCP-created collection) or collection_index (an "
     "operation-index number the user quoted from the collection tree — the user's own collections are allowed "
     "this way).\n"
     "No file names are ever exchanged. Undo with orvane_undo. Returns { removed, remaining }."});

// In the example, items A, B, C with from_positions=[3] and before_position=1 become C, A, B. The
// text separates two jobs that are easily confused: moving named positions is done here, while
// ordering by a key belongs to orvane_collection_organize. It also warns that a Scratch reorder
// cannot be undone, unlike the other edits described in this file.
const std::string kCollectionReorderDescription =
    "Reorder items inside an MCP-created collection by 1-based display positions: move from_positions before "
    "before_position (omit to move to the end). Example: from_positions=[3], before_position=1 moves the 3rd item "
    "to the top.\n"
    "Pass collection_id, or system_collection: \"scratch\" to reorder the Scratch tab itself (its # column is "
    "renumbered exactly as if the user had dragged the rows; that reorder cannot be undone with orvane_undo); "
    "\"check\" and \"history\" are refused because those lists are ordered by when the user marked or played each "
    "sound.\n"
    "THIS TOOL MOVES NAMED POSITIONS; ordering by a KEY (by length, by name, newest first) is "
    "orvane_collection_organize's sort_items op, which takes system_collection: \"scratch\" for the Scratch tab and "
    "an operation-index number for the user's own collections. Returns { reordered }.";

// Describes two forms with different results. With collection_id the collection is changed and
// counts come back; with system_collection nothing is changed and a handle comes back. Take 10
// items that are all still in the library, 3 of which match: remove_matching removes 3 and leaves
// 7, while keep_matching removes 7 and leaves 3. If none match, keep_matching empties the
// collection, so that case is spelled out together with its warning. Scratch has a shorter list of
// usable conditions, and a new condition must be placed on the right side of that list.
const std::string kCollectionFilterDescription =
    "Filter a collection created via orvane_collect in this app session in one call: evaluates search conditions "
    "against its current items and keeps only the matches (action=\"keep_matching\") or removes them "
    "(action=\"remove_matching\"), as one undo step (orvane_undo).\n"
    "With system_collection (\"check\" = the check list, \"history\" = Play history) it narrows a system "
    "collection WITHOUT changing it — that form never removes anything and instead returns an opaque "
    "result_handle for the matching sounds. Save that handle with orvane_collect, or add it to an existing "
    "collection with orvane_collection_add_items (by collection_id or by collection_index, which needs the "
    "operation index); action is optional there and \"remove_matching\" is refused.\n"
    "\"scratch\" works too, but the Scratch tab is outside the search index, so only the sounds' own file metadata "
    "can narrow it — formats, sample_rates, bit_depths, channels and min_duration_sec / max_duration_sec — while "
    "queries, ucs_categories, min_rating and library_scope are refused for it; its handle can seed "
    "orvane_collection_similar or feed exclude_similar_to, but scratch sounds still cannot be added to a "
    "collection.\n"
    "The user's own collections are filtered with orvane_collection_organize's keep_matching / remove_matching ops "
    "by operation-index number.\n"
    "The conditions are the axes of orvane_search listed in the arguments; ucs_categories takes a category name "
    "(e.g. \"EXPLOSIONS\") or a subcategory's cat_id (e.g. \"AIRBlow\"); conditions are re-evaluated against the "
    "current library state on every call. Items whose files are no longer in the library are never removed and "
    "never counted as matches. Conditions no item meets are the empty set they are: keep_matching then removes "
    "every item, and the reply says so in warnings; a ucs_categories entry outside the vocabulary is refused.\n"
    "At least one condition is required — calling with no conditions is rejected.\n"
    "Example: remove everything below 48kHz with sample_rates=[8000,11025,16000,22050,32000,44100] + "
    "action=\"remove_matching\", or keep only \"rain\" hits with queries=[\"rain\"] + action=\"keep_matching\". "
    "Returns { matched, removed, remaining }. No file names are ever exchanged.";

// Maps each JSON argument to a member of CollectionFilterArgs together with the text shown for it.
// All the fields are optional, so the table itself does not express the rules between them:
// collection_id or system_collection but not both, action needed for a normal collection, and at
// least one condition. Those have to be checked on the decoded arguments.
const ArgTable<CollectionFilterArgs>& collection_filter_args() {
  using A = CollectionFilterArgs;
  // Built on the first call and then shared, so callers may keep the reference. Initialisation of
  // a local static is thread-safe in C++, and it also avoids depending on the start-up order of
  // other files. The tables below follow the same pattern.
  static const auto table =
      ArgTable<A>("CollectionFilterArgs", "`orvane_collection_filter` の入力。条件は orvane_search と同じ軸 (base_handle を除く SearchArgs のサブセット)。")
          .opt("collection_id", &A::collection_id, "対象コレクション ID (MCP 作成のみ)。system_collection と排他。")
          .opt("system_collection", &A::system_collection,
               "システムコレクションを条件で絞り込む: \"scratch\" | \"check\" | \"history\"。collection_id と排他。"
               "**中身は変更せず結果ハンドルを返す** (ユーザー自身の操作の記録なので AI が中身を削ってはならない)。")
          .opt("action", &A::action,
               "\"keep_matching\" (一致だけ残す) または \"remove_matching\" (一致を削除)。system_collection では省略可 "
               "(絞り込みは常に一致を残す読み取り)。")
          .opt("queries", &A::queries, "検索クエリ (OR / 和集合)。")
          .opt("ucs_categories", &A::ucs_categories,
               "orvane_vocab_ucs のカテゴリ名 (例 \"EXPLOSIONS\") でカテゴリ全体、サブカテゴリの cat_id (例 \"AIRBlow\") でそのサブカテゴリ。")
          .opt("formats", &A::formats, "拡張子 \"wav\", \"aiff\", \"aif\", \"mp3\", \"flac\", \"aac\", \"ogg\", \"m4a\"。")
          .opt("channels", &A::channels, "1=mono, 2=stereo, ...")
          .opt("bit_depths", &A::bit_depths, "\"16\", \"24\", \"32\", 32-bit float は \"32f\"。")
          .opt("sample_rates", &A::sample_rates, "サンプルレート (Hz)。")
          .opt("has_loop", &A::has_loop, "ループポイントの有無。")
          .opt("min_duration_sec", &A::min_duration_sec, "最短の長さ (秒)。")
          .opt("max_duration_sec", &A::max_duration_sec, "最長の長さ (秒)。")
          .opt("min_rating", &A::min_rating, "最低レーティング (0-5)。")
          .opt("library_scope", &A::library_scope, "\"all\" (既定), \"home\" または \"others\"。");
  return table;
}

// Much of this text keeps the assistant from misreading the numbers. With 100 stored entries, 4 of
// them unresolved, the format counts add up to at most 96; if 6 of the rest have not been
// analysed, the length bands add up to 90. The bands include their lower edge: exactly 1 second is
// medium, 10 is long and 60 is very_long. A field missing for Scratch means "not measured" and an
// unavailable evaluation means "unknown"; neither may be reported as zero. The bands, limits and
// status words must match what the tool returns.
const std::string kCollectionStatsDescription =
    "Summarise what is inside one or more collections: how many files, and how those files break down across the "
    "seven format axes plus UCS tags. Works on ANY collection named by number (operation index on; the tree "
    "disclosure setting is not required); take the numbers from orvane_collection_tree or from the user.\n"
    "Pass exactly ONE of indexes = between 1 and 20 collection or smart-collection numbers (a folder number is "
    "refused with wrong_kind: a folder holds collections, not files; ask for its children) or system_collection = "
    "\"scratch\" (the Scratch tab), \"check\" (the check list) or \"history\" (Play history). A system-collection "
    "entry carries system_collection instead of index and kind.\n"
    "The Scratch tab is measured from its sounds' own file metadata, not the library index, so its rating and "
    "ucs_tags fields are OMITTED entirely (not empty lists), and has_loop is always empty there.\n"
    "total_files: for a normal collection the number of stored entries (including those whose file is no longer "
    "found, counted again in unresolved); for a smart collection the number of files its rules currently match in "
    "the index (unresolved is then always 0).\n"
    "Per entry: total_files, unresolved, seven distributions (format, channels, bit_depths, sample_rates, has_loop, "
    "length in four bands — short under 1 second, medium 1 second up to but not including 10 seconds, long 10 "
    "seconds up to but not including 60 seconds, very_long 60 seconds or more — and rating 0-5), ucs_tags and "
    "status.\n"
    "unresolved is PERMANENT (the file is in no library any more; it does not clear with time or a rescan) — the "
    "honest phrasing is that those entries point at files orvane can no longer find. Each axis counts only resolved "
    "files with a known value, so it sums to total_files minus unresolved (for length also minus files not yet "
    "analysed). ucs_tags counts UCS tag ASSIGNMENTS (overlapping; the sum is normally larger than total_files); only "
    "the official UCS vocabulary (version 8.2) occurs there, tags the user invented under the UCS branch are left "
    "out, and no other tag names are disclosed.\n"
    "EACH DISTRIBUTION IS INDEPENDENT: every axis is a separate marginal tally and nothing says which values occur "
    "together; never infer, state or advise a relationship between two axes or predict an ordering from another "
    "axis's distribution; verify instead (narrow with orvane_collection_organize's transfer into a collection and "
    "call this tool on it, or apply a real sort_items), or say the data does not show it.\n"
    "status \"evaluation_unavailable\": the contents of that smart collection were not computable just now; none of "
    "its numbers are known, which is not zero. status \"references_missing\": that smart collection's rules refer "
    "to a library, folder or tag that no longer exists, so it selects nothing until they are repaired (say so; "
    "orvane_smart_update replaces them). A smart collection's numbers can change between calls without "
    "edits.\n"
    "EVERY NUMBER HERE IS A COUNT INSIDE ONE COLLECTION, never a library-wide one, so name that collection every "
    "single time you pass one on to the user: not \"you have 60 MAGIC/ELEMENTAL files\" but \"the collection "
    "Spells holds 60 MAGIC/ELEMENTAL files\", and repeat the population even a turn or two later. Library-wide "
    "figures come from orvane_vocab_ucs holdings (UCS) and orvane_library_stats total_files; say which one you "
    "quote.\n"
    "Collections of both kinds are independent of the active library set (a normal collection holds what was put "
    "in; a smart collection is evaluated against the whole library), so their counts need not agree with searches "
    "or orvane_library_stats, and switching sets changes no number here.\n"
    "This tool returns counts only — never file names, paths, library names or audio data.";

// Both fields are optional here although the tool wants exactly one of them. The limit of 1 to 20
// numbers is likewise written in the text and not expressed by this table.
const ArgTable<CollectionStatsArgs>& collection_stats_args() {
  using A = CollectionStatsArgs;
  static const auto table =
      ArgTable<A>("CollectionStatsArgs", input_of("orvane_collection_stats"))
          .opt("indexes", &A::indexes,
               "コレクション / スマートコレクションの操作インデックス番号 (1〜20 件)。system_collection と排他。")
          .opt("system_collection", &A::system_collection,
               "システムコレクションの分布: \"scratch\" | \"check\" | \"history\"。indexes と排他。この 3 つには操作インデックス番号が"
               "無いので、種類の名前で指すしかない。");
  return table;
}

// The id and the new name are required, while kind stays optional because collection_rename_body
// can normally work it out from the id. An empty name still counts as given at this level and is
// refused later by checked_name.
const ArgTable<CollectionRenameArgs>& collection_rename_args() {
  using A = CollectionRenameArgs;
  static const auto table = ArgTable<A>("CollectionRenameArgs", input_of("orvane_collection_rename"))
                                .req("id", &A::id, "対象 ID (orvane_collect / orvane_collection_list_own が返したもの)。")
                                .req("new_name", &A::new_name, "新しい名前。")
                                .opt("kind", &A::kind, kOwnKind);
  return table;
}

// Just the id is required, and each omission has a meaning: no parent is the root and no position
// is the end. A call with nothing but an id therefore moves the node to the end of the root level.
// The position is 1-based, and collection_move_body refuses 0.
const ArgTable<CollectionMoveArgs>& collection_move_args() {
  using A = CollectionMoveArgs;
  static const auto table =
      ArgTable<A>("CollectionMoveArgs", input_of("orvane_collection_move"))
          .req("id", &A::id, "移動する対象 ID (MCP 作成物のみ)。")
          .opt("new_parent_folder_id", &A::new_parent_folder_id, "移動先フォルダ ID (MCP 作成フォルダのみ)。省略 = ルート。")
          .opt("kind", &A::kind, kOwnKind)
          .opt("position", &A::position,
               "移動先の同種の兄弟の中での表示位置 (1 始まり)。省略 = 末尾。範囲外は末尾に clamp。");
  return table;
}

// The name field promises a numbered suffix instead of an error when a sibling has the same name,
// which collection_create_folder_body does through unique_name. Leaving out the parent creates the
// folder at the root.
const ArgTable<CollectionCreateFolderArgs>& collection_create_folder_args() {
  using A = CollectionCreateFolderArgs;
  static const auto table =
      ArgTable<A>("CollectionCreateFolderArgs", input_of("orvane_collection_create_folder"))
          .req("name", &A::name, "フォルダ名。兄弟に同名があれば連番が自動で付く。")
          .opt("parent_folder_id", &A::parent_folder_id, "親フォルダ ID (MCP 作成フォルダのみ)。省略 = ルートに作成。");
  return table;
}

// The single field is optional, so an empty argument object is a valid call and sorts the root.
// Making it required would take that use away.
const ArgTable<CollectionSortChildrenArgs>& collection_sort_children_args() {
  using A = CollectionSortChildrenArgs;
  static const auto table =
      ArgTable<A>("CollectionSortChildrenArgs", input_of("orvane_collection_sort_children"))
          .opt("folder_id", &A::folder_id, "直下の子を名前順に並べるフォルダ (MCP 作成フォルダのみ)。省略 = コレクションのルート。");
  return table;
}

namespace {

// This text and the next one are shared by the add and remove tables, so both tools describe their
// target in the same words. The two ways differ in reach: an id covers collections made through
// these tools, while an index number can also name the user's own.
constexpr const char* kItemCollectionId = "対象コレクション ID (MCP 作成のみ)。collection_index と排他。";
constexpr const char* kItemCollectionIndex =
    "対象 = コレクションツリーの操作インデックス番号 (ユーザーコレクションも可)。collection_id と排他。";

}  // namespace

// Combines ordinary fields with the selection arguments, which are described by selection_fields
// and decoded as a group. The handle is required; the target is not marked so, because it can be
// given in either of two ways.
const ArgTable<CollectionAddItemsArgs>& collection_add_items_args() {
  using A = CollectionAddItemsArgs;
  static const auto table = ArgTable<A>("CollectionAddItemsArgs", input_of("orvane_collection_add_items"))
                                .opt("collection_id", &A::collection_id, kItemCollectionId)
                                .opt("collection_index", &A::collection_index, kItemCollectionIndex)
                                .req("result_handle", &A::result_handle, "追加する音の結果ハンドル。")
                                .fields(selection_fields(), [](const mcp::ArgReader& r, A& a) -> Result<void, std::string> {
                                  // Reads the selection keys from the same argument object as the
                                  // fields above. A decoding error is returned as text and ends
                                  // the decoding, so the body does not run with a half-read
                                  // selection.
                                  auto selection = decode_selection(r);
                                  ORVANE_TRY(selection);
                                  a.selection = std::move(*selection);
                                  return {};
                                });
  return table;
}

// The positions are required, so leaving them out cannot be taken to mean "remove everything".
// They count from 1 in display order, as in the tool's description.
const ArgTable<CollectionRemoveItemsArgs>& collection_remove_items_args() {
  using A = CollectionRemoveItemsArgs;
  static const auto table = ArgTable<A>("CollectionRemoveItemsArgs", input_of("orvane_collection_remove_items"))
                                .opt("collection_id", &A::collection_id, kItemCollectionId)
                                .opt("collection_index", &A::collection_index, kItemCollectionIndex)
                                .req("positions", &A::positions, "削除するアイテムの位置 (1 始まりの表示順)。");
  return table;
}

// The positions to move are required and the target place is not: without before_position the
// items go to the end. The text for system_collection names "scratch" as the one list that can be
// reordered, since the check list and the play history take their order from what the user did.
// Keep it in step with kCollectionReorderDescription, which gives the same refusal.
const ArgTable<CollectionReorderArgs>& collection_reorder_args() {
  using A = CollectionReorderArgs;
  static const auto table =
      ArgTable<A>("CollectionReorderArgs", input_of("orvane_collection_reorder"))
          .opt("collection_id", &A::collection_id, "対象コレクション ID (MCP 作成のみ)。system_collection と排他。")
          .opt("system_collection", &A::system_collection,
               "システムコレクションを対象にする (collection_id と排他)。**並べ替えられるのは \"scratch\" だけ** — "
               "チェックリストと再生履歴は独自の順序 (チェック順 / 再生順) を持ち、手動の並べ替えはない。")
          .req("from_positions", &A::from_positions, "移動するアイテムの位置 (1 始まりの表示順)。")
          .opt("before_position", &A::before_position, "この位置 (1 始まり) のアイテムの前に挿入する。省略 = 末尾。");
  return table;
}

}  // namespace orvane::mcp_tools
