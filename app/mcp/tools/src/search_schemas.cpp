// The texts the assistant reads for orvane_search and orvane_collect.
#include "search_schemas.h"

#include "schema_fields.h"
#include "search_tool.h"

namespace orvane::mcp_tools {

using namespace schema;

// Holds the wording the assistant reads for searching and collecting, and the argument tables that
// tie each JSON name to a struct member and a description. search_args and collect_args are the
// entry points; each has a further table nested inside it, for the exclusion object and for one
// collection. The tables are built on first use and then returned by reference. The long texts
// quote argument names, defaults and allowed values that the tables state again, so a change to
// one usually needs the matching change in the other, or the assistant is told two different
// things.
const std::string_view kSearchDescription =
    "Search the sound library. OPERATIONAL RULES — these four hold for every call, and the detail behind each "
    "one appears further down: (1) searching does NOT change anything on the user's screen; (2) result_handle is "
    "an opaque internal receipt that never appears in the app, so reason over the aggregate counts, not over "
    "files; (3) the user cannot see ANY result of yours until you materialize it with orvane_collect — until "
    "then, never ask them to look at a list or to pick items out of one; (4) when you speak to the user, "
    "describe what is on their screen, and do not volunteer argument names or internal terms of your own "
    "accord.\n"
    "If you have not loaded the user rules in this session, call orvane_rules_get first and apply them when "
    "composing searches.\n"
    "queries are OR-combined; an empty array searches by filters only, but empty queries with NO filters at "
    "all returns 0 (it does NOT return the whole library; use orvane_library_stats for totals, or add at least "
    "one filter such as formats). A result of 0 hits is a normal empty set, not a server or index problem.\n"
    "Write search terms in ENGLISH and prefer UCS wording (see orvane_vocab_ucs) — library metadata is "
    "predominantly English.\n"
    "Optional filters: formats (\"wav\", \"aiff\", \"aif\", \"mp3\", \"flac\", \"aac\", \"ogg\", \"m4a\"), channels "
    "(1=mono, 2=stereo, ...), bit_depths (\"16\", \"24\", \"32\", or \"32f\" for 32-bit float), sample_rates in Hz, "
    "has_loop, min_duration_sec / max_duration_sec, min_rating (at least N stars) or ratings (an exact set, "
    "0 = unrated; not both), tag_ids with tag_mode (\"or\" default, \"and\"): only ids of tags made by "
    "orvane_tag_create since the app started and UCS tag ids are accepted, any other id is rejected, matching "
    "includes descendant tags, and tags created before an app restart are no longer usable.\n"
    "ucs_categories (metadata-driven) works at both levels of the orvane_vocab_ucs vocabulary: a category name "
    "for the whole category, or a subcategory's cat_id exactly as listed (e.g. \"AIRBlow\", \"ANMLWcat\"); both "
    "forms can be mixed (OR-ed) and matching is case-insensitive. Subcategory NAMES alone (e.g. \"WILD\") are not "
    "accepted because they repeat across categories. \"RAIN\" and \"WIND\" are both cat_ids and category names; "
    "the category reading wins, so they select the whole category. UCS tag_ids only match files explicitly "
    "tagged by UCS auto-tagging and mainly serve to verify orvane_tag_apply results.\n"
    "library_scope: \"all\" (default), \"home\" = the user's home library setting in the app, \"others\" = "
    "everything outside it; library names are never disclosed, and \"others\" is empty when no home is set.\n"
    "Every scope, \"all\" included, is bounded by the user's ACTIVE LIBRARY SET (a subset of the registered "
    "libraries, sometimes chosen to keep reference material out of results), so \"all\" means all libraries "
    "currently in scope, not everything the user owns, and nothing outside it can be searched. The user can "
    "switch sets at any moment, effective on the next call, so hit counts of one search may change within a "
    "conversation: treat the new result as the current truth and do not compensate. The sets are not "
    "disclosed (no names, count or membership); do not ask which set is active, and when the user misses "
    "something, suggest checking the library set selected at the top of the library tree.\n"
    "base_handle narrows a previous result. scope_index limits the population to tree nodes the user points "
    "to by number; each entry is { tree: \"library\"|\"tag\"|\"collection\", index: the displayed number such "
    "as \"3\" or \"3-02\" }. The numbers only mean something while the user has the operation index enabled and "
    "reads them off the tree; never invent one or build a hierarchical number: the hierarchical \"1-01\" form "
    "is used only by library SUBFOLDERS and by TAG descendants (children of a root tag), while libraries, "
    "organizing folders, collections, smart collections and collection folders always keep a single flat "
    "number even when nested inside a folder (so a library inside an organizing folder is still just \"2\"). "
    "Several entries union their populations. A collection-tree number of an organizing FOLDER expands to "
    "EVERY collection and smart collection underneath it (all nesting levels, each file counted once).\n"
    "exclude_similar_to drops candidates that SOUND like named reference sounds (\"like this, but nothing like "
    "what I already have\"). The references are named with exactly one of: collection_id (an MCP-created "
    "collection); result_handle, optionally with indexes (0-based positions, same basis as orvane_similar's "
    "index; omitted = every item); scratch_index (numbers from the # column of the Scratch tab, 1-based, same "
    "numbering as orvane_similar's scratch_index); system_collection (\"scratch\" = every sound of that tab, "
    "\"check\" = the check list, \"history\" = Play history); or reference_index (the same { tree, index } "
    "entries as the search scope but a separate field: scope_index says what to search IN, reference_index "
    "what to exclude BY; every file under those nodes becomes a reference, a collection-tree folder expanding "
    "recursively).\n"
    "Up to 100 reference items in total — when the server reports more, point at a node holding fewer files "
    "or name items with result_handle + indexes. One search carries ONE reference group (one collection_id, "
    "one result_handle or one set of reference_index entries); reference_index is the only form that unions "
    "several nodes. Groups that cannot be expressed as one are handled by CHAINING searches: the returned "
    "result_handle is passed as base_handle to a second search carrying the next exclusion, and the exclusions "
    "add up.\n"
    "strength: \"high\" (the default) removes everything the app would call similar to the references; "
    "\"medium\" keeps the outer ring of loosely related sounds and removes the clearly similar core; \"low\" "
    "removes only the nearest matches (material that reads as the same sound). The three form one ladder — "
    "high (widest) → medium → low (narrowest) — so step one rung down towards low when too much was removed, "
    "and one rung back up towards high when too little was.\n"
    "A collection_id, a result_handle or a scratch_index is captured as a fixed set of sounds when passed, "
    "while reference_index keeps pointing at the node and follows its contents on every run (the numbers must "
    "still be readable in the app).\n"
    "The response reports excluded_by_similarity: files that matched every other condition and were then "
    "dropped, so total_count + excluded_by_similarity is what the search would return without the exclusion; "
    "to correct, search again with another strength.\n"
    "exclude_similar_to cannot be the only thing you pass: it removes sounds from a result rather than "
    "producing one, so combine it with at least one narrowing condition (and narrow further if the server "
    "says there are too many candidates to compare). Candidates without an audio embedding cannot be "
    "compared, are never excluded and stay in the result.\n"
    "Filter conditions (rating, duration, UCS, format axes, scope, acoustic exclusion) are re-evaluated "
    "against the current library state on every call.\n"
    "Returns an opaque result_handle, total_count (capped=true means more than 5000 matched), "
    "excluded_by_similarity when exclude_similar_to was used, and a summary (duration histogram, rating "
    "distribution, top UCS categories).\n"
    "Searching changes nothing on the user's screen, so exploratory searches are free; the user cannot see a "
    "result until it is materialised: never say \"it is on your screen now\" or ask the user to look at the "
    "list. To show a result, call orvane_collect on the handle (a collection in the user's tree), or "
    "orvane_smart_create with the same axes for a living list — but a smart collection CANNOT express "
    "exclude_similar_to, so a search that used it must be saved with orvane_collect, and a smart collection is "
    "not bounded by the active library set, so it can hold more than the reported hits. Offer to save a search "
    "worth keeping.\n"
    "The app's own search box joins space-separated words with AND (the opposite of queries' OR) — never hand "
    "the user a multi-word OR list to paste there.\n"
    "WHEN YOU EXPLAIN ANY OF THIS TO THE USER, describe what they can see on their own screen, never the "
    "arguments you are filling in: do not volunteer argument names or internal terms (scope_index, "
    "reference_index, result_handle, \"handle\", \"operation index\") on your own initiative. Call tree numbers "
    "\"the number in front of the name\". An explanation that is technically accurate but points at something "
    "the user cannot check on screen is as wrong as a false one. In the user's terms, exclusion references can "
    "be a working collection you made, a result already put on screen with orvane_collect, or any collection, "
    "tag or library folder the user points to by its number (the only form taking several at once, and it "
    "works on the user's own collections too).\n"
    "When the user asks about an argument by name, answer in one of three shapes: (a) a visible counterpart — "
    "tell them where to look (the tree numbers come from a toggle in the app's settings, on the AI-integration "
    "tab, in the operation-index section, \"Enable operation index\" in an English UI, off by default; once on, "
    "a number stands before each library, organizing folder, collection, smart collection, collection folder "
    "and tag, library subfolders and tags below a root tag using the \"1-01\" form); (b) something you created "
    "— name it and say where it sits (top level unless filed under a named folder; nothing marks it as "
    "AI-made); (c) no visible counterpart (result handles) — say it is an internal receipt and offer "
    "orvane_collect.\n"
    "Handles are intentionally opaque for confidentiality; reason over aggregate counts, and use orvane_collect "
    "when the user needs to see and audition the actual files.\n"
    "WRONG TOOL FOR AN EXISTING COLLECTION: what is IN a collection, its distribution or a smart collection's "
    "rules are read with orvane_collection_stats and orvane_smart_query_get where op_index_enabled is true "
    "(collection_tree_disclosed additionally unlocks orvane_collection_tree, whose description explains how to "
    "reach a collection); a search only reproduces guessed conditions and its numbers will differ.";

// The adjacent literals are joined into one string, so the space at the end of a piece and the
// written \n are its only separators; dropping a trailing space runs two words together. The text
// also fixes how the selection arguments combine: for the shortest 30 sounds, order_by is
// "duration", take_top is 30, and order may be omitted because it defaults to "asc". Without
// order_by, the same take_top picks by name, or by score for a similarity result. The sort keys
// and the default appear again in collect_args and have to stay in step.
const std::string_view kCollectDescription =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer.\n"
    "If you have not loaded the user rules in this session, call orvane_rules_get first: they may also say how "
    "the user wants things named or organized.\n"
    "Creates one or more collections from result handles (optionally take_top N items, optionally grouped "
    "under parent_folder_name). When you PROPOSE creating a collection, tell the user upfront that it will be "
    "a FIXED snapshot that does not auto-update as the library changes (suggest a smart collection instead if "
    "they want auto-updating contents).\n"
    "Selection: take_top N picks the top N after ordering by order_by (\"name\" default | \"duration\" | \"size\" "
    "| \"sample_rate\" | \"channels\" | \"bit_depth\") with order (\"asc\" default | \"desc\") — e.g. shortest 30 = "
    "order_by duration + take_top 30. Similarity results keep score order unless order_by is given. take_top "
    "selects from the FULL match set even when total_count is capped (capped=true), so \"top N by size\" is "
    "exact.\n"
    "parent_folder_name reuses a folder only if it was created via orvane_collect in this app session; if the "
    "user already has a folder with that name, a new folder with a numbered suffix is created instead (user "
    "assets are never touched).\n"
    "To create inside a folder the user already has, pass parent_folder_index (needs the operation index on — "
    "op_index_enabled in orvane_ping; exclusive with parent_folder_name): the collections are created inside it "
    "and filled in the same call, so ONE orvane_undo removes them again together with their contents. Use a "
    "freshly read number (after the index is switched on or the tree changed, read it again with "
    "orvane_collection_tree or from the user's screen). Do not split this into creating at the top level and "
    "then moving: that is two undo steps, and undo would only revert the move.\n"
    "Name collections in the user's own vocabulary; take UCS category names or cat_ids in names from "
    "orvane_vocab_ucs, never from memory.\n"
    "Returns collection_id plus echoed names and item counts (and folder_id when parent_folder_name was used); "
    "the created collections appear in the app UI and become editable via the orvane_collection_* tools. "
    "Handles are intentionally opaque for confidentiality; reason over aggregate counts and let the user "
    "inspect results in the app UI.";

namespace {

// Describes the object under exclude_similar_to. Its members fall into two groups: those that name
// the reference sounds, which exclude one another, and those that refine the choice. indexes
// belongs to the second group and has a meaning only beside result_handle, while strength can
// accompany any form. Each entry is added as optional, so the exclusivity is expressed in the
// descriptions and not in the shape of the table. An ExclusionArgs that decoded without error may
// thus still hold a forbidden combination, and code that uses it cannot assume that one form is
// set.
const ArgTable<ExclusionArgs>& exclusion_args() {
  using E = ExclusionArgs;
  // A function-local static is initialized once, even if several threads make the first call
  // together, and it lives until the program exits, so the reference returned below stays valid.
  // Writing auto and not auto& makes the static own its table: the chain starts from a temporary,
  // and a reference to that temporary would dangle after this statement. The texts separate two
  // bases of counting that are easy to confuse: indexes starts at 0 and scratch_index at 1, so the
  // first sound is 0 in a handle but 1 in the Scratch tab.
  static const auto table = ArgTable<E>(
      "ExcludeSimilarToArg",
      "The reference sounds to exclude by. Name them with exactly one of collection_id, result_handle, "
      "reference_index or scratch_index - passing none of them, or more than one, is an error. An empty array "
      "counts as passing that field, so omit a field entirely rather than sending it empty.")
       .opt("collection_id", &E::collection_id,
           "Id of an MCP-created collection whose items are the references (mutually exclusive with "
           "result_handle, reference_index and scratch_index).")
       .opt("result_handle", &E::result_handle,
           "A result handle whose items are the references (mutually exclusive with collection_id, "
           "reference_index and scratch_index).")
       .opt("indexes", &E::indexes,
           "0-based positions within result_handle (same basis as orvane_similar's index). Omit to use every "
           "item of that handle. Only valid together with result_handle.")
       .scope_refs("reference_index", &E::reference_index,
                  "Tree nodes the user points to by their on-screen operation index; every file under them "
                  "becomes a reference. Several entries union their files. An empty array is an error, not \"no "
                  "exclusion\". This field says what to exclude BY; what to search IN is the top-level "
                  "scope_index (mutually exclusive with collection_id, result_handle and scratch_index).")
       .opt("scratch_index", &E::scratch_index,
           "Positions in the user's scratch sounds (temporary copies kept outside the library) to exclude by, "
           "as shown in the # column of the Scratch tab (1-based, same numbering as orvane_similar's "
           "scratch_index). An empty array is an error, not \"no exclusion\". Take the numbers fresh: they follow "
           "the tab's current order (mutually exclusive with collection_id, result_handle and "
           "reference_index).")
       .opt("system_collection", &E::system_collection,
           "Exclude by EVERY sound in one system collection, instead of naming positions: \"scratch\" (the "
           "Scratch tab), \"check\" (Checked) or \"history\" (Play history). Not combinable with indexes, and "
           "mutually exclusive with the other reference forms.")
       .opt("strength", &E::strength,
           "How strongly the exclusion removes material, and therefore how far it reaches: \"high\" (default, "
           "widest), \"medium\", \"low\" (narrowest).")
       // Sent by mistake for reference_index: kept to say so rather than ignore it.
       .fields({}, [](const mcp::ArgReader& r, E& e) -> Result<void, std::string> {
         // The member is a mere flag: r.has tells whether the key was sent, and its content is
         // never read or decoded. This differs from the member of the same name in SearchArgs,
         // which holds the references themselves and says what to search in. The empty braces in
         // front of the lambda pass no field description, so this key has no text for the
         // assistant, unlike the entries above. A request such as {"scope_index": [...],
         // "strength": "low"} inside the exclusion object therefore decodes with the flag set and
         // no reference named.
         e.scope_index = r.has("scope_index");
         // Decoding succeeds whether or not the key was present. The lambda reports no error
         // itself, so the misplaced key has an effect only where the flag in ExclusionArgs is
         // examined after decoding.
         return {};
       });
  return table;
}

}  // namespace

// Each entry joins a JSON name to a member pointer. Renaming the member without updating the
// pointer fails to compile, but the JSON name is a plain string that descriptions and callers
// repeat, so the compiler does not catch a mismatch there. Some entries depend on each other.
// min_rating and ratings may not be sent together, since they answer different questions:
// min_rating 3 keeps 3, 4 and 5 stars, ratings [3] keeps 3 alone, and ratings [0] keeps the
// unrated sounds. tag_mode has a meaning only when tag_ids is given.
const ArgTable<SearchArgs>& search_args() {
  using A = SearchArgs;
  // queries is the one entry added with req, so a search by filters alone still has to send it:
  // {"queries": [], "formats": ["wav"]} is valid, and leaving queries out is not. exclusion_args()
  // is called while this static is being initialized, so the nested table is complete first and,
  // as statics are destroyed in reverse order, outlives this one. The dependency must stay
  // one-way: if exclusion_args called search_args in turn, it would re-enter an initialization
  // still in progress, which is undefined behaviour in C++.
  static const auto table = ArgTable<A>(
      "SearchArgs",
      "Arguments for orvane_search: search terms plus optional narrowing filters.")
       .req("queries", &A::queries, "Search terms, OR-combined. An empty array searches by filters only.")
       .opt("ucs_categories", &A::ucs_categories,
           "UCS narrowing (optional). A category name from orvane_vocab_ucs (e.g. \"EXPLOSIONS\") selects the "
           "whole category; a subcategory's cat_id (e.g. \"AIRBlow\") selects just that subcategory. Both forms "
           "may be mixed (OR-ed).")
       .nested("exclude_similar_to", &A::exclusion, exclusion_args(),
                  "Acoustic exclusion (optional): drop candidates that sound like the reference sounds you name "
                  "here.")
       .opt("formats", &A::formats,
           "Filter by file format (extension): \"wav\"/\"aiff\"/\"aif\"/\"mp3\"/\"flac\"/\"aac\"/\"ogg\"/\"m4a\" "
           "(optional).")
       .opt("channels", &A::channels, "Filter by channel count: 1=mono, 2=stereo, ... (optional).")
       .opt("bit_depths", &A::bit_depths,
           "Filter by bit depth: \"16\"/\"24\"/\"32\", or \"32f\" for 32-bit float (optional).")
       .opt("sample_rates", &A::sample_rates, "Filter by sample rate in Hz, e.g. 44100, 48000, 96000 (optional).")
       .opt("has_loop", &A::has_loop, "Filter by presence of loop points (optional).")
       .opt("min_duration_sec", &A::min_duration_sec, "Minimum duration in seconds (optional).")
       .opt("max_duration_sec", &A::max_duration_sec, "Maximum duration in seconds (optional).")
       .opt("min_rating", &A::min_rating,
           "Minimum rating (0-5) = \"at least N stars\". Cannot be combined with ratings (the exact-set form).")
       .opt("ratings", &A::ratings,
           "Exact set of ratings to keep (values 0-5). Examples: [3] = only 3-star files, [0] = only unrated "
           "ones, [4,5] = 4- and 5-star files. Use this when the user wants exactly those stars (min_rating=3 "
           "would also bring in 4 and 5). Cannot be combined with min_rating (static error). 0 covers unrated "
           "files plus files whose rating could not be read, same as min_rating.")
       .opt("tag_ids", &A::tag_ids,
           "Filter by tag id. Only ids of tags created via orvane_tag_create in this app session and UCS tag "
           "ids are accepted (anything else is rejected). Matching includes descendant tags, same as the app.")
       .opt("tag_mode", &A::tag_mode, "How tag_ids combine: \"or\" (default) or \"and\".")
       .opt("library_scope", &A::library_scope,
           "Library scope: \"all\" (default), \"home\" (the user's home library setting in the app), or "
           "\"others\" (everything outside it).")
       .scope_refs("scope_index", &A::scope_index,
                  "Limit the population to tree nodes the user points to by their on-screen operation index "
                  "(optional). Each entry is a tree (library/tag/collection) plus the displayed number; multiple "
                  "entries union their populations.")
       .opt("base_handle", &A::base_handle, "Narrow within a previous result by passing its result_handle (optional).");
  return table;
}

// The arguments have two levels. Whatever may differ from one collection to the next, such as the
// source handle, the cut and the order, sits in the inner spec, so one call can take the 30
// shortest sounds of one handle and the whole of another. The parent folder sits on the outer
// level and so is given once for the call, not per collection. A new option belongs in the inner
// or the outer table depending on which of the two it describes.
const ArgTable<CollectArgs>& collect_args() {
  using S = CollectSpec;
  // name and from_handle are required for each collection; the other three refine what is taken
  // from the handle. Leaving out take_top takes the full result, and leaving out order_by gives
  // name order, or score order for a similarity result. With take_top 10 and order_by "size", the
  // default "asc" picks the 10 smallest, so the 10 largest need order "desc". The spec is a static
  // of its own, initialized before the outer table and destroyed after it, so it stays alive for
  // as long as that table may refer to it.
  static const auto spec = ArgTable<S>(
      "CollectSpec",
      "`orvane_collect` の 1 コレクション指定。")
       .req("name", &S::name, "作成するコレクション名 (タイプ内グローバル一意)。")
       .req("from_handle", &S::from_handle, "素材元の結果ハンドル。")
       .opt("take_top", &S::take_top, "上位 N 件のみ取り込む (省略時は全件)。並びは order_by (省略 = 名前順、類似検索由来はスコア順)。")
       .opt("order_by", &S::order_by,
           "選抜前の並べ替えキー: \"name\" | \"duration\" | \"size\" | \"sample_rate\" | \"channels\" | "
           "\"bit_depth\"。take_top と組み合わせると「短い順に N 件」などが 1 回で指定できる。")
       .opt("order", &S::order, "並び順: \"asc\" (既定) | \"desc\"。");
  using A = CollectArgs;
  // Both parent arguments are optional, and with neither the collections go to the top level. They
  // exclude each other because they name the folder in different ways: one by a name, the other by
  // the number shown in the collection tree. Both can be decoded from one call, so the table
  // itself does not prevent the pair. resolve_collection_folder_number handles numbers of the
  // second sort and names parent_folder_index in its refusal text, so renaming the argument here
  // means changing that message too.
  static const auto table = ArgTable<A>("CollectArgs",
              "`orvane_collect` の入力。")
               .nested_list("collections", &A::collections, spec, "作成するコレクション群。")
               .opt("parent_folder_name", &A::parent_folder_name, "まとめる親フォルダ名 (省略可、無ければルート直下)。")
               .opt("parent_folder_index", &A::parent_folder_index,
                   "作る先の**既存の**コレクションフォルダ (ユーザーのフォルダを含む) の操作インデックス番号。\n"
                   "操作インデックスが有効なときだけ使える。`parent_folder_name` とは排他。");
  return table;
}

}  // namespace orvane::mcp_tools
