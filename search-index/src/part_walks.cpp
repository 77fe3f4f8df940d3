// Walks over the payloads of the parts a compose rebuilds from the catalogue
// (tags, folders, folder names): each read and check of their decoders, in
// the same order and with the same errors, but nothing is built. A damaged
// file still fails the start; its contents are never held in memory.
#include <algorithm>
#include <vector>

#include "codecs.h"

namespace orvane::search_index {
namespace {

Result<void, IndexFileError> skip_ids(PayloadCursor& c, std::string_view label) {
  ORVANE_TRY_ASSIGN(auto n, c.count(label));
  ORVANE_TRY(c.bytes(std::size_t{n} * 4));
  return {};
}

Result<void, IndexFileError> skip_opt_str(PayloadCursor& c) {
  ORVANE_TRY_ASSIGN(auto present, c.u8());
  if (present != 0) ORVANE_TRY(c.str_view());
  return {};
}

Result<void, IndexFileError> skip_keyed_bitmaps(PayloadCursor& c, std::string_view label) {
  ORVANE_TRY_ASSIGN(auto n, c.count(label));
  for (std::uint32_t i = 0; i < n; ++i) {
    ORVANE_TRY(c.u32());
    ORVANE_TRY(c.check_bitmap());
  }
  return {};
}

// The decoders keep the last of ids listed twice: their parts count each once.
std::uint32_t distinct_count(std::vector<std::uint32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  return static_cast<std::uint32_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

}  // namespace

Result<std::uint32_t, IndexFileError> walk_tag_index(PayloadCursor& c) {
  ORVANE_TRY_ASSIGN(auto n, c.count("tag_index.tags"));
  std::vector<std::uint32_t> ids;
  ids.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    ORVANE_TRY_ASSIGN(auto id, c.u32());
    ORVANE_TRY(c.str_view());  // name
    ORVANE_TRY(c.opt_u32());   // parent
    ORVANE_TRY(c.str_view());  // path
    ORVANE_TRY(skip_opt_str(c));  // colour
    ORVANE_TRY(c.str_view());  // mode
    ORVANE_TRY(skip_ids(c, "tag_node.children"));
    ORVANE_TRY(c.u32());  // sort order
    ORVANE_TRY(c.boolean());
    ids.push_back(id);
  }
  ORVANE_TRY(skip_ids(c, "tag_index.root_tag_ids"));
  ORVANE_TRY_ASSIGN(auto files, c.count("tag_index.file_to_tags"));
  for (std::uint32_t i = 0; i < files; ++i) {
    ORVANE_TRY(c.u32());
    ORVANE_TRY(skip_ids(c, "tag_index.file_to_tags.tags"));
  }
  ORVANE_TRY(skip_keyed_bitmaps(c, "tag_index.tag_to_files"));
  return distinct_count(ids);
}

Result<std::uint32_t, IndexFileError> walk_scope_index(PayloadCursor& c) {
  ORVANE_TRY_ASSIGN(auto n, c.count("scope_index.dirs"));
  std::vector<std::uint32_t> ids;
  ids.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    ORVANE_TRY_ASSIGN(auto id, c.u32());
    ORVANE_TRY(c.str_view());  // path
    ORVANE_TRY(c.str_view());  // name
    ORVANE_TRY(c.opt_u32());   // parent
    ORVANE_TRY(c.u32());       // library
    ORVANE_TRY(skip_ids(c, "dir_node.children"));
    ORVANE_TRY(c.u32());  // direct files
    ORVANE_TRY(c.u32());  // subtree files
    ids.push_back(id);
  }
  ORVANE_TRY_ASSIGN(auto roots, c.count("scope_index.library_root"));
  ORVANE_TRY(c.bytes(std::size_t{roots} * 8));
  ORVANE_TRY(skip_keyed_bitmaps(c, "scope_index.dir_to_files"));
  ORVANE_TRY(skip_keyed_bitmaps(c, "scope_index.library_to_files"));
  return distinct_count(ids);
}

Result<std::uint32_t, IndexFileError> walk_folder_name_index(PayloadCursor& c) {
  ORVANE_TRY_ASSIGN(auto paths, c.count("folder_name_index.paths.count"));
  std::vector<std::uint32_t> ids;
  ids.reserve(paths);
  for (std::uint32_t i = 0; i < paths; ++i) {
    ORVANE_TRY_ASSIGN(auto id, c.u32());
    ORVANE_TRY(c.str_view());
    ids.push_back(id);
  }
  ORVANE_TRY_ASSIGN(auto n, c.count("folder_name_index.trigram_count"));
  for (std::uint32_t i = 0; i < n; ++i) {
    ORVANE_TRY(c.bytes(3));
    ORVANE_TRY(c.check_bitmap());
  }
  return distinct_count(ids);
}

}  // namespace orvane::search_index
