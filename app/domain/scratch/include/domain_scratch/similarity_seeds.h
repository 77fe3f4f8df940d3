#pragma once
// Scratch items as seeds of a similar search: an item's stored embedding and
// whether it exists or its analysis failed, for the window's and the assistant's searches alike.
#include <memory>

#include "domain_scratch/scratch_store.h"
#include "domain_similarity/seed_search.h"

namespace orvane::domain::scratch {

class ScratchStoreSeeds final : public similarity::ScratchSeeds {
 public:
  explicit ScratchStoreSeeds(std::shared_ptr<ScratchStore> store) : store_(std::move(store)) {}
  // Errors: the database error's display text.
  Result<std::optional<std::vector<std::byte>>, std::string> stored_embedding(std::uint32_t item_id) override;
  Result<bool, std::string> item_exists(std::uint32_t item_id) override;
  Result<std::optional<std::string_view>, std::string> analysis_failure(std::uint32_t item_id) override;

 private:
  std::shared_ptr<ScratchStore> store_;
};

}  // namespace orvane::domain::scratch
