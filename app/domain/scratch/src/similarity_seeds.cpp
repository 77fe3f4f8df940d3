#include "domain_scratch/similarity_seeds.h"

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

}  // namespace orvane::domain::scratch
