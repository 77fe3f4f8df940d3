/*
 * Answers questions about a scratch item used as a similarity seed: its stored embedding, whether
 * it exists, and why its analysis failed. The calls go to the scratch store, and database errors
 * are passed on as display text. An absent value inside a successful result means there is nothing
 * to report, which callers must keep apart from an error.
 */
#include "domain_scratch/similarity_seeds.h"

#include <filesystem>

#include "audio_core/decoder_library.h"
#include "domain_scratch/analysis_records.h"

namespace orvane::domain::scratch {

Result<std::optional<std::vector<std::byte>>, std::string> ScratchStoreSeeds::stored_embedding(std::uint32_t item_id) {
  auto value = load_scratch_embedding(*store_, item_id);
  if (!value) return unexpected(value.error().display());
  return std::move(*value);
}

Result<bool, std::string> ScratchStoreSeeds::item_exists(std::uint32_t item_id) {
  auto exists = scratch_item_exists(*store_, item_id);
  if (!exists) return unexpected(exists.error().display());
  return *exists;
}

Result<std::optional<std::string_view>, std::string> ScratchStoreSeeds::analysis_failure(std::uint32_t item_id) {
  auto state = scratch_analysis_state(*store_, item_id);
  if (!state) return unexpected(state.error().display());
  if (*state != "failed") return std::optional<std::string_view>();
  // A compressed copy fails without the decoder library through no fault of its own.
  auto item = find_scratch_item(*store_, item_id);
  if (!item) return unexpected(item.error().display());
  bool undecodable = false;
  // The item can be empty if its row went away after the state was read; the plain failure reason
  // is then given.
  if (*item && audio_core::decoder_library_found_missing()) {
    // An item the analysis never read has no format yet: its name tells.
    std::string format = (*item)->format_type.value_or(std::filesystem::path((*item)->file_name).extension().string());
    // extension() keeps its dot, so ".ogg" is cut to "ogg" before the format check.
    if (!format.empty() && format.front() == '.') format.erase(0, 1);
    undecodable = audio_core::needs_decoder_library(format);
  }
  return std::optional<std::string_view>(undecodable ? similarity::kSeedDecoderMissing : similarity::kSeedAnalysisFailed);
}

}  // namespace orvane::domain::scratch
