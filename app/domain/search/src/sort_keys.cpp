// Sort record to sort field. The comparators themselves live in the index.
#include "domain_search/sort_keys.h"

#include <array>
#include <string_view>

#include "base/logging.h"
#include "domain_search/text_util.h"

namespace orvane::domain::search {
namespace {

// Position carries the meaning: an index into this array is cast to and from SortField, so the
// order has to match the enumerators. "rating" sits at index 17 and so becomes the SortField with
// value 17; a name put in the middle would shift all the later ones.
constexpr std::array<const char*, 19> kSortKeys = {
    "filename",   "title",   "artist",  "duration", "fileSize", "modifiedAt", "sampleRate",
    "relevance",  "format",  "bitRate", "channels", "bitDepth", "library",    "hasLoop",
    "description", "genre",  "ucs",     "rating",   "folder"};

constexpr std::string_view kLog = "orvane::commands::search";

}  // namespace

const char* sort_field_key_for_tests(SortField field) { return kSortKeys[static_cast<std::size_t>(field)]; }

SortOrder sort_key_from_dto(const SortDto& dto) {
  SortOrder order;
  // The direction ignores ASCII case, so "DESC" descends; any other text, an empty one included,
  // ascends.
  order.descending = ascii_lowercase(dto.direction) == "desc";
  for (std::size_t i = 0; i < kSortKeys.size(); ++i) {
    // Keys compare with case, so "filesize" does not match "fileSize" and goes to the fallback.
    if (dto.key == kSortKeys[i]) {
      order.field = static_cast<SortField>(i);
      return order;
    }
  }
  logging::record(logging::Level::Warn, kLog, "SortDto: unknown key, fallback to Filename",
                  {{"unknown_sort_key", dto.key}});
  // The direction read above is kept: an unknown key with "desc" sorts file names descending.
  order.field = SortField::Filename;
  return order;
}

Result<SortDto, std::string> sort_dto_from_value(const Json& value) {
  // The array form is positional: key first, direction second.
  if (value.is_array()) {
    if (value.size() != 2) {
      return unexpected(fmt::format("invalid length {}, expected struct SortDto with 2 elements",
                                    value.size()));
    }
    auto key = read_string(value[0]);
    if (!key) return unexpected(std::move(key).error());
    auto direction = read_string(value[1]);
    if (!direction) return unexpected(std::move(direction).error());
    return SortDto{std::move(*key), std::move(*direction)};
  }
  if (!value.is_object()) return unexpected(invalid_type(value, "struct SortDto"));
  auto key = read_required_member(value, "key", read_string);
  if (!key) return unexpected(std::move(key).error());
  auto direction = read_required_member(value, "direction", read_string);
  if (!direction) return unexpected(std::move(direction).error());
  return SortDto{std::move(*key), std::move(*direction)};
}

}  // namespace orvane::domain::search
