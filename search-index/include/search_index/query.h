#pragma once
// The one query record every search builds, and the parsed keyword text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::search_index {

// The sort field of a query; the user-interface keys are in the comments.
enum class SortField : std::uint8_t {
  Filename,     // "filename"
  Title,        // "title"
  Artist,       // "artist"
  Duration,     // "duration"
  FileSize,     // "fileSize"
  ModifiedAt,   // "modifiedAt"
  SampleRate,   // "sampleRate"
  Relevance,    // "relevance"
  Format,       // "format"
  BitRate,      // "bitRate"
  Channels,     // "channels"
  BitDepth,     // "bitDepth"
  Library,      // "library"
  HasLoop,      // "hasLoop"
  Description,  // "description"
  Genre,        // "genre"
  Ucs,          // "ucs"
  Rating,       // "rating"
  Folder,       // "folder"
};

struct QueryTerm {
  std::string text;  // normalized; for a "-" term the part after the "-"
  bool negated = false;
  bool phrase = false;
  bool wildcard = false;
  auto operator<=>(const QueryTerm&) const = default;
};
using QueryGroups = std::vector<std::vector<QueryTerm>>;  // OR of ANDs

// Space is AND, upper-case OR separates alternatives, leading "-" or NOT
// excludes, quotes make a phrase, "*" alone matches everything. Never fails.
QueryGroups tokenize_query(std::string_view text);

// Which texts terms are matched in; the default has all on but folder_path.
struct UiSearchFields {
  bool file_name = true;
  bool folder_path = false;
  bool title = true;
  bool artist = true;
  bool description = true;
  bool genre = true;
  bool ucs = true;
};

struct FormatFilters {
  std::vector<std::uint8_t> formats;
  std::vector<std::uint8_t> channels;
  std::vector<std::string> bit_depths;
  std::vector<std::uint32_t> sample_rates;
  bool sample_rate_other = false;
  std::vector<std::uint8_t> ratings;
  std::optional<bool> has_loop;
  std::vector<std::uint8_t> length_buckets;
};

enum class CompareKind : std::uint8_t { Eq, Ne, Lt, Gt, Le, Ge, Between, In, NotIn };
struct CompareOp {
  CompareKind kind = CompareKind::Eq;
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::vector<std::int64_t> list;  // In, NotIn
};
bool compare_op_eval(const CompareOp& op, std::int64_t value);

enum class WhereKind : std::uint8_t {
  SampleRate, BitDepth, BitRate, Channels, Format, HasLoop, Rating, Duration, FileSize,
  ModifiedAt, ScannedAt, Untagged, UcsCategory,
};
struct WhereFilter {
  WhereKind kind = WhereKind::SampleRate;
  std::uint8_t flag = 0;
  CompareOp op;
  std::vector<std::string> texts;  // UcsCategory
};

// An absent list means "no constraint"; a present empty list is a constraint
// that nothing satisfies.
struct IndexQuery {
  std::optional<std::string> query_text;
  std::optional<std::vector<std::uint32_t>> tag_ids;
  std::optional<std::vector<std::uint32_t>> library_ids;
  std::optional<std::vector<std::uint32_t>> excluded_dir_ids;
  std::optional<std::vector<std::uint32_t>> excluded_library_ids;
  std::optional<std::vector<std::uint32_t>> scope_dir_ids;
  std::optional<std::vector<std::uint32_t>> allowed_library_ids;
  std::optional<FormatFilters> format_filters;
  std::optional<std::vector<WhereFilter>> where_filters;
  bool match_any = false;
  std::optional<UiSearchFields> search_fields;
  std::uint32_t limit = 0;
  SortField sort_field = SortField::Filename;
  bool sort_desc = false;
  bool tag_mode_any = true;
};

enum class PipelineMode : std::uint8_t { Normal, IgnoreScope, IgnoreTags };

enum class OrderStrategy : std::uint8_t {
  None = 0,  // no rows were asked for
  PresortedList = 1,
  FilenamePosition = 2,
  OnTheFly = 3,
  OnTheFlyAfterMiss = 4,
};

// None when no selection is given or all six text fields are on.
using FieldMask = std::optional<std::vector<bool>>;
FieldMask search_field_mask(const std::optional<UiSearchFields>& fields);

}  // namespace orvane::search_index
