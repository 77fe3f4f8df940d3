#pragma once
// Before an import of one or more bundles: how many collection members and
// checked entries of the older copies they replace would lose their sound.
// Works on what the root match kept of each bundle, the core tables and the
// older copies' catalogues; changes nothing.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::transfer {

struct DropPrediction {
  std::uint32_t dropped = 0;
  std::uint32_t dropped_old_missing = 0;
  bool unknown = false;
  bool operator==(const DropPrediction&) const = default;
};

// One entry per path, in order. A bundle that cannot be predicted is unknown,
// and so is every bundle after it.
std::vector<DropPrediction> predict_drops(infra::database::Db& db,
                                          const std::vector<std::filesystem::path>& bundles,
                                          bool exclude_missing);

}  // namespace orvane::domain::transfer
