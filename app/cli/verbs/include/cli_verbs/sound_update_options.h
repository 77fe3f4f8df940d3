#pragma once
// The options of update sound and update sounds, read and refused in one
// fixed order before any sound is evaluated, so a request with several faults
// always reports the same one.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"
#include "cli/request.h"
#include "cli_queries/sound_query.h"
#include "search_index/tag_index.h"

namespace orvane::cli_verbs {

using cli::CmdError;
using cli::CmdRequest;
using cli::FlagMap;
using cli::SortedJson;
namespace queries = cli::queries;

struct SoundUpdateFlags {
  std::vector<std::string> add_tags;     // trimmed, without repeats, in the order first given
  std::vector<std::string> remove_tags;  // likewise
  bool has_rating = false;
  std::uint8_t rating = 0;  // 0 means "no rating"
};

struct TakeOption {
  bool given = false;
  std::uint32_t take = 0;  // at least 1 when given
};

struct UpdateSoundsQuery {
  queries::SoundQuery query;
  TakeOption take;
};

// The deepest a similarity ranking goes; --take may not ask for more.
inline constexpr std::uint32_t kSimilarRankingCut = 5000;

Result<SoundUpdateFlags, CmdError> sound_update_flags(const FlagMap& flags);
// `option` is "add-tag" or "remove-tag".
Result<std::vector<std::string>, CmdError> read_tag_option_values(const FlagMap& flags, const std::string& option);
Result<TakeOption, CmdError> read_take_option(const FlagMap& flags, bool similar_given);
// The query of update sounds: it must name its sounds, and it is always read
// from its first match, cut at the take when ranking by similarity.
Result<UpdateSoundsQuery, CmdError> sound_update_query(const std::vector<std::string>& refs, const FlagMap& flags);

CmdError tag_added_and_removed_error(const std::string& text);
CmdError add_tag_lineage_error();

// For each tag to add, its ancestors (nearest first) then its descendants:
// what adding it takes off a sound.
using TagRelatives = std::map<std::uint32_t, std::vector<std::uint32_t>>;
// None when one of the tags is a relative of another (a sound cannot carry both).
std::optional<TagRelatives> check_tag_lineage(const search_index::TagIndex& tags, const std::vector<std::uint32_t>& ids);

}  // namespace orvane::cli_verbs
