// Disclosing a smart collection's saved rule.
#include "tree_support_smart_disclosure.h"

#include <algorithm>
#include <map>

#include "base/result.h"
#include "domain_mutation/tag_paths.h"
#include "domain_organize/mcp_error_map.h"
#include "domain_search/smart_query.h"
#include "domain_search/text_util.h"
#include "domain_tags/ucs.h"

namespace orvane::mcp_tools {
namespace {

namespace ds = domain::search;
using domain::organize::sanitize_display_name;

// Ceiling for the counts and relative days that leave as 32-bit numbers. Larger values stop here
// instead of wrapping to a small one.
constexpr std::uint32_t kU32Max = 0xFFFFFFFFu;

// Compared exactly, case included, so a saved "filetype" refuses the whole rule just as an unknown
// field does.
const std::vector<std::string_view> kFields = {
    "fileType", "duration",   "channels", "bitDepth",    "bitRate",   "sampleRate", "hasLoop",
    "size",     "modifiedAt", "rating",   "ucsCategory", "scannedAt", "untagged"};
const std::vector<std::string_view> kOperators = {"eq",  "neq",     "lt", "gt",   "lte",
                                                  "gte", "between", "in", "notIn"};
// The order matters: disclosed_formats uses a saved format code as the index, so 0 writes "wav"
// and 6 writes "m4a". Moving an entry changes what saved codes mean, and adding one also needs the
// limit of 6 raised in disclosed_formats and format_filters_need_full_replacement. The same list
// is the vocabulary of the fileType condition.
const std::vector<std::string_view> kFormats = {"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
const std::vector<std::string_view> kBitDepths = {"8", "16", "24", "32", "64", "32f", "64f", "12"};
const std::vector<std::string_view> kUntagged = {"all", "ucs"};
// Left is the key as the rule saves it, matched exactly. Right is the key as the reply writes it,
// so "fileSize" leaves as "file_size".
const std::vector<std::pair<std::string_view, std::string_view>> kSortKeys = {
    {"filename", "file_name"},
    {"folder", "folder"},
    {"format", "format"},
    {"duration", "duration"},
    {"channels", "channels"},
    {"bitDepth", "bit_depth"},
    {"bitRate", "bit_rate"},
    {"sampleRate", "sample_rate"},
    {"hasLoop", "has_loop"},
    {"fileSize", "file_size"},
    {"modifiedAt", "modified_at"},
    {"title", "title"},
    {"artist", "artist"},
    {"description", "description"},
    {"genre", "genre"},
    {"library", "library"},
    {"ucs", "ucs"},
    {"rating", "rating"},
    {"relevance", "relevance"}};
// Saved name and reply name again, but here the saved name is matched with ASCII case ignored.
const std::vector<std::pair<std::string_view, std::string_view>> kLengthBuckets = {
    {"short", "short"}, {"medium", "medium"}, {"long", "long"}, {"veryLong", "very_long"}};

std::string ascii_lower(std::string_view s) { return ds::ascii_lowercase(s); }

bool listed(const std::vector<std::string_view>& names, std::string_view s) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// Checks one saved category text against the UCS tables and returns the names as the tables give
// them, not as they were saved. The cut is at the first " - ", so "A - B - C" is looked up as
// category "A" with sub-category "B - C". Without a dash the whole text must be a category. The
// error is left blank because disclosed_strings puts its own reason in its place.
Result<std::string, std::string> ucs_category_element(std::string_view element) {
  const std::string trimmed(ds::trim_unicode_whitespace(element));
  const auto dash = trimmed.find(" - ");
  if (dash != std::string::npos) {
    const std::string cat(ds::trim_unicode_whitespace(std::string_view(trimmed).substr(0, dash)));
    const std::string sub(ds::trim_unicode_whitespace(std::string_view(trimmed).substr(dash + 3)));
    auto c = domain::tags::ucs_category_name(cat);
    auto s = domain::tags::ucs_subcategory_name(cat, sub);
    // A known category with an unknown sub-category fails as a whole; it is not shortened to the
    // category.
    if (!c || !s) return unexpected(std::string());
    return sanitize_display_name(std::string(*c) + " - " + std::string(*s));
  }
  auto c = domain::tags::ucs_category_name(trimmed);
  if (!c) return unexpected(std::string());
  return sanitize_display_name(std::string(*c));
}

// The words come in as a separate argument because disclosed_strings has already checked and
// rewritten them. The raw ones in v.strings must not be written from here. For value types other
// than StringList the argument is ignored.
json::Json value_json(const ds::SmartValueDto& v, std::vector<std::string> strings) {
  using T = ds::SmartValueType;
  json::Json out = json::Json::object();
  switch (v.type) {
    case T::Number:
      out["type"] = "number";
      out["value"] = v.value;
      break;
    case T::NumberList:
      out["type"] = "numberList";
      out["value"] = v.numbers;
      break;
    case T::NumberRange:
      out["type"] = "numberRange";
      out["min"] = v.min;
      out["max"] = v.max;
      break;
    case T::StringList:
      out["type"] = "stringList";
      out["value"] = std::move(strings);
      break;
    case T::Boolean:
      out["type"] = "boolean";
      out["value"] = v.flag;
      break;
    case T::Date:
      out["type"] = "date";
      out["value"] = v.value;
      break;
    case T::DateRange:
      out["type"] = "dateRange";
      out["min"] = v.min;
      out["max"] = v.max;
      break;
    case T::RelativeDays:
      out["type"] = "relativeDays";
      // Clamped before the cast: -5 gives 0, and anything above 4294967295 gives 4294967295, where
      // a bare cast would wrap.
      out["value"] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v.value, 0, kU32Max));
      break;
  }
  return out;
}

// Stricter than the checks that write the filters. A depth of "32f" is in kBitDepths and gets
// disclosed, yet its letter makes this true. A bucket saved as "Short" is also disclosed but
// counts here, since these names are compared exactly.
bool format_filters_need_full_replacement(const ds::FormatFiltersDto& f) {
  if (std::any_of(f.formats.begin(), f.formats.end(), [](std::uint8_t c) { return c > 6; }))
    return true;
  for (const auto& depth : f.bit_depths)
    if (depth.find_first_not_of("0123456789") != std::string::npos) return true;
  if (f.sample_rate_other) return true;
  for (const auto& b : f.length_buckets)
    if (b != "short" && b != "medium" && b != "long" && b != "veryLong") return true;
  return false;
}

// Both the disclosed reply and the unavailable one build their search fields here, which keeps the
// seven keys the same in each.
json::Json search_fields_json(const ds::SearchFieldsDto& s) {
  return json::Json{{"file_name", s.file_name},
                    {"folder_path", s.folder_path},
                    {"title", s.title},
                    {"artist", s.artist},
                    {"description", s.description},
                    {"genre", s.genre},
                    {"ucs", s.ucs}};
}

// A missing mode means "all". Case counts here, so "ALL" is refused, unlike the tag mode, which
// also takes capitals.
Result<std::string, std::string> disclosed_match_mode(const std::optional<std::string>& mode) {
  if (!mode) return std::string("all");
  if (*mode != "all" && *mode != "any") return unexpected("unknown matchMode: " + *mode);
  return *mode;
}

// A row's list of words, each as its field's vocabulary writes it.
Result<std::vector<std::string>, std::string> disclosed_strings(const ds::SmartConditionDto& row) {
  // A row whose value holds no words skips the loop and returns an empty list, whatever its field.
  std::vector<std::string> strings;
  for (const auto& element : row.value.strings) {
    // Stays empty for a field without a vocabulary below, so a word saved under "rating", for
    // instance, refuses the rule.
    std::optional<std::string> written;
    if (row.field == "fileType")
      written = match_vocabulary_entry(kFormats, element);
    else if (row.field == "untagged")
      written = match_vocabulary_entry(kUntagged, element);
    else if (row.field == "ucsCategory") {
      if (auto u = ucs_category_element(element)) written = *u;
    }
    // The reason names the field but leaves out the word that failed. One such word ends the whole
    // disclosure, so no shortened list is returned.
    if (!written) return unexpected("stringList value outside vocabulary for field " + row.field);
    strings.push_back(std::move(*written));
  }
  return strings;
}

// Rows keep their saved order. Within a row the field is checked first, then the operator, then
// the words, and the first failure drops the rows already converted.
Result<json::Json, std::string> disclosed_conditions(const std::vector<ds::SmartConditionDto>& rows) {
  json::Json conditions = json::Json::array();
  for (const auto& row : rows) {
    if (!listed(kFields, row.field)) return unexpected("unknown condition field: " + row.field);
    if (!listed(kOperators, row.op)) return unexpected("unknown condition operator: " + row.op);
    ORVANE_TRY_ASSIGN(std::vector<std::string> strings, disclosed_strings(row));
    conditions.push_back(json::Json{{"field", row.field},
                                    {"operator", row.op},
                                    {"value", value_json(row.value, std::move(strings))}});
  }
  return conditions;
}

// Saved format filters that the disclosed fields cannot show in full.
bool residual_format_filters(const std::optional<ds::FormatFiltersDto>& saved) {
  if (!saved) return false;
  const ds::FormatFiltersDto& f = *saved;
  // has_loop is tested for being present, not for its value, so a saved false makes the filters
  // non-empty.
  const bool empty = f.formats.empty() && f.channels.empty() && f.bit_depths.empty() &&
                     f.sample_rates.empty() && f.length_buckets.empty() && f.ratings.empty() &&
                     !f.sample_rate_other && !f.has_loop;
  return !empty && format_filters_need_full_replacement(f);
}

// Adds up entries without looking for repeats. A rule with library_id set and three library_ids
// counts 4, even if the single one is also in the list.
std::uint64_t library_scope_count(const ds::SmartQuery& q) {
  return (q.library_id ? 1 : 0) + (q.library_ids ? q.library_ids->size() : 0) +
         (q.scope_dir_id ? 1 : 0) + (q.scope_dir_ids ? q.scope_dir_ids->size() : 0) +
         (q.scope_folder_ids ? q.scope_folder_ids->size() : 0);
}

// An official UCS tag as its category and sub-category, else none.
std::optional<json::Json> ucs_tag_entry(const search_index::TagIndex& tags, std::uint32_t id) {
  const auto* tag = tags.node(id);
  const search_index::TagNode* parent = tag && tag->parent_id ? tags.node(*tag->parent_id) : nullptr;
  // The ancestry check reads the tag, its parent and the root above it.
  std::unordered_map<std::uint32_t, search_index::TagNode> nodes;
  for (const auto* n = tag; n; n = n->parent_id ? tags.node(*n->parent_id) : nullptr) {
    nodes.emplace(n->id, *n);
    if (nodes.size() > 3) break;
  }
  // The null tests stand first, so an unknown id or a tag without a parent ends here, and the code
  // below can read both nodes freely.
  if (!tag || !parent || !domain::mutation::is_official_ucs_tag(nodes, id)) return std::nullopt;
  // Directly under the "ucs" root the tag is itself a category, and its sub_category is null.
  // Otherwise the parent supplies the category and the tag the sub-category.
  if (ascii_lower(parent->name) == "ucs") {
    auto category = domain::tags::ucs_category_name(tag->name);
    if (!category) return std::nullopt;
    return json::Json{{"category", sanitize_display_name(std::string(*category))}, {"sub_category", nullptr}};
  }
  auto category = domain::tags::ucs_category_name(parent->name);
  auto sub = domain::tags::ucs_subcategory_name(parent->name, tag->name);
  // Passing the ancestry check is not enough: both names must also be in the UCS tables. If not,
  // the caller counts the tag among the others.
  if (!category || !sub) return std::nullopt;
  return json::Json{{"category", sanitize_display_name(std::string(*category))},
                    {"sub_category", sanitize_display_name(std::string(*sub))}};
}

// The saved tags that are official UCS ones, once each, and how many
// others narrow the rule.
struct TagDisclosure {
  json::Json ucs_selection = json::Json::array();
  std::uint64_t other_tags = 0;
};

// Cannot fail. A tag that is not an official UCS one is only counted, so its name and id stay out
// of the reply.
TagDisclosure disclosed_tags(const std::optional<std::vector<std::uint32_t>>& ids,
                             const search_index::TagIndex& tags) {
  TagDisclosure out;
  for (auto id : ids.value_or(std::vector<std::uint32_t>{})) {
    auto one = ucs_tag_entry(tags, id);
    if (!one) {
      // Counted per saved id, repeats included: the same user tag saved twice adds 2.
      ++out.other_tags;
      continue;
    }
    // Compares the finished entries, not the ids, so two tags that give the same category and
    // sub-category appear once, at the place of the first.
    if (std::find(out.ucs_selection.begin(), out.ucs_selection.end(), *one) == out.ucs_selection.end())
      out.ucs_selection.push_back(std::move(*one));
  }
  return out;
}

// No saved sort gives a JSON null, which is a valid answer and not an error. The key must match
// exactly, while the direction may be in any case: "DESC" leaves as "desc".
Result<json::Json, std::string> disclosed_sort(const std::optional<ds::SortDto>& saved) {
  if (!saved) return json::Json(nullptr);
  auto key = std::find_if(kSortKeys.begin(), kSortKeys.end(),
                          [&](const auto& k) { return k.first == saved->key; });
  if (key == kSortKeys.end()) return unexpected("unknown sort key: " + saved->key);
  const std::string direction = ascii_lower(saved->direction);
  if (direction != "asc" && direction != "desc")
    return unexpected("unknown sort direction: " + direction);
  return json::Json{{"key", key->second}, {"direction", direction}};
}

Result<json::Json, std::string> disclosed_formats(const std::vector<std::uint8_t>& codes) {
  json::Json formats = json::Json::array();
  for (auto code : codes) {
    // Keeps the index below inside kFormats: 6 is its last entry, and 7 refuses the rule.
    if (code > 6) return unexpected("unknown format code: " + std::to_string(code));
    formats.push_back(kFormats[code]);
  }
  return formats;
}

// Writes each depth as the vocabulary does, so "32F" becomes "32f". A depth missing from the list,
// such as "20", refuses the rule, and the reason does not quote it.
Result<json::Json, std::string> disclosed_bit_depths(const std::vector<std::string>& depths) {
  json::Json bit_depths = json::Json::array();
  for (const auto& depth : depths) {
    auto written = match_vocabulary_entry(kBitDepths, depth);
    if (!written) return unexpected(std::string("bitDepth outside vocabulary"));
    bit_depths.push_back(*written);
  }
  return bit_depths;
}

Result<json::Json, std::string> disclosed_length_buckets(const std::vector<std::string>& saved) {
  json::Json buckets = json::Json::array();
  for (const auto& bucket : saved) {
    // Both sides are lowered because "veryLong" itself has a capital. A saved " VERYLONG "
    // therefore matches and leaves as "very_long".
    const std::string wanted = ascii_lower(ds::trim_unicode_whitespace(bucket));
    auto found = std::find_if(kLengthBuckets.begin(), kLengthBuckets.end(),
                              [&](const auto& b) { return ascii_lower(b.first) == wanted; });
    if (found == kLengthBuckets.end())
      return unexpected(std::string("lengthBucket outside vocabulary"));
    buckets.push_back(found->second);
  }
  return buckets;
}

// A missing mode means "or". Only all-lower and all-upper spellings pass, so "And" is refused.
Result<std::string, std::string> disclosed_tag_mode(const std::optional<std::string>& mode) {
  if (!mode) return std::string("or");
  if (*mode == "and" || *mode == "AND") return std::string("and");
  if (*mode != "or" && *mode != "OR") return unexpected("unknown tagMode: " + *mode);
  return std::string("or");
}

}  // namespace

// Sits outside the unnamed namespace because the header declares it, while the helpers above
// already call it. " WAV " against kFormats gives "wav". None is returned if no entry matches, and
// the callers in this namespace turn that into a refusal.
std::optional<std::string> match_vocabulary_entry(const std::vector<std::string_view>& vocabulary,
                                                  std::string_view query) {
  const std::string wanted = ascii_lower(ds::trim_unicode_whitespace(query));
  for (auto entry : vocabulary)
    if (ascii_lower(entry) == wanted) return sanitize_display_name(entry);
  return std::nullopt;
}

// Parses the stored text, then converts each part with its own helper. Each ORVANE_TRY_ASSIGN
// leaves with the helper's reason at the first value it does not know, and the reply object is
// only started after the last of them.
Result<json::Json, std::string> disclose_smart_rule(const std::optional<std::string>& stored,
                                                    const search_index::TagIndex& tags) {
  if (!stored) return unexpected(std::string("smart collection has no saved query"));
  auto parsed = ds::parse_smart_query(*stored);
  if (!parsed) return unexpected("smart query parse failed: " + parsed.error());
  const ds::SmartQuery& q = *parsed;

  // The checks run in this order, so a rule with several faults names the
  // same one each time.
  ORVANE_TRY_ASSIGN(std::string match_mode, disclosed_match_mode(q.match_mode));
  ORVANE_TRY_ASSIGN(json::Json conditions, disclosed_conditions(q.conditions));
  // A rule without format filters goes through the same checks with a default block, so the reply
  // has the same keys either way.
  const ds::FormatFiltersDto filters = q.format_filters.value_or(ds::FormatFiltersDto{});
  // Placed among the checks without affecting which fault is named, as it has no failure of its
  // own.
  TagDisclosure tag_scope = disclosed_tags(q.tag_ids, tags);
  ORVANE_TRY_ASSIGN(json::Json sort, disclosed_sort(q.sort));
  ORVANE_TRY_ASSIGN(json::Json formats, disclosed_formats(filters.formats));
  ORVANE_TRY_ASSIGN(json::Json bit_depths, disclosed_bit_depths(filters.bit_depths));
  ORVANE_TRY_ASSIGN(json::Json buckets, disclosed_length_buckets(filters.length_buckets));
  ORVANE_TRY_ASSIGN(std::string tag_mode, disclosed_tag_mode(q.tag_mode));

  json::Json out = json::Json::object();
  out["match_mode"] = match_mode;
  out["formats"] = std::move(formats);
  out["channels"] = filters.channels;
  out["bit_depths"] = std::move(bit_depths);
  out["sample_rates"] = filters.sample_rates;
  out["sample_rate_other"] = filters.sample_rate_other;
  // Null means the rule does not filter on loops, which differs from a saved false.
  out["has_loop"] = filters.has_loop ? json::Json(*filters.has_loop) : json::Json(nullptr);
  out["length_buckets"] = std::move(buckets);
  out["ratings"] = filters.ratings;
  out["conditions"] = std::move(conditions);
  // Takes the saved optional, not the default block, so missing filters give false. Format codes
  // above 6 were refused earlier. What can still set it is a depth with a letter, the
  // other-sample-rate flag or a bucket name in different case.
  out["residual_format_filters_present"] = residual_format_filters(q.format_filters);
  out["library_scope_count"] =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(library_scope_count(q), kU32Max));
  // Holds the tags that ucs_tag_selection leaves out. A rule with two official tags and one user
  // tag reports 1 here.
  out["tag_scope_count"] =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(tag_scope.other_tags, kU32Max));
  out["tag_mode"] = tag_mode;
  out["ucs_tag_selection"] = std::move(tag_scope.ucs_selection);
  // When the rule saved no search fields, the defaults of SearchFieldsDto are reported.
  out["search_fields"] = search_fields_json(q.search_fields.value_or(ds::SearchFieldsDto{}));
  out["sort"] = std::move(sort);
  return out;
}

// Carries the same keys as a disclosed rule, filled with neutral values, plus the index and the
// status. A key added to disclose_smart_rule has to be added here too, or the two replies differ
// in shape.
json::Json smart_rule_unavailable_reply(std::string_view index) {
  json::Json out = json::Json::object();
  out["index"] = index;
  out["match_mode"] = "all";
  for (const char* key : {"formats", "channels", "bit_depths", "sample_rates"})
    out[key] = json::Json::array();
  out["sample_rate_other"] = false;
  out["has_loop"] = nullptr;
  out["length_buckets"] = json::Json::array();
  out["ratings"] = json::Json::array();
  out["conditions"] = json::Json::array();
  // True, so that the empty lists around it do not read as a rule without filters.
  out["residual_format_filters_present"] = true;
  out["library_scope_count"] = 0;
  out["tag_scope_count"] = 0;
  out["tag_mode"] = "or";
  out["ucs_tag_selection"] = json::Json::array();
  // Each flag is given as false instead of relying on the struct's defaults, which a disclosed
  // rule without saved fields uses.
  ds::SearchFieldsDto none{false, false, false, false, false, false, false};
  out["search_fields"] = search_fields_json(none);
  out["sort"] = nullptr;
  out["status"] = "evaluation_unavailable";
  return out;
}

}  // namespace orvane::mcp_tools
