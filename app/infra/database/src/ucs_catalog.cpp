// The UCS catalogue built from the embedded document.
#include "database/ucs_catalog.h"

#include <nlohmann/json.hpp>

#include "base/logging.h"
#include "base/unicode.h"
#include "text.h"

// The document is linked into the program as read-only data.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global orvane_ucs_document_begin\n"
        "orvane_ucs_document_begin:\n"
        ".incbin \"" ORVANE_UCS_DOCUMENT "\"\n"
        ".global orvane_ucs_document_end\n"
        "orvane_ucs_document_end:\n"
        ".byte 0\n"
        ".previous\n");
// Declared as arrays because the symbols are the addresses themselves; a pointer variable would
// take the document's first bytes for an address.
extern "C" const char orvane_ucs_document_begin[];
extern "C" const char orvane_ucs_document_end[];

namespace orvane::infra::database {

UcsCatalog::UcsCatalog(std::vector<UcsEntry> entries) : entries_(std::move(entries)) {
  // Both indexes use lower-cased keys. by_catid_ stores positions, not pointers, so it stays valid
  // when the catalogue is moved. If a cat_id occurs twice, the later entry wins.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    categories_.insert(to_lower(entries_[i].category));
    by_catid_[to_lower(entries_[i].cat_id)] = i;
  }
}

bool UcsCatalog::is_category(std::string_view text) const {
  return categories_.count(to_lower(trim(text))) > 0;
}

std::optional<std::pair<std::string, std::string>> UcsCatalog::entry_by_catid(
    std::string_view cat_id) const {
  // Unlike is_category this does not trim, so surrounding spaces make the lookup fail.
  auto it = by_catid_.find(to_lower(cat_id));
  if (it == by_catid_.end()) return std::nullopt;
  const auto& e = entries_[it->second];
  return std::pair{e.category, e.subcategory};
}

std::optional<UcsCatalog> parse_ucs_catalog(std::string_view document, std::string& error) {
  auto doc = nlohmann::json::parse(document, nullptr, false);
  if (doc.is_discarded()) {
    error = "syntax error";
    return std::nullopt;
  }
  if (!doc.is_object() || !doc.contains("categories") || !doc["categories"].is_array()) {
    error = "missing field `categories`";
    return std::nullopt;
  }
  std::vector<UcsEntry> entries;
  for (const auto& item : doc["categories"]) {
    for (const char* key : {"cat_id", "category", "subcategory"}) {
      // One bad item rejects the whole document, so a catalogue is never partly filled. The object
      // and key tests must precede the indexing of the const item.
      if (!item.is_object() || !item.contains(key) || !item[key].is_string()) {
        error = std::string("missing or invalid field `") + key + "`";
        return std::nullopt;
      }
    }
    entries.push_back({item["cat_id"].get<std::string>(), item["category"].get<std::string>(),
                       item["subcategory"].get<std::string>()});
  }
  return UcsCatalog(std::move(entries));
}

std::string_view embedded_ucs_document() {
  // The length is the distance between the two symbols, so the zero byte placed after the end is
  // not part of the text.
  return std::string_view(orvane_ucs_document_begin,
                          static_cast<std::size_t>(orvane_ucs_document_end -
                                                   orvane_ucs_document_begin));
}

UcsCatalog ucs_catalog_or_empty(std::string_view document) {
  std::string error;
  auto parsed = parse_ucs_catalog(document, error);
  if (parsed) return std::move(*parsed);
  logging::error("orvane::domain::ucs", "UCS データ (ucs-v8.2.json) のパースに失敗: {}", error);
  logging::error("orvane::domain::ucs", "UCS カタログ (ucs-v8.2.json) のパースに失敗: {}", error);
  // Callers get an empty catalogue instead of an error. Every lookup in it misses, so the
  // smart-collection migration leaves UCS conditions in place.
  return UcsCatalog({});
}

const UcsCatalog& embedded_ucs_catalog() {
  // Parsed on the first call and kept until the program ends; the language makes concurrent first
  // calls wait for that one parse.
  static const UcsCatalog catalog = ucs_catalog_or_empty(embedded_ucs_document());
  return catalog;
}

}  // namespace orvane::infra::database
