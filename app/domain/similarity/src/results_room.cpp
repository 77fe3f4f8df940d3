#include "domain_similarity/results_room.h"

#include <cstdint>
#include <system_error>

namespace orvane::domain::similarity {
namespace {

// Less free than this, and the results have no room.
constexpr std::uintmax_t kRoomForResults = 1024 * 1024;

}  // namespace

bool data_disk_has_room(const std::filesystem::path& data_dir) {
  std::error_code error;
  const auto space = std::filesystem::space(data_dir, error);
  return error || space.available >= kRoomForResults;
}

}  // namespace orvane::domain::similarity
