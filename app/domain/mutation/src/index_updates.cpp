/*
 * Carries changes from the database into the search index in memory. Tag definitions are read
 * again and replaced as a whole, while tag links, ratings and library names are patched. The
 * functions for recorded changes take a `reverse` flag, so the same record serves for applying and
 * for taking back. None of them writes to the database, so the caller must have done that already.
 */
#include "domain_mutation/index_updates.h"

#include <algorithm>
#include <utility>

#include "database/tags.h"
#include "search_index/patches.h"

namespace orvane::domain::mutation {

namespace si = search_index;

namespace {

// Receives the rows from load_tag_tree one at a time and turns them into index nodes, moving the
// strings out of each definition instead of copying them.
class CollectedDefinitions final : public infra::database::TagDefinitionSink {
 public:
  void insert_tag(infra::database::TagDefinition d) override {
    si::TagNode node;
    node.id = d.id;
    node.name = std::move(d.name);
    node.parent_id = d.parent_id;
    node.path = std::move(d.path);
    node.color = std::move(d.color);
    // An empty mode is stored as "inherit", so the index never gets an empty mode from here.
    node.mode = d.mode.empty() ? "inherit" : std::move(d.mode);
    node.sort_order = static_cast<std::uint32_t>(d.sort_order);
    node.flag = d.flag;
    nodes.push_back(std::move(node));
  }
  std::vector<si::TagNode> nodes;  // parents before children
};

}  // namespace

Result<void, std::string> refresh_index_tag_definitions(infra::database::Db& db, si::SearchIndexState& index) {
  CollectedDefinitions loaded;
  // The tree is collected completely before the index is touched, so a failed read leaves the
  // index with the definitions it had.
  if (auto read = infra::database::load_tag_tree(db, loaded); !read) return unexpected(read.error().display());
  return si::replace_tag_tree(index, std::move(loaded.nodes));
}

Result<void, std::string> set_library_name_in_index(si::SearchIndexState& index, std::uint32_t library_id,
                                                    const std::string& name) {
  return si::rename_library(index, library_id, name);
}

// The link state is `attached != reverse`: an attached change taken back gives false and removes
// the link, and a detached one taken back gives true and restores it.
Result<void, MutError> apply_tag_changes_to_index(si::SearchIndexState& index, const std::vector<TagChange>& changes,
                                                  bool reverse) {
  if (changes.empty()) return {};
  std::vector<si::SoundTagLink> links;
  links.reserve(changes.size());
  for (const TagChange& c : changes)
    links.push_back({{static_cast<std::int32_t>(c.library_id), c.file_id}, static_cast<std::uint32_t>(c.tag_id),
                     c.attached != reverse});
  auto patched = si::patch_tag_links(index, links);
  if (!patched) return unexpected(mut_internal_error("tag index update failed", patched.error()));
  return {};
}

// Sends each sound its old rating when reversed and its new one otherwise. For a change from 2 to
// 4, reverse patches 2.
Result<void, std::string> apply_rating_changes_to_index(si::SearchIndexState& index,
                                                        const std::vector<RatingChange>& changes, bool reverse) {
  std::vector<si::SoundRating> ratings;
  ratings.reserve(changes.size());
  for (const RatingChange& c : changes)
    ratings.push_back({{static_cast<std::int32_t>(c.library_id), c.file_id}, reverse ? c.old_rating : c.new_rating});
  auto patched = si::patch_ratings(index, ratings);
  ORVANE_TRY(patched);
  return {};
}

Result<void, std::string> patch_written_ratings(si::SearchIndexState& index, const std::vector<std::uint32_t>& rows,
                                                const std::vector<SoundTarget>& sounds, std::uint8_t rating) {
  std::vector<si::RowOfSound> at;
  // rows[i] and sounds[i] describe the same sound, so both lists must be in the same order. If
  // their lengths differ, the surplus of the longer one is ignored.
  const std::size_t n = std::min(rows.size(), sounds.size());
  at.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    at.push_back({rows[i], {static_cast<std::int32_t>(sounds[i].library_id), sounds[i].file_id}});
  auto patched = si::patch_ratings_at_rows(index, at, rating);
  ORVANE_TRY(patched);
  return {};
}

}  // namespace orvane::domain::mutation
