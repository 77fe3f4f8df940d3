#pragma once
// Finding a collection file's members among this machine's libraries: the
// index of candidate files (only the names the file uses), and the preview
// of how many distinct files each collection would get.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/errors.h"
#include "domain_collections/collection_import.h"
#include "domain_transfer/collection_file.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::transfer {

using collections::MatchCandidate;
using collections::MatchIndex;
using infra::database::MatchPrecision;

// The match keys of every member's file name.
std::set<std::string> collect_match_keys(const ColTree& tree);

// The same keys kept as hashes, 8 bytes a name however long, for a reading
// that lets the members go by: a name that only shares a hash brings in a
// candidate no member asks for, nothing worse.
class MatchKeyHashes {
 public:
  void add(std::string_view file_name);
  // Before contains(): sorts and drops repeats.
  void seal();
  bool contains(const std::string& key) const;
  bool empty() const { return hashes_.empty(); }

 private:
  std::vector<std::uint64_t> hashes_;
};

// Every registered library's files whose name is among `keys`. No keys: no
// database is touched. A library whose catalogue cannot be read is left out
// with a warning. Errors: the core database's.
[[nodiscard]] Result<MatchIndex, infra::database::DbError> build_match_index(
    infra::database::Db& db, const std::set<std::string>& keys);
[[nodiscard]] Result<MatchIndex, infra::database::DbError> build_match_index(
    infra::database::Db& db, const MatchKeyHashes& keys);

struct MatchNode {
  std::string uuid;
  std::string name;
  std::optional<std::string> color;
  std::vector<MatchNode> children;  // a folder's sub-folders, then its collections
  std::uint32_t total = 0;          // collections: members in the file
  std::uint32_t matched = 0;        // collections: distinct files found
  bool is_folder = false;
  bool over_limit = false;  // more files than a collection may hold
};

struct MatchPreview {
  std::vector<MatchNode> nodes;  // top-level folders, then top-level collections
  std::uint32_t folder_count = 0;
};

MatchPreview build_match_preview(const ColTree& tree, const MatchIndex& index,
                                 MatchPrecision precision);

// What one collection's members come to in the preview.
struct MemberCounts {
  std::uint32_t total = 0;    // members in the file
  std::uint32_t matched = 0;  // distinct files found
  bool over_limit = false;    // more files than a collection may hold
};

// Counts one collection's members as they go by; finish() gives the counts
// and starts the next collection.
class MemberTally {
 public:
  MemberTally(const MatchIndex& index, MatchPrecision precision) : index_(&index), precision_(precision) {}
  void add(const ColItem& member);
  MemberCounts finish();

 private:
  const MatchIndex* index_;
  MatchPrecision precision_;
  std::uint64_t total_ = 0;
  std::vector<std::pair<std::uint32_t, std::int64_t>> found_;
};

// The preview of a tree whose members were counted as they were read: the
// counts of each collection come from `counts_of`.
MatchPreview build_match_preview(const ColTree& tree,
                                 const std::function<MemberCounts(const ColCollection&)>& counts_of);

// A collection with something matched and within the limit, here or below.
bool has_importable(const MatchNode& node);

}  // namespace orvane::domain::transfer
