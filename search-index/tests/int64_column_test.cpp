// The live index's 64-bit columns in their smaller form: every value reads
// back exactly, a change keeps every value, and the saved bytes are those of
// the whole column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "codecs.h"
#include "frame.h"
#include "search_index/column_store.h"
#include "search_index/int64_column.h"

namespace orvane::search_index {
namespace {

// The two ends lie further apart than a signed 64-bit value can hold, so the case that contains
// both also tests how the span is worked out.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Each case runs the same path: narrow, compare through every way of reading, append a value,
// compare, narrow again and compare once more.
TEST(Int64Column, NarrowedValuesReadBackExactlyAndChangesKeepThem) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> values;
    bool narrow;
  };
  // The span between least and greatest decides the form, not the size of the values. From 10 to
  // 10 + 0xFFFFFFFF the largest step just fits 32 bits, while one more does not and the column
  // stays whole. Sizes from 5,000,000,000 to 9,000,000,000 span 4,000,000,000, so they fit. An
  // empty column stays whole.
  const std::vector<Case> cases = {
      {"none", {}, false},
      {"times in seconds", {1'700'000'000, 1'600'000'000, 1'800'000'123}, true},
      {"negative and positive", {-5, 0, 7, -2'000'000'000, 2'000'000'000}, true},
      {"a span of 2^32 - 1", {10, 10 + 0xFFFFFFFFll}, true},
      {"a span of 2^32", {10, 10 + 0x100000000ll}, false},
      {"the least values", {kMin, kMin + 0xFFFFFFFFll, kMin + 3}, true},
      {"the greatest values", {kMax, kMax - 0xFFFFFFFFll}, true},
      {"both ends", {kMin, kMax, 0}, false},
      {"sizes above 4 GiB", {5'000'000'000, 5'000'000'001, 9'000'000'000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Int64Column column(c.values);
    column.narrow();
    EXPECT_EQ(column.whole() == nullptr, c.narrow) << "narrowed: held as steps, not whole";
    EXPECT_EQ(column, c.values);
    ASSERT_EQ(column.size(), c.values.size());
    for (std::size_t r = 0; r < c.values.size(); ++r) EXPECT_EQ(column[r], c.values[r]) << r;
    // An empty range has no greatest element to dereference, so this check needs at least one
    // value.
    if (!c.values.empty()) {
      EXPECT_EQ(*std::max_element(column.begin(), column.end()),
                *std::max_element(c.values.begin(), c.values.end()));
    }
    // A value far outside the steps, added after narrowing.
    std::vector<std::int64_t> grown = c.values;
    grown.push_back(kMin);
    column.push_back(kMin);
    // In the case that starts at kMin the new value would have fitted the steps, yet the column
    // must be whole there too: the append itself ends the narrowed form.
    EXPECT_NE(column.whole(), nullptr);
    EXPECT_EQ(column, grown);
    // Which form this second call leaves is not checked, as it differs by case; the values must
    // hold in either.
    column.narrow();
    EXPECT_EQ(column, grown);
  }
}

// Sealing consumes the writer. A failed seal is recorded with EXPECT, since ASSERT cannot be used
// in a function that returns a value, and an empty string is returned.
std::string saved_columns(const ColumnStore& store) {
  PayloadWriter w;
  encode_column_store(w, store);
  auto sealed = std::move(w).seal(kMagicColumns, store.row_count);
  EXPECT_TRUE(sealed);
  return sealed ? *sealed : std::string();
}

TEST(Int64Column, ANarrowedStoreSavesTheBytesOfTheWholeOneAndLoadsBack) {
  ColumnStore whole;
  for (std::int64_t i = 0; i < 9000; ++i) {  // more than one stretch of the writer
    ColumnRow r;
    r.file_id = 1 + i * 3;
    // Every seventh size is above 6,000,000,000 and the others start near 1,000, a span beyond 32
    // bits. The modified times span just 8,999 * 60 = 539,940, so one store mixes columns that can
    // narrow with one that cannot.
    r.size_bytes = i % 7 == 0 ? 6'000'000'000 + i : 1000 + i;
    r.modified_at = 1'700'000'000 - i * 60;
    r.scanned_at = i % 2 ? -1 : 1'700'000'000;
    whole.append(r);
  }
  // The copy is made before narrowing, so the whole store stays as the reference for both the
  // bytes and the loaded values.
  ColumnStore narrowed = whole;
  narrowed.narrow();
  EXPECT_EQ(narrowed.modified_at.whole(), nullptr);
  const std::string bytes = saved_columns(narrowed);
  EXPECT_EQ(bytes, saved_columns(whole));
  // The cursor starts after the header because the decoder reads payload alone. The view borrows
  // from bytes, which must stay alive while decoding runs.
  PayloadCursor cursor(std::string_view(bytes).substr(kHeaderBytes));
  auto loaded = decode_column_store(cursor);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->file_id, whole.file_id);
  EXPECT_EQ(loaded->size_bytes, whole.size_bytes);
  EXPECT_EQ(loaded->modified_at, whole.modified_at);
  EXPECT_EQ(loaded->scanned_at, whole.scanned_at);
}

}  // namespace
}  // namespace orvane::search_index
