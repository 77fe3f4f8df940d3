// The scan_pending marker goes when its scan ends; a library whose database
// is gone keeps no marker to clear, and says so only at DEBUG: it costs at
// most a rescan at the next start.
#include "domain_library/scan_marker.h"

#include <gtest/gtest.h>

#include "domain_search_testing/db_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::library {
namespace {

using search::testing::lib_uuid;

class ScanMarker : public search::testing::CatalogueTest {};

TEST_F(ScanMarker, ClearingRemovesTheMarkerOrSaysAtDebugWhyItCouldNot) {
  add_library(1);
  add_library(2);
  lib(1, "INSERT INTO lib.scan_meta (key, value) VALUES ('scan_pending', 3)");
  remove_library_files(2);
  const char* const line = "scan_pending マーカーの掃除に失敗 (次回起動で再スキャンされ得る)";
  {
    orvane::testing::LogCapture log("info");
    clear_scan_pending(*db, lib_uuid(2));
    EXPECT_EQ(log.count(line), 0u) << "not a warning: " << log.text();
  }
  orvane::testing::LogCapture log("debug");
  clear_scan_pending(*db, lib_uuid(1));
  EXPECT_EQ(read_scan_pending(*db, lib_uuid(1)).value(), std::nullopt);
  clear_scan_pending(*db, lib_uuid(2));
  EXPECT_EQ(log.count(line), 1u) << log.text();
  EXPECT_EQ(log.count("uuid=" + lib_uuid(2)), 1u) << log.text();
}

}  // namespace
}  // namespace orvane::domain::library
