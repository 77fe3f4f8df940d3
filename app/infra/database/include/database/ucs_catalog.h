#pragma once
// The built-in UCS 8.2.1 catalogue (CatID, Category, SubCategory), read from
// the document ucs-v8.2.json embedded in the program. Immutable once built;
// any thread.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvane::infra::database {

struct UcsEntry {
  std::string cat_id;
  std::string category;
  std::string subcategory;
};

class UcsCatalog {
 public:
  explicit UcsCatalog(std::vector<UcsEntry> entries);

  // In document order.
  const std::vector<UcsEntry>& entries() const { return entries_; }
  // True when `text`, trimmed and lower-cased, is the lower-cased Category of
  // some entry.
  bool is_category(std::string_view text) const;
  // (Category, SubCategory) of the entry whose lower-cased CatID equals the
  // lower-cased `cat_id`.
  std::optional<std::pair<std::string, std::string>> entry_by_catid(std::string_view cat_id) const;

 private:
  std::vector<UcsEntry> entries_;
  std::unordered_set<std::string> categories_;
  std::unordered_map<std::string, std::size_t> by_catid_;
};

// Parses a catalogue document ({"version": ..., "categories": [{"cat_id",
// "category", "subcategory", ...}]}). On failure returns nothing and `error`
// holds the parser's message.
std::optional<UcsCatalog> parse_ucs_catalog(std::string_view document, std::string& error);

// The catalogue of a document, or an empty one when it cannot be parsed: one
// parse serves both the CatID look-up and the ordered list, so a failure logs
// the ERROR of each ("UCS データ (ucs-v8.2.json) のパースに失敗: ...",
// "UCS カタログ (ucs-v8.2.json) のパースに失敗: ...").
UcsCatalog ucs_catalog_or_empty(std::string_view document);

// The embedded document's text, and the catalogue parsed from it once.
std::string_view embedded_ucs_document();
const UcsCatalog& embedded_ucs_catalog();

}  // namespace orvane::infra::database
