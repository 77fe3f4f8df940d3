// What the collection tree's revisions can say changed since one a window holds.
#include "domain_change_events/collection_revisions.h"

#include <gtest/gtest.h>

namespace orvane::domain::change_events {
namespace {

using infra::database::CollectionTouches;

// The first set of CollectionTouches holds folder ids and the second collection ids, so this
// builds a change that touched no folder.
CollectionTouches lists(std::set<std::uint32_t> ids) { return CollectionTouches{{}, std::move(ids)}; }

TEST(CollectionRevisions, SinceARevisionNamesEveryNodeChangedAfterItOrNothing) {
  CollectionRevisions log;
  EXPECT_EQ(log.record(lists({1})), 1u);
  EXPECT_EQ(log.record(CollectionTouches{{7}, {2}}), 2u);
  EXPECT_EQ(log.record(lists({3})), 3u);
  struct Case {
    const char* what;
    std::uint64_t since;
    std::optional<std::set<std::uint32_t>> collections;
  };
  // Three changes are on record, so since(1) unites the sets of revisions 2 and 3 into {2, 3}. An
  // empty set says that nothing changed, while nullopt says that the log cannot tell.
  const Case cases[] = {
      {"held at the first", 1, std::set<std::uint32_t>{2, 3}},
      {"held at none", 0, std::set<std::uint32_t>{1, 2, 3}},
      {"held now", 3, std::set<std::uint32_t>{}},
      {"a revision not given yet (another run's)", 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = log.since(c.since);
    EXPECT_EQ(s.revision, 3u);
    // A mismatch ends the test here, so an empty optional is not dereferenced below.
    ASSERT_EQ(s.changed.has_value(), c.collections.has_value());
    if (c.collections) {
      EXPECT_EQ(s.changed->collections, *c.collections);
    }
  }
  EXPECT_EQ(log.since(1).changed->folders, (std::set<std::uint32_t>{7}));

  // This takes revision 4 and the next change takes 5, so since(3) spans both while since(4) spans
  // only the one that named its nodes.
  log.record(std::nullopt);  // a change that could not say which nodes
  log.record(lists({4}));
  EXPECT_FALSE(log.since(3).changed.has_value()) << "the change that named nothing lies after it";
  EXPECT_EQ(log.since(4).changed->collections, (std::set<std::uint32_t>{4})) << "it lies before";
}

TEST(CollectionRevisions, ARevisionOlderThanTheLogKeepsIsReadWhole) {
  CollectionRevisions log;
  // Revisions run from 1 to 300, so since(10) would need the last 290 changes and since(290) only
  // the last 10.
  for (int i = 0; i < 300; ++i) log.record(lists({static_cast<std::uint32_t>(i)}));
  EXPECT_FALSE(log.since(10).changed.has_value());
  EXPECT_TRUE(log.since(290).changed.has_value());
}

}  // namespace
}  // namespace orvane::domain::change_events
