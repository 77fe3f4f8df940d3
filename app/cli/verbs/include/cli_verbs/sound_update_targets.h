#pragma once
// The prepare step of update sound and update sounds: the references and
// conditions become the (library, file) keys of one change, the tag
// references tag ids. Changes nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/evaluation.h"
#include "cli_verbs/sound_update_options.h"

namespace orvane::cli_verbs {

// The prepared change, handed from prepare to run.
struct SoundUpdatePlan {
  queries::SoundKeys keys;  // registered sounds only, in query order
  std::vector<std::uint32_t> add_tag_ids;
  std::vector<std::uint32_t> remove_tag_ids;
  TagRelatives relatives;  // of add_tag_ids
  bool has_rating = false;
  std::uint8_t rating = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> unmatched;  // references that named no sound
  std::vector<domain::search::UnreadLibrary> unread_libraries;  // their sounds in a collection range left out
  std::uint64_t matched = 0;
  bool single = false;  // update sound
};

struct PreparedSoundUpdate {
  std::vector<std::uint64_t> token_generations;  // of the result tokens the query names
  SoundUpdatePlan plan;
};

// The program's states for a query, asked for only once the options are
// read; its refusal (the app or the index not ready) is passed on.
using ServicesSource = std::function<Result<queries::QueryServices, CmdError>()>;

Result<PreparedSoundUpdate, CmdError> prepare_update_sound(const ServicesSource& services, const CmdRequest& request);
// Without --plan (a plan has its own preparation).
Result<PreparedSoundUpdate, CmdError> prepare_update_sounds(const ServicesSource& services, const CmdRequest& request);

struct TargetRequest {
  const queries::SoundQuery& query;
  const SoundUpdateFlags& flags;
  TakeOption take;
  std::optional<std::string> reference;  // the one sound of update sound
};
Result<PreparedSoundUpdate, CmdError> resolve_sound_update_targets(const queries::QueryServices& services,
                                                                   const TargetRequest& request);

// "Parent/Child", "tag:Parent/Child" or "tag:#<id>" against the index's tag
// tree; a missing tag is notFound, never created. Repeats are dropped.
Result<std::vector<std::uint32_t>, CmdError> resolve_tag_refs(const search_index::TagIndex& tags,
                                                              const std::vector<std::string>& refs);
std::optional<std::uint32_t> first_common_tag(const std::vector<std::uint32_t>& add,
                                              const std::vector<std::uint32_t>& remove);

// Every result token the query names still is in the store; their index
// generations in the order named. Empty with --refresh.
Result<std::vector<std::uint64_t>, CmdError> check_result_tokens(const queries::QueryServices& services,
                                                                 const queries::SoundQuery& query);

CmdError scratch_not_changeable_error();

}  // namespace orvane::cli_verbs
