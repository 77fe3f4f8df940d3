// The handle store's limits and the handle's text forms, on an injected clock.
#include "mcp_support/result_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace orvane::mcp_support {
namespace {

using namespace std::chrono_literals;

// The store's clock reads now through the captured this, so a test moves time by changing the
// field. Do not copy or move this struct: the copied store would go on reading the first object's
// clock.
struct ClockedStore {
  std::chrono::steady_clock::time_point now{};
  ResultHandleStore store{[this] { return now; }};
  HandleId put(std::int64_t file) {
    return store.store({}, {FileKey{1, file}}, {}, 7, HandleKind::Search);
  }
};

// The lookups at 29:00 and 29:59 would keep the handle alive if use extended its life. The limit
// itself is already too late: at exactly 30:00 it is gone.
TEST(ResultHandles, LiveForThirtyMinutesFromCreationHoweverOftenUsed) {
  ClockedStore s;
  HandleId id = s.put(1);
  s.now += 29min;
  ASSERT_TRUE(s.store.lookup(id));
  s.now += 59s;
  ASSERT_TRUE(s.store.lookup(id));  // 29:59 after creation
  s.now += 1s;
  EXPECT_FALSE(s.store.lookup(id));  // 30:00, used a second ago
}

TEST(ResultHandles, TheTwoHundredFiftySeventhEvictsTheLeastRecentlyUsed) {
  ClockedStore s;
  std::vector<HandleId> ids;
  for (int i = 0; i < 256; ++i) {
    // One millisecond per step gives each entry its own time of use, so which one is the oldest is
    // never a tie. The whole test spans about a quarter of a second, far from expiry.
    s.now += 1ms;
    ids.push_back(s.put(i));
  }
  s.now += 1ms;
  ASSERT_TRUE(s.store.lookup(ids[0]));  // the oldest created, now the most recently used
  s.now += 1ms;
  HandleId newest = s.put(999);
  EXPECT_EQ(s.store.size(), 256u);
  EXPECT_TRUE(s.store.lookup(ids[0]));
  // The lookup of ids[0] made ids[1] the least recently used, so that one gave way.
  EXPECT_FALSE(s.store.lookup(ids[1]));
  EXPECT_TRUE(s.store.lookup(newest));
}

TEST(ResultHandles, KeepsKeysAndAnUpdateReplacesThemUnderTheSameId) {
  ClockedStore s;
  HandleId id = s.put(5);
  // Replaces the generation, 7 from put, along with the keys. The keys come back in the order
  // given, 9 before 3, not sorted.
  ASSERT_TRUE(s.store.update(id, {FileKey{2, 9}, FileKey{2, 3}}, 8));
  auto entry = s.store.lookup(id);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->generation, 8u);
  EXPECT_EQ(entry->keys, (std::vector<FileKey>{{2, 9}, {2, 3}}));
  EXPECT_FALSE(s.store.update(HandleId{}, {}, 1));
}

TEST(ResultHandles, TextFormsOfOneHandle) {
  ClockedStore s;
  HandleId id = s.put(1);
  std::string text = format_handle(id);
  ASSERT_EQ(text.size(), 36u);
  // In the hyphenated form, index 14 is the version digit and index 19 the variant digit, which is
  // 8, 9, a or b.
  EXPECT_EQ(text[14], '4');  // version 4
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string bare = text;
  bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
  for (const std::string& form : {text, upper, bare, "{" + text + "}", "urn:uuid:" + text, "URN:UUID:" + upper}) {
    SCOPED_TRACE(form);
    auto parsed = parse_handle(form);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, id);
  }
  // The third text keeps the length of 36 but has its hyphens shifted by one and ends in a non-hex
  // letter; the fourth closes its brace with the wrong sign.
  for (std::string bad : {std::string("abc"), std::string(""), text.substr(1) + "g", "{" + text + ")"}) {
    EXPECT_FALSE(parse_handle(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvane::mcp_support
