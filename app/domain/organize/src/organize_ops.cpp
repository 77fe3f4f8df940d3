/*
 * Turns loosely typed op arguments into one typed OrganizeOp, or into a rejection that carries the
 * op's index and an error code. The op name picks a branch, the branch checks the fields it needs,
 * and the first failed check decides the code, so the order of checks is visible to callers.
 * Arguments that name a system collection are settled before that dispatch. Only the form of the
 * arguments is examined; names and targets are passed on without being looked up.
 */
#include "domain_organize/organize_ops.h"

#include <array>

#include "domain_search/text_util.h"

namespace orvane::domain::organize {

namespace {

using search::trim_unicode_whitespace;

// Absent, empty and whitespace-only text are all treated alike, so a token of spaces does not
// count as a token.
bool is_blank(const std::optional<std::string>& text) {
  return !text || trim_unicode_whitespace(*text).empty();
}

// Absent or blank is ascending; "asc" / "desc" exactly; else nothing.
std::optional<bool> parse_order(const std::optional<std::string>& order) {
  // The bool answers "descending?". A returned false is therefore a valid result, and callers must
  // test the optional itself for failure.
  if (!order) return false;
  std::string_view trimmed = trim_unicode_whitespace(*order);
  if (trimmed.empty() || trimmed == "asc") return false;
  if (trimmed == "desc") return true;
  return std::nullopt;
}

// A mode word is kept trimmed: " any " passed the shape check as "any" and
// must reach the stored query in that form, not with its spaces.
std::optional<std::string> trimmed_word(const std::optional<std::string>& word) {
  // A word made only of spaces becomes an empty string, not nullopt, so it still counts as
  // present.
  if (!word) return std::nullopt;
  return std::string(trim_unicode_whitespace(*word));
}

// Absent tags become an empty list here, since a filter has no need to tell the two apart.
ItemFilter filter_of(const OrganizeOpArgs& args) {
  return ItemFilter{args.conditions, trimmed_word(args.match_mode),
                    args.ucs_tags.value_or(std::vector<std::string>{}), trimmed_word(args.ucs_tag_mode)};
}

}  // namespace

bool ItemFilter::selects_something() const {
  // A mode word alone selects nothing: there must be at least one condition or one tag for it to
  // combine.
  return (conditions && conditions->is_array() && !conditions->empty()) || !ucs_tags.empty();
}

std::string_view organize_op_kind_name(const OrganizeOp& op) {
  // Indexed by the variant's alternative, so this list must follow the order of types in
  // OrganizeOp. "sort_items" stands twice because sorting the scratch collection and sorting a
  // target are separate types under one op name.
  static constexpr std::array<std::string_view, 12> kNames = {
      "rename", "move", "create_folder", "delete", "sort_children", "transfer", "merge",
      "remove_matching", "keep_matching", "sort_items", "sort_items", "smart_update"};
  // Folder and collection creation share CreateOp, so the index alone would report both as
  // "create_folder".
  if (const auto* create = std::get_if<CreateOp>(&op); create && create->is_collection) return "create_collection";
  return kNames[op.index()];
}

std::optional<ItemSortKey> parse_organize_sort_key(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, ItemSortKey>, 19> kKeys = {{
      {"file_name", ItemSortKey::FileName},     {"title", ItemSortKey::Title},
      {"artist", ItemSortKey::Artist},          {"duration", ItemSortKey::Duration},
      {"file_size", ItemSortKey::FileSize},     {"modified_at", ItemSortKey::ModifiedAt},
      {"sample_rate", ItemSortKey::SampleRate}, {"format", ItemSortKey::Format},
      {"bit_rate", ItemSortKey::BitRate},       {"channels", ItemSortKey::Channels},
      {"bit_depth", ItemSortKey::BitDepth},     {"library", ItemSortKey::Library},
      {"has_loop", ItemSortKey::HasLoop},       {"description", ItemSortKey::Description},
      {"genre", ItemSortKey::Genre},            {"ucs", ItemSortKey::Ucs},
      {"rating", ItemSortKey::Rating},          {"folder", ItemSortKey::Folder},
      {"random", ItemSortKey::Random},
  }};
  // Only outer whitespace is forgiven; the comparison is case-sensitive, so "Title" is not found.
  std::string_view trimmed = trim_unicode_whitespace(text);
  for (const auto& [name, key] : kKeys) {
    if (name == trimmed) return key;
  }
  return std::nullopt;
}

// Checks form only: an absent filter passes, and so does a blank mode word. Whether the filter
// selects anything is a separate question for selects_something().
bool filter_shape_ok(const OrganizeOpArgs& args) {
  if (args.conditions && !args.conditions->is_array()) return false;
  if (args.match_mode) {
    std::string_view mode = trim_unicode_whitespace(*args.match_mode);
    if (!mode.empty() && mode != "all" && mode != "any") return false;
  }
  if (args.ucs_tag_mode) {
    std::string_view mode = trim_unicode_whitespace(*args.ucs_tag_mode);
    if (!mode.empty() && mode != "any" && mode != "all") return false;
  }
  return true;
}

Result<OrganizeOp, OrganizeRejection> parse_organize_op(const OrganizeOpArgs& args, std::size_t op_index) {
  // Binds the op's index once, so each refusal below names the op it belongs to.
  auto refuse = [op_index](OrganizeErrorCode code) { return unexpected(OrganizeRejection{op_index, code}); };
  constexpr auto kInvalid = OrganizeErrorCode::InvalidArguments;
  std::string_view op = trim_unicode_whitespace(args.op);

  // Runs before the op name is dispatched. An unknown collection name gives NotFound, while
  // "history" gives WrongKind whatever the op is.
  if (args.system_collection) {
    // Only the Scratch tab can be addressed this way, and only to sort it.
    if (args.target) return refuse(kInvalid);
    auto system = system_collection_from_name(*args.system_collection);
    if (!system) return refuse(OrganizeErrorCode::NotFound);
    if (*system != SystemCollectionKind::Scratch) return refuse(OrganizeErrorCode::WrongKind);
    if (op != "sort_items") return refuse(OrganizeErrorCode::WrongKind);
    if (!args.by) return refuse(kInvalid);
    auto key = parse_organize_sort_key(*args.by);
    if (!key) return refuse(kInvalid);
    auto descending = parse_order(args.order);
    if (!descending) return refuse(kInvalid);
    return OrganizeOp(SortScratchOp{*key, *descending});
  }

  if (op == "rename") {
    // Only presence is tested, so an empty new name gets through to the RenameOp.
    if (!args.target || !args.new_name) return refuse(kInvalid);
    return OrganizeOp(RenameOp{*args.target, *args.new_name});
  }
  if (op == "move") {
    if (!args.target) return refuse(kInvalid);
    return OrganizeOp(MoveOp{*args.target, args.new_parent, args.position});
  }
  if (op == "create_folder" || op == "create_collection") {
    if (!args.ref || !args.name) return refuse(kInvalid);
    return OrganizeOp(CreateOp{*args.ref, *args.name, args.parent, op == "create_collection"});
  }
  if (op == "delete") {
    if (!args.target) return refuse(kInvalid);
    // The target is checked first: a delete lacking both target and token reports
    // InvalidArguments, not TokenRequired. The token is handed on untrimmed.
    if (is_blank(args.confirm_token)) return refuse(OrganizeErrorCode::TokenRequired);
    return OrganizeOp(DeleteOp{*args.target, *args.confirm_token});
  }
  if (op == "sort_children") {
    auto descending = parse_order(args.order);
    if (!descending) return refuse(kInvalid);
    // The parent is passed on as an optional, so leaving it out is not an error.
    return OrganizeOp(SortChildrenOp{args.parent, *descending});
  }
  if (op == "transfer") {
    if (!filter_shape_ok(args)) return refuse(kInvalid);
    if (!args.source || !args.target) return refuse(kInvalid);
    // Unlike remove_matching and keep_matching, a transfer may carry a filter that selects
    // nothing.
    return OrganizeOp(TransferOp{*args.source, *args.target, filter_of(args)});
  }
  if (op == "merge") {
    if (!args.sources) return refuse(kInvalid);
    bool delete_sources = args.delete_sources.value_or(false);
    // Deleting the sources is a deletion: it needs a token. A copy does not.
    if (is_blank(args.confirm_token) && delete_sources) return refuse(OrganizeErrorCode::TokenRequired);
    if (!args.target) return refuse(kInvalid);
    return OrganizeOp(MergeOp{*args.sources, *args.target, delete_sources, args.confirm_token});
  }
  if (op == "remove_matching" || op == "keep_matching") {
    if (!filter_shape_ok(args)) return refuse(kInvalid);
    ItemFilter filter = filter_of(args);
    // An empty filter is refused, so conditions of [] with no tags never reach a removing op.
    if (!filter.selects_something()) return refuse(kInvalid);
    if (!args.target) return refuse(kInvalid);
    if (op == "remove_matching") return OrganizeOp(RemoveMatchingOp{*args.target, std::move(filter)});
    return OrganizeOp(KeepMatchingOp{*args.target, std::move(filter)});
  }
  if (op == "sort_items") {
    if (!args.target || !args.by) return refuse(kInvalid);
    auto key = parse_organize_sort_key(*args.by);
    if (!key) return refuse(kInvalid);
    auto descending = parse_order(args.order);
    if (!descending) return refuse(kInvalid);
    return OrganizeOp(SortItemsOp{*args.target, *key, *descending});
  }
  if (op == "smart_update") {
    // Presence counts as a change, so has_loop false or an empty formats list is enough. An empty
    // search_fields object is not, because any_given() finds no flag in it.
    bool changes_something = args.keyword || args.match_mode || args.conditions || args.formats || args.channels ||
                             args.bit_depths || args.sample_rates || args.has_loop || args.length_buckets ||
                             args.ratings || args.ucs_tags || (args.search_fields && args.search_fields->any_given());
    if (!changes_something) return refuse(kInvalid);
    if (args.conditions && !args.conditions->is_array()) return refuse(kInvalid);
    if (!args.target) return refuse(kInvalid);
    // The lists stay optional here, unlike in filter_of, so an absent list remains distinct from
    // an empty one.
    return OrganizeOp(SmartUpdateOp{*args.target, args.keyword, trimmed_word(args.match_mode), args.conditions, args.formats,
                                    args.channels, args.bit_depths, args.sample_rates, args.has_loop,
                                    args.length_buckets, args.ratings, args.ucs_tags, args.search_fields});
  }
  // Reached when the op name matches no branch. Names are compared after trimming and are
  // case-sensitive.
  return refuse(kInvalid);
}

}  // namespace orvane::domain::organize
