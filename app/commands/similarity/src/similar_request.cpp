/*
 * Turns the JSON payloads of the similarity commands into typed requests, stopping with an error
 * text at the first value that does not fit. Each record parser sets up a RecordReader with its
 * field order, runs check() for the overall shape, then pulls fields by position through required
 * or optional. The seed and scope parsers also serve as readers for the nested fields of the
 * search requests, so nested records accept the object and array forms too.
 */
#include "commands_similarity/similar_request.h"

#include <fmt/format.h>

namespace orvane::commands::similarity {
namespace ds = domain::search;
namespace {

// Reads a record given as an object (by key) or as an array (by position).
// `fields` are the keys in field order; `required` how many come first and
// must be present.
class RecordReader {
 public:
  // Keeps a reference to `value` and views of the names, so the reader must not outlive them; the
  // parsers here pass string literals.
  RecordReader(const Json& value, std::string_view type,
               std::initializer_list<std::string_view> fields, std::size_t required)
      : value_(value), type_(type), fields_(fields), required_(required) {}

  // An object passes whatever its keys: a missing one is reported later by required(), an unknown
  // one is ignored.
  Result<void, std::string> check() const {
    if (value_.is_object()) return {};
    if (!value_.is_array())
      return unexpected(ds::invalid_type(value_, fmt::format("struct {}", type_)));
    // With four fields and one required, arrays of 1 to 4 elements pass, while [] and 5 elements
    // fail.
    if (value_.size() > fields_.size()) {
      return unexpected(fmt::format("invalid length {}, expected struct {} with {} elements",
                                    value_.size(), type_, fields_.size()));
    }
    if (value_.size() < required_) {
      return unexpected(fmt::format("invalid length {}, expected struct {} with {} elements",
                                    value_.size(), type_, fields_.size()));
    }
    return {};
  }
  // The member or element, nullptr when absent.
  const Json* get(std::size_t index) const {
    if (value_.is_object()) return ds::find_member(value_, fields_[index]);
    // A short array means its trailing fields are absent. An explicit null is returned as a value
    // for the caller to judge.
    return index < value_.size() ? &value_[index] : nullptr;
  }
  std::string_view key(std::size_t index) const { return fields_[index]; }

 private:
  const Json& value_;
  std::string_view type_;
  std::vector<std::string_view> fields_;
  std::size_t required_;
};

// A null counts as present here and goes to `read`, which accepts or rejects it.
template <typename Reader>
auto required(const RecordReader& r, std::size_t i, Reader read) -> decltype(read(Json())) {
  const Json* v = r.get(i);
  if (v == nullptr) return unexpected(ds::missing_field(r.key(i)));
  return read(*v);
}

// Absent and null both give an empty optional, but a value of the wrong kind is still an error.
template <typename Reader>
auto optional(const RecordReader& r, std::size_t i, Reader read)
    -> Result<std::optional<typename decltype(read(Json()))::value_type>, std::string> {
  using T = typename decltype(read(Json()))::value_type;
  const Json* v = r.get(i);
  if (v == nullptr || v->is_null()) return std::optional<T>();
  auto got = read(*v);
  if (!got) return unexpected(std::move(got).error());
  return std::optional<T>(std::move(*got));
}

}  // namespace

Result<SimilarSeed, std::string> parse_similar_seed(const Json& value) {
  RecordReader r(value, "SimilarSeedDto", {"libraryId", "fileId"}, 2);
  if (auto ok = r.check(); !ok) return unexpected(ok.error());
  auto lib = required(r, 0, ds::read_u32);
  ORVANE_TRY(lib);
  auto file = required(r, 1, ds::read_i64);
  ORVANE_TRY(file);
  return SimilarSeed{*lib, *file};
}

Result<SimilarScope, std::string> parse_similar_scope(const Json& value) {
  // No field is required, so {} and [] both give a scope that restricts nothing.
  RecordReader r(value, "SimilarScopeDto", {"libraryIds", "tagIds", "tagMode"}, 0);
  if (auto ok = r.check(); !ok) return unexpected(ok.error());
  SimilarScope out;
  auto libs = optional(r, 0, ds::read_u32_list);
  ORVANE_TRY(libs);
  auto tags = optional(r, 1, ds::read_u32_list);
  ORVANE_TRY(tags);
  auto mode = optional(r, 2, ds::read_string);
  ORVANE_TRY(mode);
  return SimilarScope{std::move(*libs), std::move(*tags), std::move(*mode)};
}

Result<SimilarSearchRequest, std::string> parse_similar_search_request(const Json& value) {
  RecordReader r(value, "SimilarSearchRequestDto", {"seed", "limit", "scope", "formatFilters"}, 1);
  if (auto ok = r.check(); !ok) return unexpected(ok.error());
  SimilarSearchRequest out;
  auto seed = required(r, 0, parse_similar_seed);
  ORVANE_TRY(seed);
  out.seed = *seed;
  auto limit = optional(r, 1, ds::read_u32);
  ORVANE_TRY(limit);
  out.limit = *limit;
  auto scope = optional(r, 2, parse_similar_scope);
  ORVANE_TRY(scope);
  out.scope = std::move(*scope);
  auto filters = optional(r, 3, ds::parse_format_filters);
  ORVANE_TRY(filters);
  out.format_filters = std::move(*filters);
  return out;
}

Result<SemanticSearchRequest, std::string> parse_semantic_search_request(const Json& value) {
  // Array callers depend on this order: formatFilters comes before scope here, the reverse of
  // SimilarSearchRequestDto. The index passed to required or optional below must follow it.
  RecordReader r(value, "SemanticSearchRequestDto", {"query", "limit", "formatFilters", "scope"},
                 1);
  if (auto ok = r.check(); !ok) return unexpected(ok.error());
  SemanticSearchRequest out;
  auto query = required(r, 0, ds::read_string);
  ORVANE_TRY(query);
  out.query = std::move(*query);
  auto limit = optional(r, 1, ds::read_u32);
  ORVANE_TRY(limit);
  out.limit = *limit;
  auto filters = optional(r, 2, ds::parse_format_filters);
  ORVANE_TRY(filters);
  out.format_filters = std::move(*filters);
  auto scope = optional(r, 3, parse_similar_scope);
  ORVANE_TRY(scope);
  out.scope = std::move(*scope);
  return out;
}

// One bad item fails the whole list. Order and duplicates are kept, and an empty array gives an
// empty list.
Result<std::vector<FacetKey>, std::string> parse_facet_key_list(const Json& value) {
  if (!value.is_array()) return unexpected(ds::invalid_type(value, "a sequence"));
  std::vector<FacetKey> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    RecordReader r(item, "SimilarFacetKeyDto", {"libraryId", "fileId"}, 2);
    if (auto ok = r.check(); !ok) return unexpected(ok.error());
    auto lib = required(r, 0, ds::read_u32);
    ORVANE_TRY(lib);
    auto file = required(r, 1, ds::read_i64);
    ORVANE_TRY(file);
    out.push_back({*lib, *file});
  }
  return out;
}

}  // namespace orvane::commands::similarity
