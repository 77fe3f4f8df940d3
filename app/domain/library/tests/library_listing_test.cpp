// The library panel's list: a library whose catalogue cannot be opened now
// stays in it, marked unavailable with why, and comes back whole once it opens.
#include "domain_library/library_listing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "database/db.h"
#include "domain_search_testing/db_fixture.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;

class Listing : public search::testing::CatalogueTest {};

TEST_F(Listing, ALibraryThatCannotBeOpenedIsShownUnavailable) {
  add_library(1, (tmp.path() / "a").string(), "Foley");
  add_library(2, (tmp.path() / "b").string(), "Ambience");
  add_file(2, 10, "rain.wav");
  const auto meta = db->data_dir() / "libs" / search::testing::lib_uuid(2) / "meta.db";
  dbs::evict_library_connection(*db, search::testing::lib_uuid(2));  // its rows are in meta.db now
  std::ifstream in(meta, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::ofstream(meta, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');

  auto panel = list_libraries(*db, nullptr);
  ASSERT_TRUE(panel) << panel.error();
  ASSERT_EQ(panel->size(), 2u) << panel->dump();
  EXPECT_FALSE((*panel)[0].contains("unavailable"));
  EXPECT_EQ((*panel)[1]["name"], "Ambience");
  // Its folder is still said: the locations dialog must not take it for a
  // library whose root is gone.
  EXPECT_EQ((*panel)[1]["rootPath"], (tmp.path() / "b").string());
  EXPECT_EQ((*panel)[1]["fileCount"], 0);
  // A damaged file does not come back by itself: the panel says so and where.
  const std::string unavailable = (*panel)[1]["unavailable"];
  EXPECT_EQ(unavailable.rfind(kLibraryDamaged, 0), 0u) << unavailable;
  EXPECT_NE(unavailable.find(meta.string()), std::string::npos) << unavailable;
  // The window words it in its own language from the kind and the file.
  EXPECT_EQ((*panel)[1]["unavailableDamage"],
            (json::Json{{"file", meta.string()}, {"kind", "native.db.not-sqlite"}, {"values", json::Json::array()}}));

  std::ofstream(meta, std::ios::binary | std::ios::trunc) << saved;
  panel = list_libraries(*db, nullptr);
  ASSERT_TRUE(panel);
  ASSERT_EQ(panel->size(), 2u);
  EXPECT_FALSE((*panel)[1].contains("unavailable"));
  EXPECT_EQ((*panel)[1]["fileCount"], 1);
}

}  // namespace
}  // namespace orvane::domain::library
