// In-place clearing of the live index's tag links, and the patch log lines.
#include "index_patches.h"

#include "base/logging.h"
#include "search_index/patches.h"

namespace orvane::commands::tags {
namespace {

namespace si = search_index;

// Carries a committed tag clearing into the live index and writes the debug line for it.
// clear_tags_in_memory turns the caller's keys into the index's own key type, lets the index drop
// the tag links, then logs how many keys came in against how many rows were reached. The rating
// logger shares the same private writer, under its own log target.
std::vector<si::FileKey> file_keys(const std::vector<SoundKey>& keys) {
  std::vector<si::FileKey> out;
  out.reserve(keys.size());
  for (const auto& [library, file] : keys) out.push_back({static_cast<std::int32_t>(library), file});
  return out;
}

void log_applied(std::string_view target, std::string_view message, std::size_t committed,
                 std::uint32_t applied, bool generation_match) {
  logging::record(logging::Level::Debug, target, message,
                  {{"committed", std::to_string(committed)},
                   {"applied", std::to_string(applied)},
                   {"generation_match", generation_match ? "true" : "false"}});
}

}  // namespace

Result<std::uint32_t, std::string> clear_tags_in_memory(si::SearchIndexState& index, const std::vector<SoundKey>& keys,
                                                        std::uint64_t quoted_generation) {
  // A failure here returns before the log line, so a logged patch is one the index accepted.
  auto applied = si::clear_tag_links(index, file_keys(keys));
  ORVANE_TRY(applied);
  // The quoted generation is only compared for the log: a mismatch neither stops the patch nor
  // changes the returned count.
  log_tags_patched(keys.size(), *applied, quoted_generation == index.generation());
  return *applied;
}

void log_tags_patched(std::size_t committed, std::uint32_t applied, bool generation_match) {
  log_applied("orvane::commands::tags", "set_file_tag: in-memory 反映 (key 解決を通過した件数)", committed, applied,
              generation_match);
}

void log_ratings_patched(std::size_t committed, std::size_t applied, bool generation_match) {
  log_applied("orvane::commands::rating", "set_file_ratings: in-memory 反映 (key 解決を通過した件数)", committed,
              static_cast<std::uint32_t>(applied), generation_match);
}

}  // namespace orvane::commands::tags
