// Catalogue paths and names are kept in NFC whatever form the disk holds.
#include <gtest/gtest.h>

#include "base/unicode.h"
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

TEST_F(ScanFixture, OfTwoNamesThatMeetAfterNfcTheFirstListedIsKept) {
  const std::string decomposed = to_nfd(kComposed);
  write(decomposed, 10);
  write(kComposed, 40);
  const auto walk = walk_library_root(root);
  ASSERT_EQ(walk.files.size(), 2u);
  auto entry = [&](const std::string& name) {
    for (const auto& e : walk.files) {
      if (e.relative_path == name) return e;
    }
    throw std::runtime_error("not listed");
  };
  struct Case {
    const char* name;
    std::string first, second;
  };
  for (const Case& c : {Case{"decomposed first", decomposed, kComposed},
                        Case{"composed first", kComposed, decomposed}}) {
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
    EXPECT_EQ(rows().begin()->first, kComposed);
    EXPECT_EQ(lib_i64("SELECT size_bytes FROM lib.files"),
              static_cast<std::int64_t>(entries[0].size_bytes));
  }
}

}  // namespace
}  // namespace orvane::infra::scan
