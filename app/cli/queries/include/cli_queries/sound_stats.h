#pragma once
// Counts of a set of sounds (get stats): how many, their total length and
// size, and nine breakdowns; optionally per library, folder, collection,
// library set or tag.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/evaluation.h"
#include "cli_queries/search_sounds.h"
#include "cli_queries/sound_rows.h"

namespace orvane::cli::queries {

// One matched sound as the statistics see it.
struct StatsRow {
  SoundKey key;
  std::string library;  // "Scratch" for a scratch item
  std::vector<std::string> tags;
  std::optional<std::string> bit_depth;  // "24", "32f"
  std::optional<std::string> ucs_category;
  std::uint64_t size = 0;
  std::optional<std::string> format;  // one of the seven known formats
  std::uint32_t length_ms = 0;
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint8_t rating = 0;
};

// The statistics row of a printed sound row (how a scratch item is counted).
StatsRow stats_row_of(const SoundRow& row);

// get stats: the stats object as the single reply, with `groups` for --group-by.
Result<void, CmdError> get_stats_command(const QueryEnvironment& environment, const CmdRequest& request, QueryReply& reply);

}  // namespace orvane::cli::queries
