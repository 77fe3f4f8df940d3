#include "domain_similarity/results_room.h"

#include <cstdint>
#include <system_error>

#include "database/errors.h"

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

logging::Level store_failure_level(std::string_view error) {
  return infra::database::is_disk_full_text(error) ? logging::Level::Debug : logging::Level::Warn;
}

}  // namespace orvane::domain::similarity
