#pragma once
// The typed form of one organize op, read from its argument record without
// looking at stored data: kind, the fields its kind needs, the small
// enumerations. References stay the texts the call gave; the planner
// resolves and checks them against the tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "domain_organize/organize_args.h"
#include "domain_organize/organize_codes.h"

namespace orvane::domain::organize {

enum class ItemSortKey : std::uint8_t {
  FileName, Title, Artist, Duration, FileSize, ModifiedAt, SampleRate, Format, BitRate, Channels,
  BitDepth, Library, HasLoop, Description, Genre, Ucs, Rating, Folder, Random,
};

// The four filter keys of an item op, kept as given; checked for shape by
// the parse and evaluated during planning.
struct ItemFilter {
  std::optional<Json> conditions;
  std::optional<std::string> match_mode;
  std::vector<std::string> ucs_tags;
  std::optional<std::string> ucs_tag_mode;
  // A non-empty `conditions` array or a non-empty `ucs_tags`.
  bool selects_something() const;
};

struct RenameOp { std::string target; std::string new_name; };
struct MoveOp { std::string target; std::optional<std::string> new_parent; std::optional<std::uint32_t> position; };
struct CreateOp { std::string ref; std::string name; std::optional<std::string> parent; bool is_collection = false; };
struct DeleteOp { std::string target; std::string confirm_token; };
struct SortChildrenOp { std::optional<std::string> parent; bool descending = false; };
struct TransferOp { std::string source; std::string target; ItemFilter filter; };
struct MergeOp {
  std::vector<std::string> sources;
  std::string target;
  bool delete_sources = false;
  std::optional<std::string> confirm_token;
};
struct RemoveMatchingOp { std::string target; ItemFilter filter; };
struct KeepMatchingOp { std::string target; ItemFilter filter; };
struct SortItemsOp { std::string target; ItemSortKey key = ItemSortKey::FileName; bool descending = false; };
struct SortScratchOp { ItemSortKey key = ItemSortKey::FileName; bool descending = false; };
struct SmartUpdateOp {
  std::string target;
  std::optional<std::string> keyword;
  std::optional<std::string> match_mode;
  std::optional<Json> conditions;
  std::optional<std::vector<std::string>> formats;
  std::optional<std::vector<std::uint8_t>> channels;
  std::optional<std::vector<std::string>> bit_depths;
  std::optional<std::vector<std::uint32_t>> sample_rates;
  std::optional<bool> has_loop;
  std::optional<std::vector<std::string>> length_buckets;
  std::optional<std::vector<std::uint8_t>> ratings;
  std::optional<std::vector<std::string>> ucs_tags;
  std::optional<SearchFieldsPatch> search_fields;
};

using OrganizeOp = std::variant<RenameOp, MoveOp, CreateOp, DeleteOp, SortChildrenOp, TransferOp, MergeOp,
                                RemoveMatchingOp, KeepMatchingOp, SortItemsOp, SortScratchOp, SmartUpdateOp>;

// The kind text the reply reports ("create_folder", "sort_items", ...).
std::string_view organize_op_kind_name(const OrganizeOp& op);

// Trimmed, case-sensitive: one of the 18 item sort keys or "random".
std::optional<ItemSortKey> parse_organize_sort_key(std::string_view text);

// `conditions` an array when given; `match_mode` (trimmed) empty, "all" or
// "any"; `ucs_tag_mode` (trimmed) empty, "any" or "all".
bool filter_shape_ok(const OrganizeOpArgs& args);

// The typed op, or {op_index, code}. Pure: reads nothing stored.
Result<OrganizeOp, OrganizeRejection> parse_organize_op(const OrganizeOpArgs& args, std::size_t op_index);

}  // namespace orvane::domain::organize
