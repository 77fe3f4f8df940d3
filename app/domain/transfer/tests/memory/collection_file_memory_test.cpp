// What reading a hostile collection file costs in memory, measured by this
// program's own operator new: every C++ allocation of the process is
// counted, so the peak of a read is what the reader really holds at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <new>

#include "domain_transfer/collection_file.h"
#include "domain_transfer/zip_archive.h"
#include "test_support/temp_dir.h"

namespace {

// Replaces the global allocation operators with versions that keep two process-wide totals: bytes
// now live and the highest value reached. The test writes an archive whose JSON entry exceeds 8
// MiB, sets the peak back to the live total, reads the archive and compares the rise with the
// JSON's size. The replacements serve every thread, so both totals are atomic. The peak only rises
// by itself, so it must be reset just before each read.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in front of it, so a delete knows what to take off.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Returns null on failure and leaves the choice to the callers: the plain operators throw, the
// nothrow ones pass the null on. Only the requested size is counted, not the header.
void* counted_new(std::size_t size) {
  void* raw = std::malloc(size + kHeader);
  if (!raw) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  // fetch_add returns the old total, so size is added again to get the total including this block.
  const std::size_t live = g_live.fetch_add(size) + size;
  std::size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(raw) + kHeader;
}

// Takes only pointers handed out by counted_new: it steps back over the header to reach the
// address malloc gave.
void counted_delete(void* p) noexcept {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHeader;
  g_live.fetch_sub(*static_cast<std::size_t*>(raw));
  std::free(raw);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted_new(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_new(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
// The size argument is ignored because the header already holds it.
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace orvane::domain::transfer {
namespace {

namespace fs = std::filesystem;

// 8 MiB of `unit` repeated (comma-separated) between `before` and `after`,
// in one archive; it compresses to almost nothing, as a hostile file's would.
fs::path write_padded(const fs::path& folder, const std::string& before, const std::string& unit,
                      const std::string& after, std::size_t& json_bytes) {
  std::string padding;
  padding.reserve((8u << 20) + unit.size() + 1);
  while (padding.size() < (8u << 20)) padding += unit + ",";
  // The last unit goes without a comma, which keeps the array well formed. With "{}" the loop
  // stops at 8388609 bytes and this makes 8388611.
  padding += unit;
  std::string json = before + padding + after;
  // Taken before the string is moved into the entries below.
  json_bytes = json.size();
  ColManifest manifest;
  std::vector<ZipEntryInput> entries{{"manifest.json", *serialize_col_manifest(manifest), std::nullopt},
                                     {"collections.json", std::move(json), std::nullopt}};
  const fs::path path = folder / "padded.ovcol";
  // Every case writes to the same path, so the previous archive goes first.
  fs::remove(path);
  std::uint64_t processed = 0;
  EXPECT_TRUE(write_zip_archive(path, entries, false, processed, nullptr, nullptr));
  return path;
}

TEST(CollectionFileMemory, AHugeEntryOfRecordsNobodyKeepsCostsLessThanItsOwnSize) {
  struct Case {
    const char* what;
    std::string before, unit, after;
    // Whether the read is expected to succeed; the memory limit applies either way.
    bool reads;
  };
  const Case cases[] = {
      {"empty records under a field the reader does not keep", R"({"padding":[)", "{}", "]}", false},
      {"records with a value under a field the reader does not keep", R"({"padding":[)", R"({"a":0})",
       "]}", true},
      {"records with a value inside a folder", R"({"folders":[{"uuid":"u","name":"n","sort_order":0,"x":[)",
       "[1]", "]}]}", true},
      {"empty members of a collection", R"({"collections":[{"uuid":"u","name":"n","sort_order":0,"items":[)",
       "{}", "]}]}", false},
  };
  orvane::testing::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t json_bytes = 0;
    const fs::path file = write_padded(tmp.path(), c.before, c.unit, c.after, json_bytes);
    // Whatever is live already, such as the case strings, is subtracted from the result.
    const std::size_t before = g_live.load();
    g_peak.store(before);
    {
      auto tree = read_ovcol_file(file);
      EXPECT_EQ(bool(tree), c.reads) << (tree ? std::string() : tree.error().display());
    }
    // Reading the peak after the tree is gone loses nothing, since frees lower only the live
    // total.
    const std::size_t peak = g_peak.load() - before;
    std::cout << c.what << ": collections.json " << json_bytes << " bytes, peak "
              << peak << " bytes held by the read\n";
    RecordProperty(c.what, std::to_string(peak));
    EXPECT_LT(peak, json_bytes) << "peak " << peak << " for " << json_bytes << " bytes of JSON";
  }
}

}  // namespace
}  // namespace orvane::domain::transfer
