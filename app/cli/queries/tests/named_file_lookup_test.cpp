// A file on disk named to the program, looked up in the catalogue by each
// face that takes one: a drop on the window (resolve_paths), a file handed to
// the window from outside (resolve_library_file_by_identity) and a file named
// on the command line (match_registered_file). One rule for all: byte for byte
// after NFC, never case-folded, since on Linux "KICK.wav" beside a catalogued
// "Kick.wav" is a file of its own.
#include <gtest/gtest.h>
#include <utime.h>

#include <optional>

#include "base/unicode.h"
#include "cli_queries/file_matches.h"
#include "domain_search/catalogue_lookups.h"
#include "domain_search/path_resolve.h"
#include "domain_search_testing/db_fixture.h"
#include "test_support/temp_dir.h"

namespace orvane::cli::queries {
namespace {

namespace fs = std::filesystem;
using Key = std::pair<std::int32_t, std::int64_t>;
using Keys = std::vector<Key>;

class NamedFileLookup : public domain::search::testing::CatalogueTest {
 protected:
  NamedFileLookup() {
    add_library(1, root.string());
    add_file(1, 1, "Rain/Kick.wav");
    add_file(1, 2, "Rain/K\xC3\xA4se.wav");
  }
  // A file of the catalogue's size (100 bytes) and time (1000 s).
  void disk_file(const fs::path& path) {
    orvane::testing::write_text(path, std::string(100, 'x'));
    struct utimbuf times {1000, 1000};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }

  Keys by_drop(const std::string& path) {
    auto found = domain::search::resolve_paths(*db, {path}, 10, {});
    EXPECT_TRUE(found) << found.error();
    Keys out;
    if (found)
      for (const auto& [library, file] : found->matched) out.push_back({library, file});
    return out;
  }
  Keys by_launch(const std::string& path) {
    auto found = domain::search::resolve_library_file_by_identity(*db, path);
    if (!found || found->is_null()) return {};
    return {{(*found)["libraryId"].get<std::int32_t>(), (*found)["fileId"].get<std::int64_t>()}};
  }
  Keys by_command_line(const std::string& path) {
    auto found = match_registered_file(*db, path);
    EXPECT_TRUE(found) << found.error();
    Keys out;
    if (found)
      for (const auto& k : *found) out.push_back({k.library_id, k.file_id});
    return out;
  }

  fs::path root = tmp.path() / "Foley";
};

TEST_F(NamedFileLookup, TheWindowAndTheCommandLineFindTheSameFiles) {
  disk_file(root / "Rain/Kick.wav");
  disk_file(root / "Rain" / to_nfd("K\xC3\xA4se.wav"));
  disk_file(root / "Rain/KICK.wav");  // another file, with Kick.wav's size and time
  disk_file(tmp.path() / "outside/Kick.wav");
  disk_file(tmp.path() / "outside/kick.wav");
  struct Case {
    const char* name;
    fs::path path;
    Keys by_place;     // every face
    Keys by_identity;  // the faces that also match a file elsewhere by its name, size and time
  };
  const Case cases[] = {
      {"the catalogued spelling", root / "Rain/Kick.wav", {{1, 1}}, {{1, 1}}},
      {"a decomposed spelling of a composed path", root / "Rain" / to_nfd("K\xC3\xA4se.wav"), {{1, 2}}, {{1, 2}}},
      {"another letter case on disk", root / "Rain/KICK.wav", {}, {}},
      {"another letter case of a folder", root / "rain/Kick.wav", {}, {}},
      {"a copy outside the library", tmp.path() / "outside/Kick.wav", {}, {{1, 1}}},
      {"a copy outside in another letter case", tmp.path() / "outside/kick.wav", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Keys& identity = c.by_place.empty() ? c.by_identity : c.by_place;
    EXPECT_EQ(by_drop(c.path.string()), c.by_place) << "drop on the window";
    EXPECT_EQ(by_launch(c.path.string()), identity) << "handed to the window";
    EXPECT_EQ(by_command_line(c.path.string()), identity) << "named on the command line";
  }
}

}  // namespace
}  // namespace orvane::cli::queries
