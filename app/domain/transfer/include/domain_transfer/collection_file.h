#pragma once
// The collection file (.ovcol): its two JSON documents, their exact writing,
// and the reader that bounds what a file from someone else may cost (nesting,
// size, node and member counts) while it is parsed, not after.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_collections/imported_tree.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {

struct ColManifest {
  std::uint32_t schema_version = 1;
  std::int64_t exported_at = 0;
  std::string source_app_version;
  std::uint32_t folder_count = 0;
  std::uint32_t collection_count = 0;
  std::uint32_t item_count = 0;
};

using collections::ColCollection;
using collections::ColFolder;
using collections::ColItem;
using collections::ColTree;

inline constexpr std::uint32_t kColSchemaVersion = 1;
inline constexpr std::size_t kMaxColJsonDepth = 127;
inline constexpr std::uint64_t kMaxCollectionsJsonBytes = std::uint64_t{256} << 20;
inline constexpr std::uint32_t kMaxColDepth = 64;
inline constexpr std::uint64_t kMaxColNodes = 100'000;
inline constexpr std::uint64_t kMaxColMembers = 2'000'000;

// Pretty-printed (two-space indent), every key in declared order. A text that
// is not valid UTF-8 fails with "manifest の生成に失敗しました: ...".
Result<std::string, std::string> serialize_col_manifest(const ColManifest& manifest);
// Compact; absent values as null. Fails as the manifest does, with
// "collections.json の生成に失敗しました: ...".
Result<std::string, std::string> serialize_col_tree(const ColTree& tree);

struct ColCounts {
  std::uint32_t folders = 0, collections = 0, items = 0;
};
ColCounts count_export_tree(const ColTree& tree);

struct ColTreeLimits {
  std::uint32_t depth = kMaxColDepth;
  std::uint64_t nodes = kMaxColNodes;
  std::uint64_t members = kMaxColMembers;
};

// Parses collections.json straight into the tree, record by record: what the
// file holds beyond the tree's fields is passed over, not kept, and the tree
// limits are refused as each folder, collection and member opens. Nesting
// deeper than 127 is refused as it is met (the two levels each folder below
// the top one adds are not counted: the folder limit bounds those), so a
// 10^6-deep "[[[" costs nothing. Error: the reader's description, or the
// limit's text. A seam: tests and the fuzz target read a whole text with it;
// the program pulls the file from its archive (col_tree_reader.h).
[[nodiscard]] Result<ColTree, std::string> parse_col_tree_for_tests(std::string_view bytes,
                                                                    const ColTreeLimits& limits = {});
[[nodiscard]] Result<ColManifest, std::string> parse_col_manifest(std::string_view bytes);
// Depth, node and member limits. Error: Message with the limit's text.
[[nodiscard]] Result<void, LibraryIoError> check_col_tree_limits(const ColTree& tree,
                                                                 const ColTreeLimits& limits = {});

// The whole reading: archive, manifest, version, size bound, tree, limits.
// collections.json is pulled from the archive as it is parsed, so what a
// read costs is about what the tree keeps. Errors: Io, Zip, Message.
[[nodiscard]] Result<ColManifest, LibraryIoError> load_col_manifest(
    const std::filesystem::path& path);
[[nodiscard]] Result<ColTree, LibraryIoError> read_ovcol_file(const std::filesystem::path& path);

// For a reader that needs the tree's shape but not its members kept: each
// member goes to `member` as it closes, and `collection_closed` is told of
// each collection (then without members) once its last one has gone by.
struct ColTreeVisit {
  std::function<void(ColItem&&)> member;
  std::function<void(const ColCollection&)> collection_closed;
};
// The same reading, each member handed to `visit` instead of kept: what it
// costs is the tree's shape and what `visit` keeps.
[[nodiscard]] Result<ColTree, LibraryIoError> read_ovcol_file(const std::filesystem::path& path,
                                                              const ColTreeVisit& visit);

// What a selection of uuids keeps: the collections named (whole), and the
// folders named or holding something kept, with only what they keep inside.
// An empty set keeps nothing.
ColTree select_col_tree(const ColTree& tree, const std::set<std::string>& selected);

}  // namespace orvane::domain::transfer
