/*
 * Scans the regular files directly inside a log folder, line by line, for the fail-safe's message
 * and collects the library ids that follow it. The ids go into one set, so repeats collapse. Read
 * errors are not reported: the ids found up to then are returned.
 */
#include "earlier_switch_offs.h"

#include <fstream>
#include <string>
#include <string_view>

namespace orvane::infra::database {
namespace {

// The line the watcher's fail-safe writes, and the field that names the library.
constexpr std::string_view kSwitchedOff = "リアルタイム監視を自動 OFF (フェイルセーフ)";
constexpr std::string_view kLibraryField = " library_id=";

void read_log(const std::filesystem::path& file, std::set<std::int64_t>& ids) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const auto said = line.find(kSwitchedOff);
    if (said == std::string::npos) continue;
    const auto field = line.find(kLibraryField, said);
    if (field == std::string::npos) continue;
    std::int64_t id = 0;
    std::size_t i = field + kLibraryField.size(), digits = 0;
    // Eighteen digits keep id below 10^18, so it cannot overflow. A nineteenth digit ends the loop
    // with i still on a digit, and the id is dropped instead of cut short.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 18; ++i, ++digits)
      id = id * 10 + (line[i] - '0');
    const bool whole = i == line.size() || line[i] == ' ';
    if (digits > 0 && whole) ids.insert(id);
  }
}

}  // namespace

std::set<std::int64_t> libraries_switched_off_by_earlier_runs(const std::filesystem::path& logs_dir) {
  std::set<std::int64_t> ids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(logs_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind)) read_log(it->path(), ids);
  }
  return ids;
}

}  // namespace orvane::infra::database
