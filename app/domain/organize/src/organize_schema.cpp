/*
 * Builds the JSON Schema that describes the input of `orvane_collection_organize`.
 * `organize_args_schema` makes the root object, which requires `ops`, and the array's items point
 * by `$ref` to a definition stored in the same document. One flat op object serves all op kinds:
 * it requires only `op`, and the description texts tell which other fields belong to which kind.
 * Small helpers produce the repeated property shapes. No function keeps state, so each call builds
 * a fresh value.
 */
#include "domain_organize/organize_schema.h"

#include <string>
#include <utility>

namespace orvane::domain::organize {

namespace {

using json::Json;

// The two-element type lets a client send an explicit null as well as leave the field out:
// `nullable("string")` gives `["string", "null"]`.
Json nullable(const char* type) { return Json::array({type, "null"}); }

// A null `description` leaves the key out altogether instead of writing a null text.
Json typed(const char* type, const char* description) {
  Json p = Json::object();
  if (description != nullptr) p["description"] = description;
  p["type"] = nullable(type);
  return p;
}

// The lower bound is always 0, in step with the unsigned `format` names. `default_null` writes an
// explicit `"default": null`, which is not the same as having no `default` key.
Json integer(const char* format, const char* description, bool default_null) {
  Json p = typed("integer", description);
  p["format"] = format;
  p["minimum"] = 0;
  if (default_null) p["default"] = nullptr;
  return p;
}

// The array itself may be null, but its elements may not unless `items` says so.
Json array_of(Json items, const char* description, bool default_null = false) {
  Json p = typed("array", description);
  p["items"] = std::move(items);
  if (default_null) p["default"] = nullptr;
  return p;
}

// Describes an array element, so the type is plain `integer` without null: `[1, 2]` fits, `[1,
// null]` does not.
Json uint_items(const char* format) { return Json{{"type", "integer"}, {"format", format}, {"minimum", 0}}; }

Json op_args_definition() {
  Json props = Json::object();
  props["op"] = Json{{"description",
                      "種別: rename / move / create_folder / create_collection / delete / sort_children /\n"
                      "transfer / merge / remove_matching / keep_matching / sort_items / smart_update。"},
                     {"type", "string"}};
  props["target"] = typed("string", "対象ノード参照 (操作インデックス番号、または同一呼び出しで作った `\"$ref\"`)。");
  props["system_collection"] = typed(
      "string",
      "対象をシステムコレクションにする。`target` と排他。\n\n"
      "**\"scratch\" のみ・`sort_items` のみ**。スクラッチは操作インデックス番号を持たないので\n"
      "`target` では指せず、キー順の並べ替え (UI の並び順メニュー相当) に到達できなかった。\n"
      "チェック済み / 再生履歴は固有の順序を持つので organize 全体で対象外。");
  props["new_name"] = typed("string", "新しい名前 (`rename`)。");
  props["new_parent"] = typed("string", "移動先の親フォルダ参照 (`move`)。null / 省略 = ルート直下。");
  props["position"] =
      integer("uint32", "同型 sibling 群内の 1 始まり位置 (`move`)。省略 = 末尾。**範囲外は clamp せずエラー**。", false);
  props["ref"] = typed("string",
                       "作成ノードにこの呼び出しの中だけで付ける名札 (`create_folder` / `create_collection`)。\n"
                       "後続 op から `\"$<ref>\"` で参照できる (前方参照は不可)。create_* では必須 (省略すると "
                       "invalid_arguments +\nhint で返す)。");
  props["name"] = typed("string", "作成する名前 (`create_folder` / `create_collection`)。");
  props["parent"] =
      typed("string", "作成先 / 整列対象の親フォルダ参照 (`create_*` / `sort_children`)。null / 省略 = ルート。");
  props["confirm_token"] =
      typed("string", "削除確認トークン (`delete` は必須、`merge` は `delete_sources` のとき必須)。");
  props["order"] = typed("string", "並び順 \"asc\" (既定) / \"desc\" (`sort_children` / `sort_items`)。");
  props["source"] = typed("string", "項目のコピー元 (`transfer`)。通常 / スマートどちらも可。");
  props["sources"] = array_of(Json{{"type", "string"}}, "項目のコピー元 (`merge`)。1 件以上。");
  props["delete_sources"] =
      typed("boolean", "`merge` で source も削除するか (既定 false)。true のとき `confirm_token` が必須。");
  // There is no `type` here, so the schema accepts any JSON value; the shape of a condition row is
  // stated in the text alone.
  props["conditions"] = Json{{"description",
                              "条件行 (`transfer` / `remove_matching` / `keep_matching` / `smart_update`)。\n"
                              "スマコレの条件行と同じ形 `{field, operator, value:{type, value}}` の配列。"}};
  props["match_mode"] = typed("string", "`conditions[]` 内の結合 \"all\" (既定) / \"any\"。");
  props["ucs_tags"] = array_of(Json{{"type", "string"}},
                               "UCS タグ軸 (\"CATEGORY\" / \"CATEGORY/SubCategory\")。\n"
                               "`transfer` / `remove_matching` では絞り込みの軸、`smart_update` ではスマコレが選ぶ\n"
                               "UCS タグの**置換** (空配列 = 解除。非 UCS タグの選択は保持)。");
  props["ucs_tag_mode"] = typed("string", "UCS タグ軸の結合 \"any\" (既定) / \"all\"。");
  props["by"] = typed("string", "並べ替えキー (`sort_items`)。18 キー + \"random\"。");
  props["keyword"] = typed("string", "`smart_update` の検索キーワード (保存 DSL 文字列。\"*\" = 全ファイル)。");
  props["formats"] = array_of(Json{{"type", "string"}},
                              "拡張子 (\"wav\" / \"aiff\" / \"flac\" / \"ogg\" / \"mp3\" / \"m4a\" / \"aac\")。");
  props["channels"] = array_of(uint_items("uint8"), "チャンネル数。", true);
  props["bit_depths"] = array_of(Json{{"type", "string"}},
                                 "ビット深度 (\"16\" / \"24\" / \"32\")。**\"32f\" は条件行で表現できないので拒否**。");
  props["sample_rates"] = array_of(uint_items("uint32"), "サンプルレート (Hz)。", true);
  props["has_loop"] = typed("boolean", "ループの有無。");
  props["length_buckets"] = array_of(
      Json{{"type", "string"}},
      "長さ (\"short\" / \"medium\" / \"long\" / \"very_long\")。**連続範囲のみ** (非連続は拒否)。");
  props["ratings"] = array_of(uint_items("uint8"), "レーティング (0〜5)。", true);
  // The referenced definition is a plain object type that does not admit null, so null needs its
  // own `anyOf` branch to match the other optional fields.
  props["search_fields"] = Json{
      {"description",
       "検索対象フィールドの ON/OFF (7 field)。\n"
       "**field ごとに省略可** — 省略した field は現在値を保持する (他軸の「空配列で解除」とは\n"
       "意味論が違う: bool に「空」が無いため、保持/変更の区別を field 単位の省略で表す)。"},
      {"anyOf", Json::array({Json{{"$ref", "#/definitions/SearchFieldsPatch"}}, Json{{"type", "null"}}})}};
  return Json{{"description", "op 1 件。`op` の種別ごとに使うフィールドが決まる。"},
              {"type", "object"},
              {"required", Json::array({"op"})},
              {"properties", std::move(props)}};
}

Json search_fields_definition() {
  Json props = Json::object();
  // These are property names, so `description` here is a field to search and not the schema's own
  // text. Each entry comes out like `"title": {"default": null, "type": ["boolean", "null"]}`.
  for (const char* key : {"file_name", "folder_path", "title", "artist", "description", "genre", "ucs"}) {
    props[key] = Json{{"default", nullptr}, {"type", nullable("boolean")}};
  }
  return Json{{"description", "`smart_update` の `search_fields` 部分更新 (7 field それぞれ省略可 = 保持)。"},
              {"type", "object"},
              {"properties", std::move(props)}};
}

}  // namespace

json::Json organize_args_schema() {
  // The 1 to 200 range is told in the text only. No `minItems` or `maxItems` is written, so the
  // schema by itself accepts an empty list.
  Json ops = Json{{"description", "操作列。1〜200 件。順に検証し、全件通ったら順に適用する。"},
                  {"type", "array"},
                  {"items", Json{{"$ref", "#/definitions/OrganizeOpArgs"}}}};
  // `definitions` must sit at the root, because `#/definitions/...` is resolved from the top of
  // the document. Its two keys are repeated in the `$ref` strings, so a key and its references
  // have to be renamed together.
  return Json{{"description", "`orvane_collection_organize` の入力。"},
              {"type", "object"},
              {"required", Json::array({"ops"})},
              {"properties", Json{{"ops", std::move(ops)}}},
              {"definitions", Json{{"OrganizeOpArgs", op_args_definition()},
                                   {"SearchFieldsPatch", search_fields_definition()}}}};
}

}  // namespace orvane::domain::organize
