#include "domain_mutation/index_updates.h"

#include <map>
#include <utility>

#include "database/tags.h"
#include "search_index/sorted_lists.h"
#include "search_index/text.h"

namespace orvane::domain::mutation {

namespace si = search_index;

namespace {

using Key = std::pair<std::int32_t, std::int64_t>;

// (library, file) -> row for the keys that are indexed.
template <typename Change>
std::map<Key, std::uint32_t> rows_of(const si::ColumnStore& store, const std::vector<Change>& changes) {
  std::vector<si::FileKey> keys;
  keys.reserve(changes.size());
  for (const Change& c : changes) keys.push_back({static_cast<std::int32_t>(c.library_id), c.file_id});
  si::RowsForKeys found = si::rows_for_keys(store, keys);
  std::map<Key, std::uint32_t> out;
  for (std::uint32_t row : found.rows) {
    const si::FileKey& key = keys[found.position_of_row.at(row)];
    out.emplace(Key{key.library_id, key.file_id}, row);
  }
  return out;
}

class CollectedDefinitions final : public infra::database::TagDefinitionSink {
 public:
  void insert_tag(infra::database::TagDefinition d) override {
    si::TagNode node;
    node.id = d.id;
    node.name = std::move(d.name);
    node.parent_id = d.parent_id;
    node.path = std::move(d.path);
    node.color = std::move(d.color);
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
  if (auto read = infra::database::load_tag_tree(db, loaded); !read) return unexpected(read.error().display());
  auto access = index.edit();
  if (!access) return unexpected(access.error());
  auto tags = si::lock_internal(access->parts().tag_index);
  if (!tags) return unexpected(tags.error());
  (*tags)->tags.clear();
  (*tags)->root_tag_ids.clear();
  (*tags)->path_to_id.clear();
  for (si::TagNode& node : loaded.nodes) (*tags)->insert_tag(std::move(node));
  (*tags)->rebuild_subtree_cache();
  return {};
}

Result<void, std::string> set_library_name_in_index(si::SearchIndexState& index, std::uint32_t library_id,
                                                    const std::string& name) {
  auto access = index.edit();
  if (!access) return unexpected(access.error());
  auto& parts = access->parts();
  // The index's lock order: column store, text cache, sorted lists, names.
  auto store = si::lock_internal(parts.column_store);
  if (!store) return unexpected(store.error());
  auto text = si::lock_internal(parts.text_cache);
  if (!text) return unexpected(text.error());
  auto lists = si::lock_internal(parts.sorted_lists);
  if (!lists) return unexpected(lists.error());
  auto names = si::lock_internal(parts.library_names);
  if (!names) return unexpected(names.error());
  (**names)[library_id] = si::normalize_text(name);
  si::rebuild_library_lists(**lists, **store, **text, **names);
  return {};
}

Result<void, MutError> apply_tag_changes_to_index(si::SearchIndexState& index, const std::vector<TagChange>& changes,
                                                  bool reverse) {
  if (changes.empty()) return {};
  constexpr std::string_view kFailed = "tag index update failed";
  auto access = index.edit();
  if (!access) return unexpected(mut_internal_error(kFailed, access.error()));
  auto store = si::lock_internal(access->parts().column_store);
  if (!store) return unexpected(mut_internal_error(kFailed, store.error()));
  auto rows = rows_of(**store, changes);
  auto tags = si::lock_internal(access->parts().tag_index);
  if (!tags) return unexpected(mut_internal_error(kFailed, tags.error()));
  for (const TagChange& c : changes) {
    auto row = rows.find(Key{c.library_id, c.file_id});
    if (row == rows.end()) continue;
    const auto tag = static_cast<std::uint32_t>(c.tag_id);
    if (c.attached != reverse) {
      (*tags)->set_file_tag(row->second, tag);
    } else {
      (*tags)->unset_file_tag(row->second, tag);
    }
  }
  // Deep-tag look-ups read the cache; leave it current for every tag.
  (*tags)->rebuild_subtree_cache();
  return {};
}

Result<void, std::string> apply_rating_changes_to_index(si::SearchIndexState& index,
                                                        const std::vector<RatingChange>& changes, bool reverse) {
  if (changes.empty()) return {};
  auto access = index.edit();
  if (!access) return unexpected(access.error());
  auto store = si::lock_internal(access->parts().column_store);
  if (!store) return unexpected(store.error());
  auto bitmaps = si::lock_internal(access->parts().format_index);
  if (!bitmaps) return unexpected(bitmaps.error());
  auto rows = rows_of(**store, changes);
  std::map<Key, bool> done;
  for (const RatingChange& c : changes) {
    Key key{static_cast<std::int32_t>(c.library_id), c.file_id};
    if (!done.emplace(key, true).second) continue;  // the first change of a file decides
    auto row = rows.find(key);
    if (row == rows.end()) continue;
    const std::uint8_t value = reverse ? c.old_rating : c.new_rating;
    std::uint8_t previous = 0;
    auto& column = (*store)->rating;
    if (row->second < column.size()) {
      previous = column[row->second];
      column[row->second] = value;
    }
    if (previous == value) continue;
    auto& by_rating = (*bitmaps)->by_rating;
    if (auto from = by_rating.find(previous); from != by_rating.end()) from->second.remove(row->second);
    by_rating[value].add(row->second);
  }
  return {};
}

}  // namespace orvane::domain::mutation
