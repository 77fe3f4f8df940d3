#pragma once
// The three comparison rules shared by the stored sort lists and on-the-fly
// ordering. Every rule ends on the row number, so every order is total.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "search_index/column_store.h"
#include "search_index/query.h"
#include "search_index/sorted_lists.h"
#include "search_index/text.h"

namespace orvane::search_index {

enum class RuleKind { Value, Text, FileName, RowOnly };

RuleKind rule_for(SortField field);
// Text field number of the text cache for the text fields, else -1.
int text_field_of(SortField field);
// An order-preserving unsigned key for the value fields (missing data -> default).
std::uint64_t value_key(const ColumnStore& store, std::uint32_t row, SortField field);

// The stored key that is `field`'s ascending order; none for Relevance and Rating.
std::optional<SortKey> ascending_key(SortField field);
// The field and direction a stored key orders by.
SortField field_of_key(SortKey key);
inline bool key_is_desc(SortKey key) { return static_cast<int>(key) % 2 == 1; }

inline bool name_then_row_less(std::string_view xn, std::uint32_t x, std::string_view yn,
                               std::uint32_t y) {
  auto c = natural_cmp(xn, yn);
  if (c != 0) return c < 0;
  return x < y;
}

// The library-name text of a row ("" when unknown).
std::string_view library_name_of(const ColumnStore& store, const LibraryNames& names,
                                 std::uint32_t row);

}  // namespace orvane::search_index
