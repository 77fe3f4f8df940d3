// One lease for a whole reply: every step borrows it, none takes another.
#include "domain_search/pinned_index.h"

#include <gtest/gtest.h>

#include "domain_search_testing/fake_ports.h"

namespace orvane::domain::search {
namespace {

using testing::FakeIndex;
using testing::FakeSound;

TEST(PinnedIndex, StepsBorrowTheOneLeaseEvenWhenNested) {
  FakeSound a, b;
  a.library_id = 1;
  b.library_id = 2;
  FakeIndex inner({a, b});
  auto pinned = PinnedIndex::pin(inner);
  ASSERT_TRUE(pinned) << pinned.error();
  PinnedIndex& port = **pinned;
  auto outer = port.read_lease();
  ASSERT_TRUE(outer);
  auto nested = port.read_lease();  // the inner port refuses a second lease on one thread
  ASSERT_TRUE(nested) << nested.error();
  auto rows = port.library_rows(**nested, 2);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->cardinality(), 1u);
  EXPECT_EQ(inner.leases, 1);
  EXPECT_EQ(port.generation(), inner.generation());
  EXPECT_FALSE(port.rebuild_folder_index()) << "a writer would wait for the lease held here";
}

TEST(PinnedIndex, AFailedLeaseIsTheError) {
  FakeIndex inner;
  inner.poison_guard = true;
  auto pinned = PinnedIndex::pin(inner);
  ASSERT_FALSE(pinned);
  EXPECT_EQ(pinned.error().rfind("rebuild guard poisoned (read): ", 0), 0u);
}

}  // namespace
}  // namespace orvane::domain::search
