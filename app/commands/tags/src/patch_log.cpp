// The patch log lines of the window's tag and rating changes.
#include "patch_log.h"

#include <string>
#include <string_view>

#include "base/logging.h"

namespace orvane::commands::tags {
namespace {

// Turns the counts of an in-place index patch into one debug record. Both public functions pass
// through log_applied, so tag and rating lines carry the same three fields and differ only in
// target and message.
void log_applied(std::string_view target, std::string_view message, std::size_t committed,
                 std::uint32_t applied, bool generation_match) {
  logging::record(logging::Level::Debug, target, message,
                  {{"committed", std::to_string(committed)},
                   {"applied", std::to_string(applied)},
                   {"generation_match", generation_match ? "true" : "false"}});
}

}  // namespace

void log_tags_patched(std::size_t committed, std::uint32_t applied, bool generation_match) {
  log_applied("orvane::commands::tags", "set_file_tag: in-memory 反映 (key 解決を通過した件数)", committed, applied,
              generation_match);
}

// applied arrives as size_t and has to fit in 32 bits, because the cast keeps only the low 32.
void log_ratings_patched(std::size_t committed, std::size_t applied, bool generation_match) {
  log_applied("orvane::commands::rating", "set_file_ratings: in-memory 反映 (key 解決を通過した件数)", committed,
              static_cast<std::uint32_t>(applied), generation_match);
}

}  // namespace orvane::commands::tags
