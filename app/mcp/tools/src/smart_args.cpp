// The smart collection tools' argument tables and descriptions.
#include "smart_args.h"

#include "condition_rows.h"
#include "mcp/tool_args.h"
#include "schema_fields.h"

namespace orvane::mcp_tools {

// True when an argument was given that patch_smart_rule_text cannot apply, so the stored rule must
// be built anew. Presence decides, not value: has_loop=false or sample_rate_other=false counts as
// given just as true does. scope_index is a plain vector, so an empty list there reads as not
// given. keyword, match_mode and conditions are left out because a partial update handles them,
// and tag_mode because it merely qualifies tag_ids. The axes named here are the same ones that
// axes_args marks with its rebuild note; an axis added to one belongs in the other, or the schema
// and the behaviour part ways.
bool smart_update_rebuilds(const SmartAxes& a) {
  return a.queries || a.ucs_tags || a.formats || a.channels || a.bit_depths || a.sample_rates || a.has_loop ||
         a.min_duration_sec || a.max_duration_sec || a.min_rating || a.tag_ids || a.library_scope ||
         !a.scope_index.empty() || a.search_fields || a.length_buckets || a.sample_rate_other;
}

// The argument names quoted here are those of axes_args, and several stated rules are enforced in
// smart_rule.cpp: query_text refuses queries together with keyword, length_buckets accepts the
// four bucket names, and build_smart_rule_text refuses "any" beside format or duration axes.
// Change the text together with that code. The constant has external linkage because smart_args.h,
// included above, declares it extern; a namespace-scope const without that declaration would be
// private to this source file.
const std::string_view kSmartCreateDescription =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer.\n"
    "Creates a smart collection: a saved search whose contents update automatically as the library changes "
    "(every matching file is always included; items cannot be added, removed or reordered by hand). When you "
    "PROPOSE one, say upfront that its contents will keep updating automatically — users need to know whether "
    "they are getting a living list or a fixed snapshot BEFORE agreeing, not in the completion report.\n"
    "PREFERRED USAGE: to keep a search you ran, pass the SAME axes you passed to orvane_search: queries (OR), "
    "ucs_tags (official UCS tags written \"CATEGORY\" or \"CATEGORY/SubCategory\" with the NAMES from "
    "orvane_vocab_ucs, never a cat_id; created if missing; a UCS tag only matches files that UCS auto-tagging "
    "already processed - see orvane_tag_stats's ucs_tagged_files, applied by orvane_ucs_autotag). The old "
    "ucs_categories argument is REMOVED from this tool and is now REJECTED. Also the format axes, duration, "
    "min_rating, tag_ids + tag_mode, and library_scope (\"all\"/\"home\"/\"others\", resolved to the concrete "
    "library set now and not following later changes of the home setting; \"home\" and \"others\" need a home "
    "set in the app).\n"
    "Specific libraries, subfolders or organizing folders: scope_index instead (same shape as orvane_search, "
    "[{tree:\"library\", index:\"3\"}, ...], exclusive with library_scope). search_fields = the metadata fields "
    "the keyword searches ({fileName, folderPath, title, artist, description, genre, ucs}; omitted fields keep "
    "the default, all on except folderPath). length_buckets = [\"short\"|\"medium\"|\"long\"|\"veryLong\"], "
    "sample_rate_other = include rates outside the common presets. All axes are AND filters.\n"
    "Advanced: keyword (raw search DSL, exclusive with queries: space = AND, uppercase OR, \"-\" = exclude, "
    "quotes = phrase, \"*\" = all files); match_mode \"all\" (AND) or \"any\" (OR) combines the conditions rows "
    "only - \"any\" cannot be combined with ANY of the search axes (write everything as condition rows then); "
    "conditions = array of {field, operator, value}: fields fileType, channels, bitDepth, sampleRate, hasLoop, "
    "duration, size, rating, modifiedAt, scannedAt, untagged; operators eq, neq, lt, gt, lte, gte, in, notIn, "
    "between (fileType takes in / notIn, hasLoop and untagged take eq); values {\"type\":\"number\",\"value\":N}, "
    "{\"type\":\"numberList\",\"value\":[..]}, {\"type\":\"numberRange\",\"min\":A,\"max\":B}, "
    "{\"type\":\"stringList\",\"value\":[\"wav\",..]}, {\"type\":\"boolean\",\"value\":true}, "
    "{\"type\":\"date\",\"value\":unixMs}, {\"type\":\"dateRange\",\"min\":ms,\"max\":ms}, "
    "{\"type\":\"relativeDays\",\"value\":N}; duration in milliseconds, size in bytes, dates in unix "
    "milliseconds; untagged takes {\"type\":\"stringList\",\"value\":[\"all\"]} or [\"ucs\"]; there is NO "
    "ucsCategory condition field.\n"
    "Returns {collectionId, name, matchCount}.\n"
    "A smart collection is evaluated against the WHOLE library, NOT the active library set, so matchCount can "
    "exceed the hit count of the search it was based on. That gap is expected and is not a fault in the rules — "
    "do not \"fix\" it by adding scope conditions the user did not ask for, and do not describe it to the user "
    "as an error.\n"
    "The created smart collection is editable with orvane_smart_update / orvane_collection_rename / move / "
    "delete while the app runs, can be a target of orvane_tag_apply, orvane_rating_set and the like, and its "
    "rules are visible and editable in the app's smart collection editor.\n"
    "BEFORE building rules that resemble an existing one, read it: where op_index_enabled is true, "
    "orvane_smart_query_get returns the saved rules of ANY smart collection, the user's own included.";

// The text promises that no search conditions are taken as arguments, and smart_from_search_args
// keeps to it by offering just a name and a parent folder. An axis added to that table would
// contradict this wording, which sends callers holding their own axes to orvane_smart_create.
const std::string_view kSmartFromSearchDescription =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer.\n"
    "Creates a smart collection from the CURRENT search the user ran in the Orvane app (\"save my current search "
    "as a smart collection\"); when proposing it, say upfront that it updates automatically (a living list, not "
    "a fixed snapshot).\n"
    "ONLY searches typed by the user in the app's search box qualify - searches YOU ran via orvane_search do NOT "
    "count and cannot be saved this way; to persist your own search, call orvane_smart_create with the same axes "
    "you passed to orvane_search.\n"
    "The app-side search conditions (keyword, filters, scope, tags) stay inside the app and are NOT disclosed - "
    "the response contains only {collectionId, name, matchCount}. Fails with a clear message when the user has "
    "not run a saveable search yet.\n"
    "The smart collection keeps the scope and format filters of that search (library, subfolder, "
    "organizing-folder and tag scope); where op_index_enabled is true, orvane_smart_query_get reads them "
    "afterwards. orvane_smart_update CAN overwrite them - a full rebuild replaces every axis, so read the current "
    "rules (or ask the user for the scope) before rewriting a collection you did not create. Use "
    "orvane_smart_create when the user dictates the conditions.";

// The split described here between a partial update and a full rebuild rests on two functions:
// smart_update_rebuilds names the axes that force a rebuild, and patch_smart_rule_text carries out
// the partial case. The two conditions on switching to "any" are that function's refusals:
// conditions must be passed along, and the stored rule must hold no format filters. With a
// duration axis and collection_id, for example, the update counts as a rebuild, so a scope that
// was not passed again is dropped.
const std::string_view kSmartUpdateDescription =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer.\n"
    "Update the rules of a smart collection. Accepts the axes of orvane_smart_create (queries OR; ucs_tags with "
    "NAMES, never a cat_id, created if missing; the old ucs_categories argument is REMOVED here and is REJECTED; "
    "formats, channels, bit_depths, sample_rates, has_loop, min/max_duration_sec, min_rating, tag_ids, "
    "library_scope, scope_index, search_fields, length_buckets, sample_rate_other).\n"
    "A full rebuild replaces EVERY axis, so re-pass the scope (scope_index or library_scope) and search_fields "
    "you want to keep - otherwise the collection widens to all libraries with the default fields.\n"
    "Two targets (pass exactly one): collection_id = a smart collection created via MCP since the app started "
    "(a partial update of keyword / match_mode / conditions when NO axis argument is passed, every other part "
    "of the rule kept; ANY axis argument switches to a FULL rebuild dropping unspecified parts; changing "
    "match_mode to \"any\" on a partial update also requires conditions, and is rejected while format-filter "
    "axes remain); index = ANY smart collection by its collection-tree number, the user's own included - this "
    "path ALWAYS replaces the whole rule set, so confirm the replacement content with the user BEFORE running.\n"
    "To change only SOME axes of a smart collection addressed by number and keep the rest, do not use this tool: "
    "orvane_collection_organize's smart_update op replaces only the axes passed.\n"
    "READ THE RULES FIRST: where op_index_enabled is true, orvane_smart_query_get returns the saved rules, so you "
    "can tell the user what is dropped and re-pass what should stay.\n"
    "Returns {ok, matchCount}. Undoable via orvane_undo (restores the previous rules; a manual rule edit done "
    "afterwards in the app wins). The index path requires the operation-index toggle ON.";

namespace {

// Table of the object nested under search_fields. Each entry is optional, so the decoded record
// can tell a field that was left out from one set to false; the fallback for the former is applied
// later, by search_fields in smart_rule.cpp. The table is a function-local static: it is built on
// the first call, that initialisation is thread-safe in C++11 and later, and the returned
// reference stays valid until the program exits.
const ArgTable<SmartSearchFieldsArg>& search_fields_args() {
  using F = SmartSearchFieldsArg;
  static const auto table =
      ArgTable<F>("SmartSearchFieldsArgs",
                  "スマコレの検索対象フィールド (MCP からも UI と同じ 7 項目を指定できる)。\n"
                  "省略した項目は既定値になる。\n"
                  "既定は folderPath 以外すべて ON (UI の既定の検索対象と同じ)。")
          .opt("fileName", &F::file_name, "")
          .opt("folderPath", &F::folder_path, "フォルダパスも検索対象に含めるか (既定 OFF)。")
          .opt("title", &F::title, "")
          .opt("artist", &F::artist, "")
          .opt("description", &F::description, "")
          .opt("genre", &F::genre, "")
          .opt("ucs", &F::ucs, "");
  return table;
}

// The axes in declaration order; `rebuild_note` is added to the descriptions
// of the axes whose presence makes an update a full rebuild.
ArgTable<SmartAxes> axes_args(const std::string& rebuild_note) {
  using A = SmartAxes;
  // The note is appended to the description of each axis that smart_update_rebuilds tests.
  // Creation passes an empty string, which leaves the descriptions as written, while the update
  // tool passes a sentence saying that the axis causes a full replacement. keyword, tag_mode,
  // match_mode and conditions go without it, since giving one of them does not trigger a rebuild.
  const std::string& n = rebuild_note;
  // Named records that the axis schemas refer to. The scope_index field below points to its entry
  // by the name "ScopeIndexArg", so the definition has to travel with the table for that reference
  // to resolve; the condition row records are collected the same way.
  std::vector<schema::Record> defs = {schema::scope_index_record()};
  for (const auto& r : condition_row_records()) defs.push_back(r);
  // Returned by value because there are two variants of these axes, one for each rebuild note;
  // each caller keeps its own in a static. The definitions are moved in, so defs must not be read
  // after this point.
  return ArgTable<A>("SmartAxes", "", std::move(defs))
      .opt("queries", &A::queries, "検索クエリ群 (OR / 和集合、orvane_search と同じ意味)。keyword とは排他。" + n)
      .opt("keyword", &A::keyword,
           "検索キーワード DSL 1 本 (上級: スペース = AND、大文字 OR、\"-\" = 除外、引用符 = フレーズ)。queries "
           "とは排他。\"*\" = 全ファイル、両方省略 = \"*\"。")
      .opt("ucs_tags", &A::ucs_tags,
           "公式 UCS タグで絞り込む: カテゴリ全体は \"CATEGORY\"、サブカテゴリは \"CATEGORY/SubCategory\" (例 "
           "[\"EXPLOSIONS\", \"AIR/BLOW\"])。ないタグは作成するが、何にも付けない (自動タグ付けは "
           "orvane_ucs_autotag)。" + n)
      // Taken only to be refused with a pointer to ucs_tags.
      .field(schema::opt("ucs_categories", schema::list(schema::text()),
                         "**廃止**: 黙って無視すると AI が UCS で絞ったつもりの無条件スマートコレクションになるため、受け取ると "
                         "ucs_tags を案内するエラーになる。"),
             [](const mcp::ArgReader& r, A& a) -> Result<void, std::string> {
               // Just the presence of the argument is recorded, not its contents: an empty list
               // sets the flag as well. The names are dropped because the argument is no longer an
               // axis, and the flag is what lets a tool answer with the refusal text instead of
               // building a rule that lacks the filter.
               ORVANE_TRY_ASSIGN(auto given, r.optional_text_list("ucs_categories"));
               a.ucs_categories = given.has_value();
               return {};
             })
      .opt("formats", &A::formats, "拡張子 \"wav\", \"aiff\", \"aif\", \"mp3\", \"flac\", \"aac\", \"ogg\", \"m4a\"。" + n)
      .opt("channels", &A::channels, "1=mono, 2=stereo, ..." + n)
      .opt("bit_depths", &A::bit_depths, "\"16\", \"24\", \"32\", 32-bit float は \"32f\"。" + n)
      .opt("sample_rates", &A::sample_rates, "Hz (例 44100, 48000, 96000)。" + n)
      .opt("has_loop", &A::has_loop, "ループポイントの有無。" + n)
      .opt("min_duration_sec", &A::min_duration_sec, "最短の長さ (秒)。" + n)
      .opt("max_duration_sec", &A::max_duration_sec, "最長の長さ (秒)。" + n)
      .opt("min_rating", &A::min_rating, "最低レーティング 1-5 (3 = 星 3 つ以上)。" + n)
      .opt("tag_ids", &A::tag_ids, "タグ id 群。MCP 作成タグと UCS タグのみ有効 (orvane_search と同じ検査)。" + n)
      .opt("tag_mode", &A::tag_mode, "\"or\" (既定) または \"and\"。")
      .opt("library_scope", &A::library_scope,
           "\"all\" (既定)、\"home\"、\"others\"。作成時点のライブラリ集合に解決して\n保存する (後のホーム設定の変更には"
           "追従しない)。\"home\" と \"others\" はホームが設定されている必要がある。" + n)
      .opt("match_mode", &A::match_mode,
           "規則の組み合わせ方: \"all\" (AND) または \"any\" (OR)。省略 = \"all\"。conditions にのみ効く "
           "(検索軸は常に AND)。")
      // A value that is no list is answered by the rule build; a list's rows
      // are held to their declared keys and types here.
      .field(schema::Field{"conditions", condition_rows_schema(),
                           "規則行の配列 [{field, operator, value}] (説明文の一覧を参照)。untagged 行の operator は \"eq\"。",
                           false, true},
             [](const mcp::ArgReader& r, A& a) -> Result<void, std::string> {
               // The raw JSON value is kept rather than a decoded list, since the rows are later
               // stored in the rule as JSON. Later stages treat a null like an absent argument:
               // given_conditions makes it an empty row list when building, and
               // patch_smart_rule_text leaves the stored rows alone.
               a.conditions = r.optional_any("conditions");
               if (a.conditions) ORVANE_TRY(check_condition_rows(*a.conditions));
               return {};
             })
      .field(schema::opt_record("scope_index", schema::list(schema::ref("ScopeIndexArg")),
                                "ライブラリツリーの操作インデックスでスコープを指定 (ライブラリ・サブフォルダ・整理フォルダの番号を"
                                "混在可、指定ノードの和集合)。orvane_search の scope_index と同形 ({tree:\"library\", "
                                "index:\"3-02\"})。library_scope とは排他 (両方 = エラー)。" + n),
             [](const mcp::ArgReader& r, A& a) -> Result<void, std::string> {
               // Kept as given: the tool resolves and words the refusals of each pair.
               ORVANE_TRY_ASSIGN(auto entries, r.optional_record_list("scope_index"));
               // An absent argument becomes an empty list, so the loop does nothing and
               // scope_index stays empty, which smart_update_rebuilds reads as not given. The
               // temporary vector lives until the loop ends because the range-for binds it.
               for (const auto& entry : entries.value_or(std::vector<mcp::ArgReader>{})) {
                 // A failure in either key leaves the decoder at once with that error, so an entry
                 // is appended with both its tree and its index or not at all.
                 ORVANE_TRY_ASSIGN(auto tree, entry.text("tree"));
                 ORVANE_TRY_ASSIGN(auto index, entry.text("index"));
                 // Pairs keep the order in which they were given, and repeated pairs are kept too.
                 // The index stays text, as in "3-02", which a number could not hold.
                 a.scope_index.emplace_back(std::move(tree), std::move(index));
               }
               return {};
             })
      .nested("search_fields", &A::search_fields, search_fields_args(),
              "キーワードが検索する項目。省略 = 既定 (folderPath 以外の 7 項目すべて ON)。" + n)
      .opt("length_buckets", &A::length_buckets,
           "\"short\" (<1s)、\"medium\" (1-10s)、\"long\" (10-60s)、\"veryLong\" (60s+)。" + n)
      .opt("sample_rate_other", &A::sample_rate_other, "既知のプリセット以外のサンプルレートも含める。" + n);
}

}  // namespace

const ArgTable<SmartCreateArgs>& smart_create_args() {
  using A = SmartCreateArgs;
  // Declared before the table because the table is built from it. Both are statics, so the axes
  // are also destroyed after the table at exit. The note is empty: a new collection has no earlier
  // rule that could be replaced.
  static const auto axes = axes_args("");
  static const auto table =
      ArgTable<A>("SmartCreateArgs",
                  "orvane_search と同じ検索軸 (queries の OR、UCS、フォーマット軸、長さ、レーティング、タグ、スコープ) を"
                  "受け取り、保存するクエリ JSON へ機械的に写す。どの軸も conditions の match_mode に関わらず "
                  "**AND フィルタ**。")
          .req("name", &A::name, "コレクション名。")
          .rows_of(&A::axes, axes)
          .opt("parent_folder_name", &A::parent_folder_name,
               "親フォルダ名: MCP 作成ルートフォルダの再利用 or 連番新規 — orvane_collect と同じ規律。");
  return table;
}

const ArgTable<SmartUpdateArgs>& smart_update_args() {
  using A = SmartUpdateArgs;
  // Same axes as for creation, but each one that forces a rebuild carries the warning sentence in
  // its schema description. The two targets that follow are both optional entries, so the "exactly
  // one" rule of the tool is not expressed by the required flags of this table; a decoded record
  // may hold neither or both.
  static const auto axes = axes_args("渡すと全置換になる。");
  static const auto table =
      ArgTable<A>("SmartUpdateArgs",
                  "自分の経路 (collection_id) では keyword / match_mode / conditions の部分更新が既定。検索軸の引数を "
                  "1 つでも渡すと作成と同じくクエリ JSON を全置換する (軸は別々に保存されていないため)。index "
                  "経路は常に全置換。")
          .opt("collection_id", &A::collection_id, "対象 = MCP が作成したスマートコレクションの id。index とは排他。")
          .opt("index", &A::index,
               "対象 = コレクションツリーの操作インデックス番号 (ユーザーのスマートコレクションも可)。"
               "**この経路は常に全置換** (AI は現在の規則を読めないため部分編集はできない)。")
          .rows_of(&A::axes, axes);
  return table;
}

const ArgTable<SmartFromSearchArgs>& smart_from_search_args() {
  using A = SmartFromSearchArgs;
  // No axes are listed, in keeping with the tool's promise that the search stays inside the app.
  // The name is required and the parent folder may be left out.
  static const auto table = ArgTable<A>("SmartFromSearchArgs", "")
                                .req("name", &A::name, "コレクション名。")
                                .opt("parent_folder_name", &A::parent_folder_name,
                                     "親フォルダ名: MCP 作成ルートフォルダの再利用 or 連番新規 — orvane_collect と同じ規律。");
  return table;
}

}  // namespace orvane::mcp_tools
