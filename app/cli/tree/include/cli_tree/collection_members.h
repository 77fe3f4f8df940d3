#pragma once
// What the collection verbs share about members: the conditions that choose
// sounds (evaluated by whoever stands behind the resolver: the program's
// query evaluation on the command line, a plan's conditions read once), the
// turning of matched sounds into members, and the errors of the 20000 cap.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/result_tokens.h"
#include "cli_queries/sound_query.h"
#include "cli_tree/tree_rules.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_search/unread_libraries.h"

namespace orvane::cli::tree {

using domain::mutation::ItemKey;

inline constexpr std::uint32_t kCollectionCap = 20000;

struct ResolvedConditions {
  queries::SoundKeys keys;  // in query order, repetitions kept
  std::vector<std::string> unmatched;  // references that matched no sound
  std::vector<std::string> warnings;
  // Libraries whose catalogue cannot be read now: a keep or a remove never
  // judges their members.
  std::vector<domain::search::UnreadLibrary> unread_libraries;
  // Those of them the conditions cover: their sounds are not among `keys`,
  // so a change that takes these sounds could not be made there.
  std::vector<domain::search::UnreadLibrary> left_out = {};
};

// The value of --sort-items: a key of the app's sort menu, with ":asc" or
// ":desc" after it.
struct SortItems {
  std::string key;
  bool descending = false;
};

// Orders members by a key the search index sorts by (every key but random);
// members the index does not hold go after the others in their order.
using MemberSorter =
    std::function<Result<std::vector<ItemKey>, CmdError>(const std::vector<ItemKey>& members, const SortItems& by)>;

// Evaluates the conditions of one option ("select", "add", "remove",
// "keep"). Blocks; the caller's thread. A plan evaluates its conditions once
// when it starts: its resolver is `prepared`, the command then reads no
// option value (the plan sends "{}") and `evaluate` answers from what the
// plan read, by the key alone. `sort_members` reads the live index for
// --sort-items; none: sorting by a key is refused as not ready.
struct ConditionsResolver {
  std::function<Result<ResolvedConditions, CmdError>(std::string_view key, const queries::SoundQuery& query)> evaluate;
  bool prepared = false;
  MemberSorter sort_members{};
  explicit operator bool() const { return static_cast<bool>(evaluate); }
};

// The JSON conditions of --add, --remove or --keep as a sound query over
// every sound (paging off); none when the option is absent.
Result<std::optional<queries::SoundQuery>, CmdError> read_conditions_option(const OptionMap& options,
                                                                            std::string_view option);

// The matched sounds as members, in order: a scratch sound refuses the whole
// command (scratchReadOnly), and so does a file id that a member cannot hold,
// so no matched sound is ever left out unnoticed.
Result<std::vector<ItemKey>, CmdError> member_keys_of(const queries::SoundKeys& keys);
// The keys in order, each at its first occurrence only.
std::vector<ItemKey> distinct_keys(const std::vector<ItemKey>& keys);

CmdError scratch_in_collection_error();
CmdError collection_locked_error(std::string_view name);
// The partial result of an add that the cap cut short.
CmdError collection_full_error(std::uint64_t left_out = 0);
Result<SortItems, CmdError> parse_sort_items(std::string_view value);

// --take: nothing, or a whole number from 1.
Result<std::optional<std::uint64_t>, CmdError> read_take_option(const OptionMap& options);

}  // namespace orvane::cli::tree
