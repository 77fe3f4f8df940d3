#pragma once
// The limits of the search for the folder that holds an imported library's
// sounds: the portable edition searches the whole volume of its base folder,
// the ordinary edition the given folder, less deep and less far.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane::cli {

struct RootSearchOptions {
  std::filesystem::path root;
  std::optional<std::uint32_t> max_depth;
  std::uint32_t max_dirs = 0;
  std::uint32_t dirs_after_first_match = 0;
  bool follow_links = false;
};

// The mount point that holds `path`: the highest folder above it on the same
// device. Reads the file system; the path itself when nothing can be read.
std::filesystem::path volume_root(const std::filesystem::path& path);

// `portable_base`: the portable edition's base folder, none for the ordinary edition.
RootSearchOptions root_search_options(std::filesystem::path search_folder,
                                      const std::optional<std::filesystem::path>& portable_base);

}  // namespace orvane::cli
