// In-place edits of the live index's tag links and ratings.
#include "index_patches.h"

#include "base/logging.h"

namespace orvane::commands::tags {
namespace {

namespace si = search_index;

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

Result<std::uint32_t, std::string> apply_file_tag_change_in_memory(si::SearchIndexState& index,
                                                                   const std::vector<SoundKey>& keys,
                                                                   const TagChange& change,
                                                                   std::uint64_t quoted_generation) {
  auto access = index.edit();
  if (!access) return unexpected(access.error());
  auto store = si::lock_internal(access->parts().column_store);
  if (!store) return unexpected(store.error());
  auto tag_index = si::lock_internal(access->parts().tag_index);
  if (!tag_index) return unexpected(tag_index.error());
  auto resolved = si::rows_for_keys(**store, file_keys(keys));
  std::uint32_t applied = 0;
  for (std::uint32_t row : resolved.rows) {
    auto& tags = **tag_index;
    switch (change.mode) {
      case TagChangeMode::Attach: {
        const auto& key = keys[resolved.position_of_row.at(row)];
        if (change.keep.empty() || !change.keep.count(key)) {
          for (auto t : change.conflicting) tags.unset_file_tag(row, t);
        }
        tags.set_file_tag(row, change.tag);
        break;
      }
      case TagChangeMode::Detach: tags.unset_file_tag(row, change.tag); break;
      case TagChangeMode::Clear: tags.set_file_tags(row, {}); break;
    }
    ++applied;
  }
  if (applied > 0) (*tag_index)->rebuild_subtree_cache();
  log_applied("orvane::commands::tags", "set_file_tag: in-memory 反映 (key 解決を通過した件数)", keys.size(),
              applied, quoted_generation == index.generation());
  return applied;
}

void log_ratings_patched(std::size_t committed, std::size_t applied, bool generation_match) {
  log_applied("orvane::commands::rating", "set_file_ratings: in-memory 反映 (key 解決を通過した件数)", committed,
              static_cast<std::uint32_t>(applied), generation_match);
}

}  // namespace orvane::commands::tags
