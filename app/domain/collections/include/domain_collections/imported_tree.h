/*
 * Holds a collection file's contents as plain values: a tree of nested folders and collections
 * whose members are described by name, size and optional audio and library facts. The defaulted
 * comparisons go through the whole tree, and since the lists are vectors, the order of siblings
 * and members counts.
 */
#pragma once
// Folders and collections as a collection file carries them from another
// installation: members named by their file's facts, not by catalogue ids.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::domain::collections {

struct ColItem {
  std::int64_t position = 0;
  std::string file_name;
  std::int64_t size_bytes = 0;
  std::optional<std::int64_t> sample_rate, channels, bit_depth, total_samples;
  std::optional<std::string> relative_path, library_folder_name, library_display_name, library_uuid,
      library_content_fingerprint;
  bool operator==(const ColItem&) const = default;
};

struct ColCollection {
  std::string uuid;
  std::string name;
  std::optional<std::string> color;
  std::int64_t sort_order = 0;
  std::optional<std::string> sort_key, sort_direction;
  std::vector<ColItem> items;
  bool operator==(const ColCollection&) const = default;
};

struct ColFolder {
  std::string uuid;
  std::string name;
  std::optional<std::string> color;
  std::int64_t sort_order = 0;
  // Folders hold their subfolders by value, so copying one copies its whole subtree, and the
  // nesting depth has no bound here.
  std::vector<ColFolder> folders;
  std::vector<ColCollection> collections;
  bool operator==(const ColFolder&) const = default;
};

struct ColTree {
  std::vector<ColFolder> folders;
  std::vector<ColCollection> collections;
  bool operator==(const ColTree&) const = default;
};

}  // namespace orvane::domain::collections
