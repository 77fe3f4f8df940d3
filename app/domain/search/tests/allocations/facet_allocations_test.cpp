// Facet counts on a catalogue of many folders: what a call allocates follows
// the folders its hits fall in, not every folder the catalogue has. A call
// that allocated for every folder costs what the heap makes of tens of
// thousands of blocks, and after a large write that is most of its time.
// This program counts every allocation through the global operator new, so it
// is a test program of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "domain_search/live_index.h"
#include "domain_search/search_service.h"
#include "domain_search_testing/fake_ports.h"
#include "search_index/builder.h"
#include "search_index/state.h"
#include "support/memory_catalogue.h"

// The replaced operators hand malloc's blocks to free; the compiler, seeing
// both inlined into the library's code, takes them for a mismatched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orvane::domain::search {
namespace {

namespace si = search_index;

// `folders` folders of one sound each, spread over a two-level tree of one
// library (a hundred folders under each parent); the first `marked` sounds
// carry the word "zebra" in their title.
class ManyFolders {
 public:
  ManyFolders(std::uint32_t folders, std::uint32_t marked) {
    catalogue_.add_library(1, "00000000000000000000000000000001", "One", "/data/one");
    for (std::uint32_t i = 0; i < folders; ++i) {
      const std::string path = "group " + std::to_string(i / 100) + "/folder " + std::to_string(i) + "/take.wav";
      si::CatalogueFile& f = catalogue_.add_file(1, i + 1, path);
      f.title = i < marked ? "zebra crossing" : "plain take";
    }
    if (!si::rebuild_and_swap(catalogue_, state_)) std::abort();
    index_ = std::make_unique<LiveIndex>(state_);
    service_ = std::make_unique<SearchService>(*index_, rows_, [] { return std::vector<std::uint32_t>{}; }, last_);
  }

  struct Counted {
    std::size_t allocations = 0;
    std::size_t bytes = 0;
    std::size_t folders_named = 0;
    std::uint32_t most_in_one = 0;  // the library root's: every hit
  };
  Counted facet_counts(const std::string& text) {
    UiSearchRequestDto request;
    request.query = text;
    g_allocations = 0;
    g_bytes = 0;
    auto reply = service_->facet_counts(request);
    Counted out{g_allocations.load(), g_bytes.load(), 0};
    if (!reply) {
      ADD_FAILURE() << reply.error();
      return out;
    }
    out.folders_named = (*reply)["dirHits"].size();
    for (const auto& [id, n] : (*reply)["dirHits"].items()) out.most_in_one = std::max(out.most_in_one, n.get<std::uint32_t>());
    return out;
  }

 private:
  si::testing::MemoryCatalogue catalogue_;
  si::SearchIndexState state_;
  testing::FakeCatalogue rows_;
  LastSearchStore last_;
  std::unique_ptr<LiveIndex> index_;
  std::unique_ptr<SearchService> service_;
};

TEST(FacetAllocations, FollowTheFoldersHitNotEveryFolder) {
  ManyFolders small(5'000, 1);
  ManyFolders large(50'000, 1);
  const auto few = small.facet_counts("zebra");
  const auto many = large.facet_counts("zebra");
  // The hit's folder, its parent and the library's root.
  EXPECT_EQ(few.folders_named, 3u);
  EXPECT_EQ(many.folders_named, 3u);
  // Ten times the folders, one hit in both: the same work, give or take the
  // index's own bitmaps of a larger catalogue.
  EXPECT_LE(many.allocations, few.allocations + 16) << "a 1-hit call allocated per folder";
  EXPECT_LT(many.allocations, 2'000u);
  EXPECT_LT(many.bytes, 50'000u * 4) << "a 1-hit call took memory for every folder";
}

TEST(FacetAllocations, NameEveryFolderWithAHitAndNoOther) {
  ManyFolders catalogue(50'000, 3'000);
  const auto hit = catalogue.facet_counts("zebra");
  // 3,000 folders of 30 parents, and the root holding them all.
  EXPECT_EQ(hit.folders_named, 3'031u);
  EXPECT_EQ(hit.most_in_one, 3'000u);
  const auto none = catalogue.facet_counts("nowhere");
  EXPECT_EQ(none.folders_named, 0u);
}

}  // namespace
}  // namespace orvane::domain::search
