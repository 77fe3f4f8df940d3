// Catalogue paths and names are kept in NFC whatever form the disk holds.
#include <gtest/gtest.h>

#include "base/unicode.h"
#include "database/paths.h"
#include "scan/library_scan.h"
#include "scan_fixture.h"

namespace orvane::infra::scan {
namespace {

using testing::ScanFixture;

const std::string kComposed = "caf\xC3\xA9.wav";

TEST_F(ScanFixture, ADecomposedNameIsStoredComposedAndFoundByIdentity) {
  const std::string decomposed = to_nfd(kComposed);
  ASSERT_NE(decomposed, kComposed);
  write("bar/" + decomposed, 30);
  auto r = scan();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->added, 1u);
  r->gate.reset();
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE relative_path = 'bar/" + kComposed +
                    "' AND file_name = '" + kComposed + "'"),
            1);

  // A copy elsewhere, with the size and time of the listed file: its name,
  // composed, with that size and time names exactly the row.
  const auto copy = tmp / "desktop" / decomposed;
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(root / "bar" / decomposed, copy);
  std::filesystem::last_write_time(copy, std::filesystem::last_write_time(root / "bar" / decomposed));
  const auto listed = walk_library_root(tmp / "desktop").files;
  ASSERT_EQ(listed.size(), 1u);
  const std::string key = "SELECT id FROM lib.files WHERE file_name = '" + to_nfc(listed[0].file_name()) +
                          "' AND size_bytes = " + std::to_string(listed[0].size_bytes) +
                          " AND modified_at = " + std::to_string(listed[0].modified_at);
  EXPECT_EQ(lib_i64(key), static_cast<std::int64_t>(rows().at("bar/" + kComposed)));
}

// Of two names that meet after NFC the scan keeps the file that the stored
// path leads back to (locate_library_file), so the row describes the file
// that is played and exported: the composed name, else the decomposed one,
// else the first listed; in either listing order.
TEST_F(ScanFixture, OfTwoNamesThatMeetAfterNfcTheOneTheStoredPathFindsIsKept) {
  const std::string decomposed = to_nfd(kComposed);
  const std::string apfel = "B\xC3\xA4r_\xC3\x84pfel.wav";
  const std::string apfel_mixed = "Ba\xCC\x88r_\xC3\x84pfel.wav";
  const std::string apfel_mixed2 = "B\xC3\xA4r_A\xCC\x88pfel.wav";
  write(decomposed, 10);
  write(kComposed, 40);
  write("nfd/" + to_nfd(apfel), 20);
  write("nfd/" + apfel_mixed, 50);
  write("mixed/" + apfel_mixed, 30);
  write("mixed/" + apfel_mixed2, 60);
  const auto walk = walk_library_root(root);
  ASSERT_EQ(walk.files.size(), 6u);
  auto entry = [&](const std::string& name) {
    for (const auto& e : walk.files) {
      if (e.relative_path == name) return e;
    }
    throw std::runtime_error("not listed");
  };
  struct Case {
    const char* name;
    std::string first, second;
    std::string stored;
    std::string kept;
  };
  const Case cases[] = {
      {"decomposed first", decomposed, kComposed, kComposed, kComposed},
      {"composed first", kComposed, decomposed, kComposed, kComposed},
      {"in part first", "nfd/" + apfel_mixed, "nfd/" + to_nfd(apfel), "nfd/" + apfel, "nfd/" + to_nfd(apfel)},
      {"decomposed before in part", "nfd/" + to_nfd(apfel), "nfd/" + apfel_mixed, "nfd/" + apfel, "nfd/" + to_nfd(apfel)},
      {"two in part: the first listed", "mixed/" + apfel_mixed2, "mixed/" + apfel_mixed, "mixed/" + apfel,
       "mixed/" + apfel_mixed2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScanEntry> entries = {entry(c.first), entry(c.second)};
    ScanOptions confirmed;
    confirmed.confirm_mass_removal = true;  // each case starts from an empty catalogue
    auto emptied = scan_library(*db, 1, uuid, root, {}, 1000, gate, confirmed);
    ASSERT_TRUE(emptied) << emptied.error().message;
    emptied->gate.reset();
    auto r = scan_library(*db, 1, uuid, root, entries, 1000, gate, {});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->added, 1u);
    r->gate.reset();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().begin()->first, c.stored);
    EXPECT_EQ(lib_i64("SELECT size_bytes FROM lib.files"), static_cast<std::int64_t>(entry(c.kept).size_bytes));
  }
  // The twins of the last case in the order the folder lists them: the first is found.
  const std::string first_mixed = [&] {
    for (const auto& e : walk.files) {
      if (e.relative_path == "mixed/" + apfel_mixed || e.relative_path == "mixed/" + apfel_mixed2) return e.relative_path;
    }
    return std::string();
  }();
  EXPECT_EQ(database::locate_library_file(root, "mixed/" + apfel), root / first_mixed);
}

}  // namespace
}  // namespace orvane::infra::scan
