#pragma once
// An in-memory catalogue for tests: libraries with their files and tag links,
// and a tag tree. A library can be marked missing or failing.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "search_index/catalogue.h"

namespace orvane::search_index::testing {

struct MemoryLibrary {
  CatalogueLibrary info;
  std::vector<CatalogueFile> files;  // kept ascending by id
  std::vector<std::pair<std::int64_t, std::uint32_t>> tags;
};

class MemoryCatalogue : public Catalogue {
 public:
  MemoryLibrary& add_library(std::uint32_t id, std::string uuid, std::string name,
                             std::string path = "");
  CatalogueFile& add_file(std::uint32_t library_id, std::int64_t file_id, std::string relative_path);
  void add_tag(std::uint32_t id, std::string name, std::optional<std::uint32_t> parent,
               std::uint32_t sort_order = 0);
  void link(std::uint32_t library_id, std::int64_t file_id, std::uint32_t tag_id);
  MemoryLibrary& library(std::uint32_t id);

  std::set<std::string> missing;  // uuids whose catalogue is gone
  std::set<std::string> failing;  // uuids whose reads fail
  bool fail_libraries = false;

  Result<std::vector<CatalogueLibrary>, CatalogueError> libraries() override;
  Result<std::vector<CatalogueTag>, CatalogueError> tags() override;
  Result<void, CatalogueError> read_files(const std::string& uuid, LibraryRowSink& sink) override;

  std::vector<CatalogueTag> tag_rows;
  std::map<std::uint32_t, MemoryLibrary> libs;
  std::mutex mutex;
};

// A file record with text and technical values derived from `seed`.
CatalogueFile make_file(std::int64_t id, std::string relative_path, std::uint32_t seed);

}  // namespace orvane::search_index::testing
