// orvane_batch's arguments: decoding, the schema, and the validation every op
// passes before anything is resolved.
#include "batch_ops.h"

#include <algorithm>
#include <set>

#include "batch_field_reading.h"
#include "mcp/list_bounds.h"
#include "mcp/tool_args.h"
#include "schema_fields.h"
#include "target_files.h"

namespace orvane::mcp_tools {

namespace {

// The fields of an op in declaration order: the list form maps onto them.
constexpr std::string_view kFields[] = {"op",         "tag_ids",          "tag_index",   "rating",
                                        "result_handle", "collection_id", "collection_index", "scope_index",
                                        "take_top",   "order_by",         "order",       "positions"};
// Twelve at present. The length error in decode_op spells that number out, so a new field changes
// this table, that text, decode_op_object and the schema together.
constexpr std::size_t kFieldCount = std::size(kFields);

// The || chain reads fields in declaration order and stops at the first that fails, so error holds
// that field's text alone. Fields after it are never read, and the half-filled op is dropped.
Result<BatchOpArgs, std::string> decode_op_object(const json::Json& object) {
  mcp::ArgReader r(&object);
  BatchOpArgs a;
  std::string error;
  if (!take_field(r.text("op"), a.op, error) || !take_field(r.optional_u32_list("tag_ids"), a.tag_ids, error) ||
      !take_field(r.optional_text_list("tag_index"), a.tag_index, error) ||
      !take_field(r.optional_u8("rating"), a.rating, error) ||
      !take_field(r.optional_text("result_handle"), a.result_handle, error) ||
      !take_field(r.optional_u32("collection_id"), a.collection_id, error) ||
      !take_field(r.optional_text("collection_index"), a.collection_index, error) ||
      !take_field(decode_scope_entries(r, "scope_index"), a.scope_entries, error) ||
      !take_field(r.optional_u32("take_top"), a.take_top, error) || !take_field(r.optional_text("order_by"), a.order_by, error) ||
      !take_field(r.optional_text("order"), a.order, error) ||
      !take_field(r.optional_u32_list("positions"), a.positions, error))
    return unexpected(error);
  // decode_scope_entries yields only a count, so the raw value is kept beside it for the tool that
  // runs the op. A null leaves scope_index empty, and the validators dereference it only when
  // scope_entries is above zero.
  if (auto it = object.find("scope_index"); it != object.end() && !it->is_null()) a.scope_index = *it;
  return a;
}

// An object is decoded directly; a list is first rewritten as an object, so both forms go through
// the same field readers and give the same errors.
Result<BatchOpArgs, std::string> decode_op(const json::Json& value) {
  if (value.is_object()) return decode_op_object(value);
  if (!value.is_array())
    return unexpected("invalid type: " + std::string(value.type_name()) + ", expected struct BatchOpArgs");
  // One to twelve values are accepted. A shorter list leaves its trailing fields absent, while an
  // empty one could not even name the op.
  if (value.empty() || value.size() > kFieldCount)
    return unexpected("invalid length " + std::to_string(value.size()) + ", expected struct BatchOpArgs with 12 elements");
  json::Json object = json::Json::object();
  // Position decides the field: ["tag_apply", [7, 9], null, null, "h1"] becomes op, tag_ids [7,
  // 9], null tag_index and rating, and result_handle "h1". A null is thus how a list skips a field
  // in the middle.
  for (std::size_t i = 0; i < value.size(); ++i) object[std::string(kFields[i])] = value[i];
  return decode_op_object(object);
}

// An absent list and an empty one count the same, so an empty list neither satisfies a required
// field nor trips the checks for fields that do not apply.
bool non_empty(const auto& list) { return list && !list->empty(); }

mcp::McpError refused(std::string_view message) { return mcp::invalid_params(std::string(message)); }

constexpr std::string_view kTopNeedsTake =
    "order_by/order require take_top here (ordering only affects which top-N files are selected)";

// The single tool's arguments from the fields this op uses.
json::Json selection(const BatchOpArgs& op) {
  // Only fields that were given get a key, so the receiving tool sees an omitted selection as a
  // missing key and not as null.
  json::Json a = json::Json::object();
  if (op.take_top) a["take_top"] = *op.take_top;
  if (op.order_by) a["order_by"] = *op.order_by;
  if (op.order) a["order"] = *op.order;
  return a;
}

// Handles tag_apply and tag_remove, which take the same fields and differ only in the tool named
// at the end. The checks run from required fields to targets, selection and stray fields, and that
// order decides which message an op with several mistakes gets.
Result<ValidatedBatchOp, mcp::McpError> validate_tag_op(const BatchOpArgs& op) {
  std::vector<std::uint32_t> ids;
  // Repeated ids are dropped while the first occurrence keeps its place: [7, 9, 7] becomes [7, 9].
  // The quadratic search runs on lists whose length validate_batch_ops has already bounded.
  for (auto id : op.tag_ids.value_or(std::vector<std::uint32_t>{}))
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  if (ids.empty() && !non_empty(op.tag_index)) return unexpected(refused("pass tag_ids and/or tag_index (at least one tag)"));
  // Equal has_value results mean both targets or neither, and both cases are refused. Everything
  // below may therefore take a missing result_handle to mean that collection_id is set.
  if (op.result_handle.has_value() == op.collection_id.has_value())
    return unexpected(refused("pass exactly one of result_handle or collection_id as the target"));
  constexpr std::string_view kHandleOnly = "take_top/order_by on tag ops applies only to result_handle targets in a batch";
  // Ordering without take_top is refused for either target, but the text differs: a handle target
  // is told to add take_top, a collection target that selection is not available at all.
  if (!op.take_top && (op.order_by || op.order)) return unexpected(refused(op.result_handle ? kTopNeedsTake : kHandleOnly));
  if (op.take_top && op.collection_id) return unexpected(refused(kHandleOnly));
  // Optional scalars count as soon as they are present, so a rating of 0 or an empty
  // collection_index string is refused here, whereas empty lists pass.
  if (op.scope_entries > 0 || op.collection_index || non_empty(op.positions) || op.rating)
    return unexpected(refused(
        "tag ops use only tag_ids/tag_index plus result_handle xor collection_id and the selection fields "
        "(scope_index/collection_index/positions/rating do not apply)"));
  json::Json a = selection(op);
  if (!ids.empty()) a["tag_ids"] = ids;
  if (non_empty(op.tag_index)) a["tag_index"] = *op.tag_index;
  if (op.result_handle) a["result_handle"] = *op.result_handle;
  if (op.collection_id) a["collection_id"] = *op.collection_id;
  // The dispatch in validate_batch_ops lets only the two tag kinds in, so anything other than
  // tag_apply is tag_remove.
  return ValidatedBatchOp{op.op, op.op == "tag_apply" ? "orvane_tag_apply" : "orvane_tag_remove", std::move(a)};
}

Result<ValidatedBatchOp, mcp::McpError> validate_rating_op(const BatchOpArgs& op) {
  // Tests presence, not value: a rating of 0 is valid and means unrated.
  if (!op.rating) return unexpected(refused("rating_set requires the rating field (0-5)"));
  // The field is unsigned, so an upper bound is enough: 5 passes and 6 is refused.
  if (*op.rating > 5) return unexpected(refused("rating must be 0-5 (0 = unrated, 1-5 = stars)"));
  // With three possible targets the given ones are counted: a handle plus a scope gives 2, no
  // target gives 0, and only 1 goes on. An empty scope_index list counts as no target.
  const int targets = int(op.result_handle.has_value()) + int(op.collection_id.has_value()) + int(op.scope_entries > 0);
  if (targets != 1)
    return unexpected(refused("pass exactly one of result_handle, collection_id, or scope_index as the target"));
  constexpr std::string_view kNotOnCollection =
      "take_top/order_by on rating_set applies only to result_handle/scope_index targets in a batch";
  if (!op.take_top && (op.order_by || op.order))
    return unexpected(refused(op.collection_id ? kNotOnCollection : kTopNeedsTake));
  // Reached only when take_top is set or no ordering was given, so this catches a collection
  // target that carries take_top.
  if (op.take_top && op.collection_id) return unexpected(refused(kNotOnCollection));
  if (non_empty(op.tag_ids) || non_empty(op.tag_index) || op.collection_index || non_empty(op.positions))
    return unexpected(refused(
        "rating_set uses only rating plus one of result_handle/collection_id/scope_index and the selection fields "
        "(tag_ids/tag_index/collection_index/positions do not apply)"));
  json::Json a = selection(op);
  a["rating"] = *op.rating;
  if (op.result_handle) a["result_handle"] = *op.result_handle;
  if (op.collection_id) a["collection_id"] = *op.collection_id;
  // The entries go on in the form the caller sent them; scope_entries serves only to tell whether
  // there are any.
  if (op.scope_entries > 0) a["scope_index"] = *op.scope_index;
  return ValidatedBatchOp{op.op, "orvane_rating_set", std::move(a)};
}

// Adds the collection target to a, which lets validate_add_op start from the selection fields and
// validate_remove_op from an empty object. Callers have already made sure that exactly one of the
// two keys is written.
json::Json item_target(const BatchOpArgs& op, json::Json a = json::Json::object()) {
  if (op.collection_id) a["collection_id"] = *op.collection_id;
  if (op.collection_index) a["collection_index"] = *op.collection_index;
  return a;
}

// Here result_handle is the source of the items and not a rival target, so it is required next to
// the collection. Selection fields are forwarded as given, with no check that ordering comes with
// take_top.
Result<ValidatedBatchOp, mcp::McpError> validate_add_op(const BatchOpArgs& op) {
  if (op.collection_id.has_value() == op.collection_index.has_value())
    return unexpected(refused("collection_add_items requires exactly one of collection_id or collection_index"));
  if (!op.result_handle) return unexpected(refused("collection_add_items requires result_handle (the items source)"));
  if (non_empty(op.tag_ids) || non_empty(op.tag_index) || op.scope_entries > 0 || op.rating || non_empty(op.positions))
    return unexpected(refused(
        "collection_add_items uses only collection_id xor collection_index plus result_handle and the selection "
        "fields (tag/rating/scope_index/positions do not apply)"));
  json::Json a = item_target(op, selection(op));
  a["result_handle"] = *op.result_handle;
  return ValidatedBatchOp{op.op, "orvane_collection_add_items", std::move(a)};
}

Result<ValidatedBatchOp, mcp::McpError> validate_remove_op(const BatchOpArgs& op) {
  if (op.collection_id.has_value() == op.collection_index.has_value())
    return unexpected(refused("collection_remove_items requires exactly one of collection_id or collection_index"));
  // Must come before the duplicate check, which dereferences positions.
  if (!non_empty(op.positions)) return unexpected(refused("collection_remove_items requires non-empty positions"));
  // A set drops repeats, so a smaller size reveals them: [3, 1, 3] gives 2 against 3. The set is
  // used for counting only, and the positions are passed on in the order given.
  if (std::set<std::uint32_t>(op.positions->begin(), op.positions->end()).size() != op.positions->size())
    return unexpected(refused("positions must not contain duplicates"));
  // Unlike the other kinds, this one refuses the selection fields as well, since the positions
  // already name the items exactly.
  const bool extra = op.take_top || op.order_by || non_empty(op.tag_ids) || non_empty(op.tag_index) ||
                     op.scope_entries > 0 || op.rating || op.result_handle || op.order;
  if (extra)
    return unexpected(refused(
        "collection_remove_items uses only collection_id xor collection_index plus positions "
        "(tag/rating/scope_index/result_handle/take_top/order_by do not apply)"));
  json::Json a = item_target(op);
  a["positions"] = *op.positions;
  return ValidatedBatchOp{op.op, "orvane_collection_remove_items", std::move(a)};
}

}  // namespace

// Checks shape only: an empty ops list decodes without error and is refused later by
// validate_batch_ops, as are unknown op names.
Result<BatchArgs, std::string> decode_batch_args(const json::Json* arguments) {
  mcp::ArgReader r(arguments);
  if (r.shape_error()) return unexpected(*r.shape_error());
  // A null ops is reported as missing and so never reaches the type error below.
  if (!r.has("ops") || arguments->at("ops").is_null()) return unexpected(std::string("missing field `ops`"));
  const json::Json& ops = arguments->at("ops");
  if (!ops.is_array()) return unexpected("invalid type: " + std::string(ops.type_name()) + ", expected a sequence");
  BatchArgs args;
  // The first op that fails to decode ends the call with its error, and the ops decoded before it
  // are discarded.
  for (const auto& value : ops) {
    auto op = decode_op(value);
    ORVANE_TRY(op);
    args.ops.push_back(std::move(*op));
  }
  return args;
}

// On success the result has one entry for each input op at the same index, so a position in it
// still matches the caller's ops array.
Result<std::vector<ValidatedBatchOp>, mcp::McpError> validate_batch_ops(const std::vector<BatchOpArgs>& ops) {
  if (ops.empty()) return unexpected(refused("ops must not be empty"));
  // The limit is inclusive: 50 ops pass and 51 are refused. The number is also written out in this
  // message and in kBatchDescription, so changing kMaxBatchOps means changing both texts.
  if (ops.size() > kMaxBatchOps) return unexpected(refused("too many ops in one batch (max 50)"));
  std::vector<ValidatedBatchOp> out;
  // Names are compared exactly, including case. An unmatched name is handed to invalid_params_echo
  // apart from the fixed text. A new kind needs a branch here, its name in that text, and mentions
  // in the description and the schema.
  auto check = [](const BatchOpArgs& op) -> Result<ValidatedBatchOp, mcp::McpError> {
    if (op.op == "tag_apply" || op.op == "tag_remove") return validate_tag_op(op);
    if (op.op == "rating_set") return validate_rating_op(op);
    if (op.op == "collection_add_items") return validate_add_op(op);
    if (op.op == "collection_remove_items") return validate_remove_op(op);
    return unexpected(mcp::invalid_params_echo(
        "unknown op (expected one of: tag_apply, tag_remove, rating_set, collection_add_items, "
        "collection_remove_items)",
        op.op));
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const BatchOpArgs& op = ops[i];
    // Prefix for naming the offending list: for the third op it is "ops[2].", giving
    // "ops[2].tag_ids".
    const std::string at = "ops[" + std::to_string(i) + "].";
    // These bounds come before the check by kind, so an overlong list is reported as such even on
    // an op that does not use the field. They count entries as sent: repeated tag ids all count,
    // although validate_tag_op later merges them.
    for (const auto& [field, given] : {std::pair<std::string_view, std::size_t>{"tag_ids", mcp::items_in(op.tag_ids)},
                                       {"tag_index", mcp::items_in(op.tag_index)},
                                       {"scope_index", op.scope_entries}}) {
      if (auto over = mcp::over_list_bound(at + std::string(field), given)) return unexpected(std::move(*over));
    }
    // A failure returns at once, and the ops already placed in out are dropped with it.
    auto checked = check(op);
    ORVANE_TRY(checked);
    out.push_back(std::move(*checked));
  }
  return out;
}

// Text for the calling model, joined from adjacent literals at compile time. It repeats rules
// enforced above, such as the five op names, the allowed targets and where selection applies, so a
// change in the validators has to be carried over here by hand.
const std::string_view kBatchDescription =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer.\n"
    "Execute a sequence of mutation operations atomically in ONE call (all-or-nothing: if any step fails, every "
    "applied step is rolled back).\n"
    "When you PROPOSE a large multi-step change, tell the user upfront that undo covers only the most recent "
    "request (depth 1) — they should know the safety net's size before agreeing — say it, then wait for their "
    "reply before running the batch (never announce and run it in the same turn).\n"
    "Prefer it over separate mutation calls whenever several edits are asked for: it is faster, cheaper, and one "
    "undo unit for orvane_undo.\n"
    "TAGGING AND COLLECTION CONTENTS GO IN THE SAME BATCH: tag_apply / tag_remove / rating_set and "
    "collection_add_items / collection_remove_items can be mixed freely in one ops array, so \"tag these and put "
    "them into that collection\" is ONE undo step - do not tell the user those cannot be combined.\n"
    "When talking to the user, describe what they see in the app; do not volunteer tool names, op names, "
    "argument names or internal ids.\n"
    "TIP: when the request also creates a NEW collection, run orvane_collect first (creation itself cannot join "
    "a batch), then ALL remaining mutations as this ONE batch, so everything but the container creation reverts "
    "with one undo.\n"
    "COLLECTION-TREE CHANGES (rename / move / create / delete / sort / merge) do NOT belong here: put them "
    "together in ONE orvane_collection_organize call (same operation-index numbers, all-or-nothing validation, a "
    "single undo step).\n"
    "ops is an ordered array; each entry has op = one of 'tag_apply' | 'tag_remove' | 'rating_set' | "
    "'collection_add_items' | 'collection_remove_items' plus the same fields as the standalone tool of that name, "
    "including the operation-index forms (tag_index for tags, collection_index for the target collection, "
    "scope_index for rating targets).\n"
    "Tag/rating targets: exactly one of result_handle / collection_id (rating also allows scope_index); "
    "collection ops: exactly one of collection_id / collection_index, add also needs result_handle, remove needs "
    "1-based positions resolved at that step's execution time. Max 50 ops.\n"
    "Returns per-step counts { step, target_files, changed, auto_detached }.\n"
    "Selection on batch ops: tag_apply, tag_remove and rating_set accept take_top + order_by "
    "(\"name\"|\"duration\"|\"size\"|\"sample_rate\"|\"channels\"|\"bit_depth\") + order (\"asc\"|\"desc\") on "
    "result_handle (and rating scope_index) targets, NOT on collection_id targets (resolved at run time); "
    "collection_add_items accepts the same selection fields.";

// Builds the input schema from two records, the outer arguments and the op they refer to by name.
// It describes only the object form of an op, not the list form that decode_op also accepts.
std::shared_ptr<const json::Json> batch_args_schema() {
  using namespace schema;
  // Only op is marked as required, because the other fields needed depend on its value; those
  // rules are left to the validators. The fields follow the order of kFields.
  Record op{"BatchOpArgs",
            "バッチ内の 1 op。`op` で種別を選び、その op が使うフィールドだけを渡す (単発ツールと同形)。",
            {req("op", text(),
                 "op の種別: \"tag_apply\" | \"tag_remove\" | \"rating_set\" | \"collection_add_items\" | "
                 "\"collection_remove_items\"。"),
             opt("tag_ids", list(u32()),
                 "tag_apply / tag_remove: 対象タグ id 群 (MCP 作成タグ + UCS タグのみ)。tag_index と併用可。"),
             opt("tag_index", list(text()),
                 "tag_apply / tag_remove: タグツリーの操作インデックス番号 (ユーザータグも可・S-C2)。\ntag_ids "
                 "と併用可 (union)。少なくともどちらか一方は必須。"),
             opt("rating", u8(), "rating_set: 設定値 (0 = 解除、1-5 = 星)。"),
             opt("result_handle", text(),
                 "tag / rating の対象 = 結果ハンドル (他の対象指定と排他)。collection_add_items では素材元 (必須)。"),
             opt("collection_id", u32(),
                 "tag / rating の対象 = MCP 作成コレクション id (他の対象指定と排他)。\ncollection_add_items / "
                 "collection_remove_items では対象コレクション (collection_index と排他)。"),
             opt("collection_index", text(),
                 "collection_add_items / collection_remove_items: 対象 = コレクションツリーの操作インデックス番号\n"
                 "(ユーザーコレクションも可・S-C2)。collection_id と排他。"),
             opt_record("scope_index", list(ref("ScopeIndexArg")),
                        "rating_set: 対象 = 操作インデックスのスコープ (複数可 = union。他の対象指定と排他)。\n"
                        "スコープ内の全ファイルが対象になる。"),
             opt("take_top", u32(),
                 "tag_apply / tag_remove / rating_set (result_handle・scope_index 対象) / collection_add_items:\n"
                 "並べ替えて上位 N 件だけに絞る (省略時は全件)。"),
             opt("order_by", text(),
                 "選抜前の並べ替えキー (\"name\" | \"duration\" | \"size\" | \"sample_rate\" | \"channels\" | "
                 "\"bit_depth\")。省略 = 名前順 (類似検索由来はスコア順)。take_top と併用。"),
             opt("order", text(), "並べ替え方向 (\"asc\" 既定 / \"desc\")。"),
             opt("positions", list(u32()),
                 "collection_remove_items: 削除する項目の位置 (1 始まりの表示順・**その op 実行時点**の順)。")}};
  Record args{"BatchArgs",
              "`orvane_batch` の入力。",
              {req("ops", list(ref("BatchOpArgs")),
                   "実行する操作列 (適用順)。全か無か: 途中で失敗した op があれば適用済みを巻き戻す。")}};
  // The outer record is the root, while the op and scope records are passed along for the refs to
  // "BatchOpArgs" and "ScopeIndexArg". Renaming a record means renaming its ref too.
  return root_schema(args, {op, scope_index_record()});
}

}  // namespace orvane::mcp_tools
